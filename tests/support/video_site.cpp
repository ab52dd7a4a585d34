/*
 * Simulates a video site for tests on top of a CTestServer that always runs with its proxy option
 * set. AddVideo reads fixture files and builds routes for one video: the answer, the watch page,
 * the thumbnail, a short-link redirect, and a playback redirect plus a file for each itag. It
 * stores them under mutex_ in routes_ and files_, and videoKeys_ records which keys each video
 * owns. Route is the server's handler: it turns a request's host and path into one of those keys
 * and copies the matching route. The other members build client URLs, change stored routes, count
 * recorded requests and return the expected file bytes and digests.
 */
#include "tests/support/video_site.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/digest_hex.h"

namespace tarvell::test {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string WithoutPort(const std::string& authority)
{
    // The last colon counts as a port separator only if no ']' follows it, so "[::1]" is kept
    // whole and "[::1]:8080" becomes "[::1]".
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos || authority.find(']', colon) != std::string::npos)
        return authority;
    return authority.substr(0, colon);
}

std::string PathOnly(const std::string& target)
{
    // With no '?', find gives npos and substr keeps the whole target, so "/watch?v=a" becomes
    // "/watch" and "/watch" stays as it is.
    return target.substr(0, target.find('?'));
}

bool StartsWith(const std::string& s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

namespace {
TTestServerOptions ProxyOptions(TTestServerOptions options)
{
    options.proxy = true;
    return options;
}
} // namespace

// The proxy flag is forced on, whatever the caller passed in.
CTestVideoSite::CTestVideoSite(TTestServerOptions proxy) : server_(ProxyOptions(std::move(proxy)))
{
    // The handler captures this, and the destructor calls Stop before server_ is destroyed.
    server_.SetHandler([this](const TTestRecordedRequest& request, TTestRoute& route, std::string& key) {
        return Route(request, route, key);
    });
}

CTestVideoSite::~CTestVideoSite()
{
    Stop();
}

bool CTestVideoSite::Start()
{
    return server_.Start();
}

void CTestVideoSite::Stop()
{
    server_.Stop();
}

std::string CTestVideoSite::WatchUrl(const std::string& id)
{
    return std::string("http://") + kSiteHost + "/watch?v=" + id;
}

std::string CTestVideoSite::ShortUrl(const std::string& id)
{
    return std::string("http://") + kShortHost + "/" + id;
}

std::string CTestVideoSite::PlaybackUrl(const std::string& id, const std::string& itag)
{
    return std::string("http://") + kMediaHost + "/videoplayback?id=" + id + "&itag=" + itag;
}

std::string CTestVideoSite::FileUrl(const std::string& id, const std::string& itag)
{
    return std::string("http://") + kMediaHost + "/files/" + id + "/" + itag;
}

bool CTestVideoSite::ReadFixture(const std::string& name, std::string& text)
{
    const char* root = std::getenv("CLIPVANE_SOURCE_DIR");
    // Fixtures are looked up under the source directory taken from the environment, or under the
    // current directory when that variable is unset.
    const std::string path =
        std::string(root != nullptr ? root : ".") + "/tests/support/fixtures/video_site/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    // The stream is opened in binary mode and copied whole, so the PNG thumbnail bytes come
    // through unchanged.
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

bool CTestVideoSite::AddVideo(const TSiteVideo& video)
{
    std::map<std::string, TTestRoute> routes;
    // An empty fixture name yields a 404 route rather than an error. A named fixture that cannot
    // be read makes AddVideo return false before any shared state changes.
    auto fixtureRoute = [](const std::string& name, const char* type, TTestRoute& route) {
        if (name.empty()) {
            route = TTestRoute::Status(404, "Not found");
            return true;
        }
        std::string text;
        if (!ReadFixture(name, text))
            return false;
        route = TTestRoute::Text(std::move(text), type);
        return true;
    };
    TTestRoute answer, page, thumbnail;
    if (!fixtureRoute(video.answerFixture, "application/x-www-form-urlencoded", answer) ||
        !fixtureRoute(video.pageFixture, "text/html; charset=utf-8", page) ||
        !fixtureRoute(video.thumbnailFixture, "image/png", thumbnail))
        return false;
    // The site hands out a visitor cookie with its answers, as a real one does.
    answer.headers.emplace_back("Set-Cookie", "VISITOR=answer-" + video.id + "; Path=/");
    page.headers.emplace_back("Set-Cookie", "VISITOR=page-" + video.id + "; Path=/");
    routes[AnswerKey(video.id)] = std::move(answer);
    routes[PageKey(video.id)] = std::move(page);
    routes[ThumbnailKey(video.id)] = std::move(thumbnail);
    routes[ShortLinkKey(video.id)] = TTestRoute::Redirect(WatchUrl(video.id) + "&feature=youtu.be", 301);

    std::map<std::string, TSiteVideoFile> files;
    for (const TSiteVideoFile& file : video.files) {
        TTestRoute route;
        // A file with fixed content is served as text with ranges accepted. Otherwise its body is
        // generated from file.size alone.
        if (file.content) {
            route = TTestRoute::Text(*file.content, file.contentType);
            route.acceptRanges = true;
        } else {
            route = TTestRoute::Generated(file.size, true);
            route.headers = {{"Content-Type", file.contentType}};
        }
        // Each itag gets both routes: a 302 from the playback URL to /files/id/itag, and the file
        // itself. redirects_ decides which one Route uses.
        routes[PlaybackKey(video.id, file.itag)] = TTestRoute::Redirect(FileUrl(video.id, file.itag), 302);
        routes[FileKey(video.id, file.itag)] = std::move(route);
        files[FileKey(video.id, file.itag)] = file;
    }

    // Everything is built in local maps first, so the lock covers only the swap, and a failed
    // fixture leaves the old resources in place.
    std::lock_guard lock(mutex_);
    // A video added again loses its old resources.
    for (const std::string& k : videoKeys_[video.id]) {
        routes_.erase(k);
        files_.erase(k);
    }
    std::vector<std::string>& keys = videoKeys_[video.id];
    keys.clear();
    for (auto& [k, r] : routes) {
        keys.push_back(k);
        routes_[k] = std::move(r);
    }
    for (auto& [k, f] : files)
        files_[k] = std::move(f);
    return true;
}

void CTestVideoSite::SetFileRedirects(bool redirect)
{
    std::lock_guard lock(mutex_);
    redirects_ = redirect;
}

bool CTestVideoSite::ChangeRoute(const std::string& key, const std::function<void(TTestRoute&)>& change)
{
    std::lock_guard lock(mutex_);
    auto it = routes_.find(key);
    if (it == routes_.end())
        return false;
    change(it->second);
    return true;
}

std::size_t CTestVideoSite::CountRequests(const std::string& host, const std::string& path) const
{
    std::size_t n = 0;
    for (const TTestRecordedRequest& r : server_.GetRequests()) {
        // Hosts are compared in lowercase, and the query is stripped before the path is compared.
        // An empty path counts every request to that host.
        if (RequestHost(r) == Lower(host) && (path.empty() || PathOnly(r.path) == path))
            ++n;
    }
    return n;
}

std::string CTestVideoSite::GetFileBytes(const std::string& id, const std::string& itag) const
{
    std::lock_guard lock(mutex_);
    auto it = files_.find(FileKey(id, itag));
    // An unknown id or itag gives an empty string.
    if (it == files_.end())
        return {};
    if (it->second.content)
        return *it->second.content;
    // For a generated file, the bytes are rebuilt with BodySlice across its whole size.
    return CTestServer::BodySlice(0, static_cast<std::size_t>(it->second.size));
}

std::string CTestVideoSite::Sha256Hex(std::string_view bytes)
{
    return DigestHex(EVP_sha256(), bytes);
}

std::string CTestVideoSite::RequestHost(const TTestRecordedRequest& request)
{
    const std::size_t scheme = request.target.find("://");
    if (scheme != std::string::npos && !StartsWith(request.target, "/")) {
        const std::size_t begin = scheme + 3;
        const std::size_t end = request.target.find_first_of("/?#", begin);
        // If no '/', '?' or '#' follows the host, npos is passed as the length and the rest of the
        // target is taken.
        return Lower(WithoutPort(request.target.substr(begin, end == std::string::npos ? end : end - begin)));
    }
    return Lower(WithoutPort(request.GetHeader("Host")));
}

std::string CTestVideoSite::QueryParam(const std::string& target, const std::string& name)
{
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
        return {};
    std::size_t pos = query + 1;
    // The first pair whose name matches wins, and values are not decoded. For "?a=1&b=2", asking
    // for "b" skips "a=1" and returns "2". A missing name gives an empty string.
    while (pos <= target.size()) {
        std::size_t end = target.find('&', pos);
        if (end == std::string::npos)
            end = target.size();
        const std::string pair = target.substr(pos, end - pos);
        if (StartsWith(pair, name + "="))
            return pair.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

bool CTestVideoSite::Route(const TTestRecordedRequest& request, TTestRoute& route, std::string& key)
{
    const std::string host = RequestHost(request);
    const std::string path = PathOnly(request.path);
    // routes_ and redirects_ are read under the lock because AddVideo, ChangeRoute and
    // SetFileRedirects change them from other threads.
    std::lock_guard lock(mutex_);
    if (host == kSiteHost) {
        if (path == "/get_video_info")
            key = AnswerKey(QueryParam(request.path, "video_id"));
        else if (path == "/watch")
            key = PageKey(QueryParam(request.path, "v"));
        else
            return false;
    } else if (host == kShortHost) {
        // The whole path after its leading slash is taken as the id, so "/abc" gives "abc".
        key = ShortLinkKey(path.substr(1));
    } else if (host == kMediaHost) {
        if (path == "/videoplayback") {
            const std::string id = QueryParam(request.path, "id");
            const std::string itag = QueryParam(request.path, "itag");
            key = redirects_ ? PlaybackKey(id, itag) : FileKey(id, itag);
        } else if (StartsWith(path, "/files/")) {
            // 7 is the length of "/files/". The rest must contain a further slash that separates
            // the id from the itag.
            const std::string rest = path.substr(7);
            const std::size_t slash = rest.find('/');
            if (slash == std::string::npos)
                return false;
            key = FileKey(rest.substr(0, slash), rest.substr(slash + 1));
        } else if (StartsWith(path, "/vi/") && path.size() > 16 &&
                   path.compare(path.size() - 12, 12, "/default.png") == 0) {
            // 4 is the length of "/vi/" and 12 the length of "/default.png", so the id has size-16
            // characters and size > 16 rules out an empty id. For example, "/vi/abc/default.png"
            // has size 19 and gives substr(4, 3) = "abc".
            key = ThumbnailKey(path.substr(4, path.size() - 16));
        } else {
            return false;
        }
    } else {
        return false;
    }
    auto it = routes_.find(key);
    // key stays set even when no route matches.
    if (it == routes_.end())
        return false;
    // The route is copied so that the server can use it after the lock is released.
    route = it->second;
    return true;
}

} // namespace tarvell::test
