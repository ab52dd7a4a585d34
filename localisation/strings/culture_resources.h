#pragma once
// The string module: localized texts by string id, with the caller's English
// text as the default. One module serves one product and one culture; it
// reads the culture's translation catalog found in the program folder, which
// is the product's share folder beside the executable
// (<executable folder>/../share/clipvane/, GetProductShareDir):
//   <Product>Res_<lang>_<COUNTRY>.mo, then <Product>Res_<lang>.mo, then
//   <Product>Res.mo
// (lang/COUNTRY of the culture table; "en"/"US" for an unknown LCID).
// Without a usable catalog every request yields its default.
//
// Texts loaded from the catalog are kept in a cache of at most 1024 entries;
// when full it drops a third, the least used first. GetResString may be
// called from any thread; the cache is guarded by the module's lock, which
// is never held while a catalog is read.
//
// The process-wide module is held by a shared pointer. A language change
// swaps in a new module under a lock; a thread that took the old one keeps
// it alive until it lets go of it, so no reader uses a freed module.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/sys/cs_wrapper.h"
#include "localisation/strings/mo_catalog.h"
#include "localisation/tables/reference_records.h"

class CCultureResources {
public:
    static constexpr std::size_t kDefaultCacheCapacity = 1024;
    static constexpr int kMaxHits = 100;

    // Looks for the catalog in the program folder.
    CCultureResources(std::int32_t productId, std::uint32_t lcid);
    // Looks in resourceFolder first (when it is an existing folder), then in
    // programFolder (empty: the program folder).
    CCultureResources(std::int32_t productId, std::uint32_t lcid, std::wstring resourceFolder,
                      std::wstring programFolder = {});
    CCultureResources(const CCultureResources&) = delete;
    CCultureResources& operator=(const CCultureResources&) = delete;
    ~CCultureResources();

    // The text of id into buffer (size: its capacity in characters with the
    // terminator). 0: the buffer holds the text (the catalog's, else the
    // default, else an empty text). 8: too small; *size is set to the
    // characters needed including the terminator and the buffer must not be
    // used. 87: size is null, or buffer is null while *size is not 0.
    std::uint32_t GetResString(std::uint32_t id, const wchar_t* defaultText, wchar_t* buffer, std::uint64_t* size);

    // Keeps a loaded text (nothing for a null text; an entry already there
    // stays). Makes room first when the cache is full.
    void AddToStringCache(std::uint32_t id, const wchar_t* text);
    // Drops a third of a full cache: each time the entry with the fewest
    // hits, the lowest id among equals.
    void TrimStringCache();

    std::int32_t GetProductId() const { return m_productId; }
    std::uint32_t GetLcid() const { return m_lcid; }
    // The catalog in use; empty when none is loaded.
    const std::wstring& GetLibraryPath() const { return m_libraryPath; }
    bool IsLibraryLoaded() const { return m_library != nullptr; }

    std::size_t GetStringCacheCount() const;
    // The hit count of a cached id; 0 when it is not cached.
    int GetStringCacheHits(std::uint32_t id) const;

private:
    struct _TCacheEntry {
        std::wstring text;
        int hits = 1;
    };

    void LoadLibrary(const std::wstring& programFolder);

    mutable tarvell::sys::CCsWrapper m_lock;   // guards the cache and its capacity
    std::map<std::uint32_t, _TCacheEntry> m_cache;
    std::size_t m_cacheCapacity = kDefaultCacheCapacity;
    std::wstring m_libraryPath;
    std::wstring m_resourceFolder;
    std::unique_ptr<const tarvell::i18n::CMoCatalog> m_library;  // read-only after construction
    std::int32_t m_productId = 0;
    std::uint32_t m_lcid = 0;
};

// The catalog path to load for the product and culture: the first candidate
// that exists as a file in folder, else the choice within programFolder
// (empty: the program folder). Empty for an unknown product.
std::wstring FindResourceDll(std::int32_t productId, std::uint32_t lcid, const std::wstring& folder);
std::wstring FindResourceDll(std::int32_t productId, std::uint32_t lcid, const std::wstring& folder,
                             const std::wstring& programFolder);

// Within one folder: the first of the two culture names that exists as a
// file (a folder of that name does not count), else the neutral name
// unchecked. Empty when the folder is empty or not an existing folder.
std::wstring MakeResourceDllPath(const TProductInfo& product, std::uint32_t lcid, const std::wstring& folder);

// The process-wide module. Made for (productId, lcid) when there is none;
// an existing module is returned whatever the arguments.
std::shared_ptr<CCultureResources> GetCultureResources(std::int32_t productId, std::uint32_t lcid);
// The module in use, or null.
std::shared_ptr<CCultureResources> GetCurrentCultureResources();
// The module for (productId, lcid): the one in use when it already serves
// them, else a new one that replaces it. Readers holding the old one keep it.
std::shared_ptr<CCultureResources> ReplaceCultureResources(std::int32_t productId, std::uint32_t lcid);
// Puts module in place of the one in use (null: none) and returns the old one.
std::shared_ptr<CCultureResources> SetCultureResources(std::shared_ptr<CCultureResources> module);
// Lets go of the process-wide module (at the end of the program).
void ReleaseCultureResources();

// The localized text of id through module: asks with a buffer of 1025
// characters and once more with the size asked for; empty without a module
// or when the text cannot be had.
void LoadCultureString(std::wstring& text, CCultureResources* module, std::uint32_t id, const wchar_t* defaultText);
std::wstring LoadCultureString(CCultureResources* module, std::uint32_t id, const wchar_t* defaultText);
