#pragma once
// A recognition callback that keeps every event as a line of text
// ("ItemEnd <owner> <item> <parent> <mode>"), for tests to compare whole
// sequences. Read the lines once the recognition has ended.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/dwnld/url_recognizer_callback.h"

namespace tarvell::test {

class CRecordingClient : public tarvell::dwnld::CUrlRecognizerCallback {
public:
    std::vector<std::string> events;
    // Called inside OnRecognizeBegin, on the recognizing thread.
    std::function<void()> onBegin;

    void OnRecognizeBegin(std::uint64_t owner, int mode) override
    {
        Add("RecognizeBegin", owner, mode);
        if (onBegin)
            onBegin();
    }
    void OnRecognizeEnd(std::uint64_t owner, int mode) override { Add("RecognizeEnd", owner, mode); }
    void OnItemBegin(std::uint64_t owner, std::uint64_t item, std::uint64_t parent, int mode) override
    {
        Add("ItemBegin", owner, item, parent, mode);
    }
    void OnItemEnd(std::uint64_t owner, std::uint64_t item, std::uint64_t parent, int mode) override
    {
        Add("ItemEnd", owner, item, parent, mode);
    }
    void OnItemNotify(std::uint64_t, std::uint64_t, std::uint64_t, int) override { events.push_back("Notify"); }
    void OnItemError(std::uint64_t owner, std::uint64_t item, std::uint64_t parent, TResult r) override
    {
        Add("ItemError", owner, item, parent, GetModuleCode(r));
    }

private:
    template <typename... T>
    void Add(const char* name, T... values)
    {
        std::ostringstream s;
        s << name;
        ((s << ' ' << values), ...);
        events.push_back(s.str());
    }
};

} // namespace tarvell::test
