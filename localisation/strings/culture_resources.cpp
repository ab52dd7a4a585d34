/*
 * Implements the string module. A CCultureResources finds its catalog through FindResourceDll and
 * MakeResourceDllPath when constructed, loads it once through CMoCatalog::Load, then answers
 * GetResString from its id cache, the catalog, or the caller's default, in that order. Catalog
 * texts enter the cache through AddToStringCache, which calls TrimStringCache first. One
 * process-wide module lives in g_module behind g_moduleLock, and the free functions exchange
 * shared pointers to it, so a module is destroyed when its last holder drops it. LoadCultureString
 * wraps GetResString with one retry for long texts.
 */
#include "localisation/strings/culture_resources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <utility>
#include <vector>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"

namespace {

std::mutex g_moduleLock;                        // guards g_module
std::shared_ptr<CCultureResources> g_module;   // the process-wide module

// Converts the path to UTF-8 before calling stat; an empty path, or one whose conversion comes out
// empty, counts as absent without a system call. stat follows symbolic links, so a link to a
// folder counts as a folder.
bool StatPath(const std::wstring& path, struct stat& st)
{
    if (path.empty())
        return false;
    const std::string narrow = tarvell::util::WideToUtf8(path);
    return !narrow.empty() && ::stat(narrow.c_str(), &st) == 0;
}

bool DirectoryExists(const std::wstring& path)
{
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

// Any existing thing that is not a folder passes, such as a device or a FIFO; CMoCatalog::Load
// later rejects whatever is not a regular file.
bool FileExists(const std::wstring& path)
{
    struct stat st {};
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

void CopyText(const wchar_t* text, std::size_t length, wchar_t* buffer)
{
    std::copy_n(text, length, buffer);
    buffer[length] = L'\0';
}

} // namespace

std::wstring MakeResourceDllPath(const TProductInfo& product, std::uint32_t lcid, const std::wstring& folder)
{
    if (folder.empty() || !DirectoryExists(folder))
        return {};
    std::wstring language = L"en";
    std::wstring country = L"US";
    TCultureInfo culture;
    if (lcid != 0 && FindCultureInfo(lcid, culture)) {
        language = culture.languageCode;
        country = culture.countryCode;
    }
    const std::wstring stem = std::wstring(product.name) + L"Res";
    const std::wstring candidates[] = {stem + L"_" + language + L"_" + country, stem + L"_" + language};
    for (const std::wstring& name : candidates) {
        std::wstring path = tarvell::util::MakeFilePath(folder, name, L"mo");
        if (FileExists(path))
            return path;
    }
    return tarvell::util::MakeFilePath(folder, stem, L"mo");
}

std::wstring FindResourceDll(std::int32_t productId, std::uint32_t lcid, const std::wstring& folder,
                             const std::wstring& programFolder)
{
    const TProductInfo* product = FindProductRow(productId);
    if (!product)
        return {};
    if (!folder.empty() && DirectoryExists(folder)) {
        std::wstring path = MakeResourceDllPath(*product, lcid, folder);
        // This check is needed because MakeResourceDllPath may return the unchecked neutral name.
        // When folder lacks all three files, the search moves on to the program folder instead of
        // stopping here.
        if (FileExists(path))
            return path;
    }
    return MakeResourceDllPath(*product, lcid, programFolder.empty() ? GetProductShareDir(productId) : programFolder);
}

std::wstring FindResourceDll(std::int32_t productId, std::uint32_t lcid, const std::wstring& folder)
{
    return FindResourceDll(productId, lcid, folder, std::wstring());
}

CCultureResources::CCultureResources(std::int32_t productId, std::uint32_t lcid)
    : CCultureResources(productId, lcid, std::wstring(), std::wstring())
{
}

CCultureResources::CCultureResources(std::int32_t productId, std::uint32_t lcid, std::wstring resourceFolder,
                                     std::wstring programFolder)
    : m_resourceFolder(std::move(resourceFolder)), m_productId(productId), m_lcid(lcid)
{
    // The catalog is read once, here; nothing shown replaces m_library later, so a module's
    // language is fixed for its lifetime.
    LoadLibrary(programFolder);
}

CCultureResources::~CCultureResources() = default;

void CCultureResources::LoadLibrary(const std::wstring& programFolder)
{
    const std::wstring path = FindResourceDll(m_productId, m_lcid, m_resourceFolder, programFolder);
    if (path.empty())
        return;
    // A missing or bad catalog leaves the module without one: defaults only.
    m_library = tarvell::i18n::CMoCatalog::Load(path);
    if (m_library)
        m_libraryPath = path;
}

std::uint32_t CCultureResources::GetResString(std::uint32_t id, const wchar_t* defaultText, wchar_t* buffer,
                                              std::uint64_t* size)
{
    if (!size)
        return 87;
    const std::uint64_t capacity = *size;
    // A null buffer is allowed only with a capacity of 0, as a size query. A catalog or cached
    // text then returns 8 with its length + 1, and even an empty default returns 8 with *size set
    // to 1; only a null default with no catalog text returns 0.
    if (!buffer && capacity != 0)
        return 87;

    {
        std::lock_guard<tarvell::sys::CCsWrapper> guard(m_lock);
        const auto it = m_cache.find(id);
        if (it != m_cache.end()) {
            const std::wstring& text = it->second.text;
            // One slot goes to the terminator: a 5-character text needs a capacity of 6, and a
            // capacity of 5 returns 8 with *size set to 6. A buffer that is too small leaves hits
            // unchanged.
            if (text.size() >= capacity) {
                *size = text.size() + 1;
                return 8;
            }
            CopyText(text.data(), text.size(), buffer);
            if (it->second.hits < kMaxHits)
                ++it->second.hits;
            return 0;
        }
    }

    if (m_library) {
        // Read as LoadStringW would: a fixed buffer first; a full one may
        // hold a cut text, so read again into larger buffers until the whole
        // text fits. Only then is the caller's size compared.
        std::vector<wchar_t> loaded(1024, L'\0');
        int n = m_library->LoadString(id, loaded.data(), static_cast<int>(loaded.size()));
        std::size_t cap = 65535;
        // CMoCatalog::LoadString copies at most size - 1 characters, so n + 1 reaching the size
        // means the text may be cut. A 1500-character text returns 1023 from the first read, is
        // read again with 65535 slots and returns 1500; a further pass would use 131070 slots.
        while (n > 0 && static_cast<std::size_t>(n) + 1 >= loaded.size()) {
            loaded.assign(cap, L'\0');
            n = m_library->LoadString(id, loaded.data(), static_cast<int>(loaded.size()));
            cap *= 2;
        }
        if (n > 0) {
            const std::size_t length = static_cast<std::size_t>(n);
            if (length >= capacity) {
                *size = length + 1;
                return 8;
            }
            CopyText(loaded.data(), length, buffer);
            // Texts for id 0 are served but never cached, so each request for id 0 reads the
            // catalog again.
            if (id != 0)
                AddToStringCache(id, loaded.data());
            return 0;
        }
    }

    if (!defaultText) {
        // No text at all: an empty one, never stale buffer content.
        if (capacity > 0)
            buffer[0] = L'\0';
        return 0;
    }
    const std::size_t length = std::wcslen(defaultText);
    if (length >= capacity) {
        *size = length + 1;
        return 8;
    }
    CopyText(defaultText, length, buffer);
    return 0;
}

void CCultureResources::AddToStringCache(std::uint32_t id, const wchar_t* text)
{
    if (!text)
        return;
    TrimStringCache();
    std::lock_guard<tarvell::sys::CCsWrapper> guard(m_lock);
    m_cache.emplace(id, _TCacheEntry{text, 1});
}

void CCultureResources::TrimStringCache()
{
    std::lock_guard<tarvell::sys::CCsWrapper> guard(m_lock);
    if (m_cache.size() < m_cacheCapacity)
        return;
    // With the capacity of 1024, trimming starts when 1024 entries are held and removes 1024 / 3 =
    // 341 of them, leaving 683 before the new text is added.
    const std::size_t toRemove = m_cacheCapacity / 3;
    if (toRemove == 0) {
        m_cache.clear();
        return;
    }
    for (std::size_t i = 0; i < toRemove && !m_cache.empty(); ++i) {
        auto victim = m_cache.begin();
        for (auto it = std::next(victim); it != m_cache.end(); ++it) {
            if (it->second.hits < victim->second.hits)
                victim = it;
        }
        m_cache.erase(victim);
    }
}

std::size_t CCultureResources::GetStringCacheCount() const
{
    std::lock_guard<tarvell::sys::CCsWrapper> guard(m_lock);
    return m_cache.size();
}

int CCultureResources::GetStringCacheHits(std::uint32_t id) const
{
    std::lock_guard<tarvell::sys::CCsWrapper> guard(m_lock);
    const auto it = m_cache.find(id);
    return it == m_cache.end() ? 0 : it->second.hits;
}

std::shared_ptr<CCultureResources> GetCultureResources(std::int32_t productId, std::uint32_t lcid)
{
    {
        std::lock_guard<std::mutex> guard(g_moduleLock);
        if (g_module)
            return g_module;
    }
    // The catalog is read outside the lock; the first module to arrive wins.
    auto created = std::make_shared<CCultureResources>(productId, lcid);
    std::lock_guard<std::mutex> guard(g_moduleLock);
    // When two threads both find no module, both build one; the one that loses here is destroyed
    // when created goes out of scope.
    if (!g_module)
        g_module = std::move(created);
    return g_module;
}

std::shared_ptr<CCultureResources> GetCurrentCultureResources()
{
    std::lock_guard<std::mutex> guard(g_moduleLock);
    return g_module;
}

std::shared_ptr<CCultureResources> ReplaceCultureResources(std::int32_t productId, std::uint32_t lcid)
{
    std::shared_ptr<CCultureResources> current = GetCurrentCultureResources();
    if (current && current->GetProductId() == productId && current->GetLcid() == lcid)
        return current;
    auto created = std::make_shared<CCultureResources>(productId, lcid);
    // The old module is let go of outside the lock (by `current` and the
    // returned value of SetCultureResources going out of scope).
    SetCultureResources(created);
    return created;
}

std::shared_ptr<CCultureResources> SetCultureResources(std::shared_ptr<CCultureResources> module)
{
    std::lock_guard<std::mutex> guard(g_moduleLock);
    // After the swap, module holds the old pointer, which the caller receives. The old module is
    // destroyed only when the caller and every reader drop it, after this lock is released.
    g_module.swap(module);
    return module;
}

void ReleaseCultureResources()
{
    SetCultureResources(nullptr);
}

void LoadCultureString(std::wstring& text, CCultureResources* module, std::uint32_t id, const wchar_t* defaultText)
{
    text.clear();
    if (!module)
        return;
    std::vector<wchar_t> buffer(1025, L'\0');
    std::uint64_t size = buffer.size();
    std::uint32_t status = module->GetResString(id, defaultText, buffer.data(), &size);
    // On 8, size holds the count the text needs. A 3000-character text fails against 1025 slots
    // and sets size to 3001, and the second call then fits it exactly. Any other failure leaves
    // text empty.
    if (status == 8 && size > buffer.size()) {
        buffer.assign(static_cast<std::size_t>(size), L'\0');
        status = module->GetResString(id, defaultText, buffer.data(), &size);
    }
    if (status == 0)
        text.assign(buffer.data());
}

std::wstring LoadCultureString(CCultureResources* module, std::uint32_t id, const wchar_t* defaultText)
{
    std::wstring text;
    LoadCultureString(text, module, id, defaultText);
    return text;
}
