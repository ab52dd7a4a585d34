#pragma once
// Read access to the attributes of the start tag being reported. Valid only
// during the call that hands it out. Names and values compare ignoring
// letter case; a "contains" search for an empty text never matches. Every
// lookup returns the index of the first attribute in start-tag order that
// fits, or -1.
#include <string>
#include <string_view>

namespace tarvell::html {

class CHtmlAttributeProvider {
public:
    virtual ~CHtmlAttributeProvider() = default;
    virtual bool IsEmpty() const = 0;
    virtual int GetCount() const = 0;
    // An index outside 0..count-1 leaves the outputs as they were.
    virtual void GetName(int index, std::wstring& name) const = 0;
    virtual void GetValue(int index, std::wstring& value) const = 0;
    virtual void GetAt(int index, std::wstring& name, std::wstring& value) const = 0;
    virtual int FindName(std::wstring_view name) const = 0;
    virtual int FindValue(std::wstring_view value) const = 0;
    virtual int FindPair(std::wstring_view name, std::wstring_view value) const = 0;
    // The name equals `name` and the value contains `text`.
    virtual int FindPairContaining(std::wstring_view name, std::wstring_view text) const = 0;
    virtual int FindNameContaining(std::wstring_view text) const = 0;
    virtual int FindValueContaining(std::wstring_view text) const = 0;
};

} // namespace tarvell::html
