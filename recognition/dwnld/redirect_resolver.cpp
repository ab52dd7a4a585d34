/*
 * Follows HTTP redirects one at a time instead of letting the web layer do it. Resolve requests
 * each address with redirects turned off, and a 301, 302, 303, 307 or 308 answer sends it on to
 * its Location, read against the current address by ResolveLocation. A 200 answer records that
 * address as the target, and every other ending leaves the target empty.
 */
#include "recognition/dwnld/redirect_resolver.h"

#include <vector>

#include "core/util/text_utils.h"
#include "recognition/dwnld/dwnld_codes.h"

namespace tarvell::dwnld {

namespace {

bool HasScheme(const std::wstring& ref)
{
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (ref.empty() || !((ref[0] >= L'a' && ref[0] <= L'z') || (ref[0] >= L'A' && ref[0] <= L'Z')))
        return false;
    for (std::size_t i = 1; i < ref.size(); ++i) {
        const wchar_t c = ref[i];
        if (c == L':')
            return true;
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                        c == L'+' || c == L'-' || c == L'.';
        if (!ok)
            return false;
    }
    return false;
}

// Drops "." and ".." segments of a path that starts with "/".
std::wstring RemoveDotSegments(const std::wstring& path)
{
    std::vector<std::wstring> out;
    // Starts after the leading "/", and the loop runs up to pos == size, so a trailing "/" yields
    // a last empty segment that keeps the slash: "/a/b/../c/./" gives "/a/c/".
    std::size_t pos = 1;
    bool trailingSlash = false;
    while (pos <= path.size()) {
        std::size_t slash = path.find(L'/', pos);
        if (slash == std::wstring::npos)
            slash = path.size();
        const std::wstring seg = path.substr(pos, slash - pos);
        const bool last = slash == path.size();
        // A "." or ".." that ends the path leaves a folder, so the result ends in "/": "/a/b/.."
        // gives "/a/".
        if (seg == L".") {
            trailingSlash = last;
        } else if (seg == L"..") {
            if (!out.empty())
                out.pop_back();
            trailingSlash = last;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        pos = slash + 1;
    }
    std::wstring result;
    for (const auto& seg : out)
        result += L"/" + seg;
    if (trailingSlash || result.empty())
        result += L"/";
    return result;
}

} // namespace

std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location)
{
    if (HasScheme(location))
        return location;
    const std::size_t schemeEnd = base.find(L"://");
    if (schemeEnd == std::wstring::npos)
        return location; // nothing to read it against
    const std::wstring scheme = base.substr(0, schemeEnd);
    if (location.compare(0, 2, L"//") == 0)
        return scheme + L":" + location;

    const std::size_t authorityBegin = schemeEnd + 3;
    // The origin is the scheme and authority up to the first "/", "?" or "#", and the path runs
    // from there to the query or fragment.
    std::size_t pathBegin = base.find_first_of(L"/?#", authorityBegin);
    if (pathBegin == std::wstring::npos)
        pathBegin = base.size();
    const std::wstring origin = base.substr(0, pathBegin);
    std::size_t queryBegin = base.find_first_of(L"?#", pathBegin);
    if (queryBegin == std::wstring::npos)
        queryBegin = base.size();
    std::wstring path = base.substr(pathBegin, queryBegin - pathBegin);
    if (path.empty())
        path = L"/";

    // An empty reference or a bare fragment keeps the whole base minus its fragment, while a bare
    // query keeps the base's path but replaces its query.
    if (location.empty())
        return base.substr(0, base.find(L'#'));
    if (location[0] == L'#')
        return base.substr(0, base.find(L'#')) + location;
    if (location[0] == L'?')
        return origin + path + location;

    std::size_t refPathEnd = location.find_first_of(L"?#");
    if (refPathEnd == std::wstring::npos)
        refPathEnd = location.size();
    const std::wstring refPath = location.substr(0, refPathEnd);
    const std::wstring refRest = location.substr(refPathEnd);
    std::wstring merged;
    if (refPath.empty())
        merged = path;
    else if (refPath[0] == L'/')
        merged = refPath;
    else
        merged = path.substr(0, path.rfind(L'/') + 1) + refPath;
    return origin + RemoveDotSegments(merged) + refRest;
}

CRedirectResolver::~CRedirectResolver()
{
    // Raises the stop flag before stopping the downloader, and the Stop result is dropped.
    m_stop.Set(true);
    TResult r = 0;
    m_downloader.Stop(r);
}

TResult CRedirectResolver::Resolve(TResult& result, const std::wstring& address)
{
    result = 0;
    m_source.Set(address);
    // The target starts empty and is set only on a 200 answer, and the stop flag is cleared so an
    // earlier stop does not end this run.
    m_target.Set(std::wstring());
    m_stop.Set(false);

    std::wstring current = address;
    int count = 0;
    for (;;) {
        if (m_stop.Get())
            break;
        if (m_downloader.IsBusy()) {
            result = MakeResult(kModDownloaderStarted, 0);
            break;
        }
        m_downloader.SetUrl(current);
        // Redirect answers must reach us, not be followed by the layer.
        m_downloader.SetRedirectPolicy(tarvell::http::redirect::kRedirectPolicyNever);
        m_downloader.DownloadEx(result, true);
        if (IsFailed(result))
            break;
        const std::int32_t status = m_downloader.GetStatusCode();
        if (status == 200) {
            m_target.Set(current);
            break;
        }
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            break; // asking the same address again would get the same answer
        std::wstring location;
        m_downloader.GetLocation(location);
        tarvell::util::TrimString(location);
        if (location.empty()) {
            result = MakeResult(kModRedirectNoLocation, 0);
            break;
        }
        current = ResolveLocation(current, location);
        TResult stopResult = 0;
        m_downloader.Stop(stopResult);
        // count holds the redirects followed, so a limit of 5 allows at most five requests, and a
        // limit of 0 or less stops at the first redirect.
        if (++count >= m_requestLimit)
            break;
    }
    return result;
}

} // namespace tarvell::dwnld
