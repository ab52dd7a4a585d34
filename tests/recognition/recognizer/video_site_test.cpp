// The simulated video site as any client of the request downloader sees it
// through its proxy setting.
#include "tests/support/video_site.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/util/text_utils.h"
#include "download/http/http_downloader.h"
#include "tests/support/read_stream.h"

using tarvell::http::CHttpDownloader;
using tarvell::test::CTestGate;
using tarvell::test::ReadStream;
using tarvell::test::CTestVideoSite;
using tarvell::test::TSiteVideo;
using tarvell::test::TTestRoute;

namespace {

// Fixture that starts the simulated site, registers one video with two files and routes the
// downloader through the site's proxy, so requests for any host used here reach the site. Each
// test gets a fresh site and downloader, so hit counts start at zero.
struct VideoSiteTest : ::testing::Test {
    CTestVideoSite site;
    CHttpDownloader downloader;

    void SetUp() override
    {
        ASSERT_TRUE(site.Start());
        // The brace list gives the video id and the fixture names the site serves for it.
        // ServesFixturesOfTheSiteHost reads the first two back as the info answer and the watch
        // page.
        TSiteVideo video{"clipvane001", "answer_clipvane001.txt", "watch_clipvane001.html", "thumbnail.png", {}};
        video.files.resize(2);
        video.files[0].itag = "22";
        // This file gets only a size of 300000. Its bytes come from the site and are read back
        // with GetFileBytes to compare hashes.
        video.files[0].size = 300000;
        video.files[1].itag = "43";
        // This file has literal content, so a range request can be checked byte for byte.
        video.files[1].content = "webm bytes";
        ASSERT_TRUE(site.AddVideo(video));
        tarvell::web::TNetProxy proxy;
        proxy.host = site.GetProxyHost();
        proxy.port = site.GetProxyPort();
        // The proxy is set only after Start and AddVideo succeed, because the host and port come
        // from the running site.
        downloader.SetProxy(proxy);
    }

    // Sets the URL, converted from UTF-8 to wide, and returns DownloadEx's result. A result of 0
    // means the exchange completed, even when the HTTP status is 404 or 500.
    TResult Get(const std::string& url, bool headersOnly = false)
    {
        downloader.SetUrl(tarvell::util::Utf8ToWide(url));
        // r is an out value the helper drops. Tests check only the return value.
        TResult r = 0;
        return downloader.DownloadEx(r, headersOnly);
    }
};

} // namespace

TEST_F(VideoSiteTest, ServesFixturesOfTheSiteHost)
{
    // The info answer must equal its fixture byte for byte and must set a visitor cookie naming
    // the answer.
    ASSERT_EQ(Get("http://www.youtube.com/get_video_info?video_id=clipvane001&hl=en"), 0u);
    EXPECT_EQ(downloader.GetStatusCode(), 200);
    std::string fixture;
    ASSERT_TRUE(CTestVideoSite::ReadFixture("answer_clipvane001.txt", fixture));
    EXPECT_EQ(ReadStream(downloader.GetResponseBodyStream()), fixture);
    std::wstring cookies;
    downloader.GetResponseCookies(cookies);
    EXPECT_NE(cookies.find(L"VISITOR=answer-clipvane001"), std::wstring::npos);

    ASSERT_EQ(Get(CTestVideoSite::WatchUrl("clipvane001")), 0u);
    ASSERT_TRUE(CTestVideoSite::ReadFixture("watch_clipvane001.html", fixture));
    EXPECT_EQ(ReadStream(downloader.GetResponseBodyStream()), fixture);

    // Every request went to the proxy in absolute form and is in the log.
    const auto requests = site.GetRequests();
    // Two Gets give exactly two logged requests. The host of the first is read from its
    // absolute-form request line.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].proxied);
    EXPECT_EQ(CTestVideoSite::RequestHost(requests[0]), "www.youtube.com");
    EXPECT_EQ(site.CountRequests("www.youtube.com", "/watch"), 1u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::AnswerKey("clipvane001")), 1u);
}

TEST_F(VideoSiteTest, UnknownVideosPathsAndHostsAre404)
{
    // One URL for each kind of miss: an unregistered id, an unknown path, a file name the video
    // lacks, and a host the site does not serve.
    for (const std::string url : {"http://www.youtube.com/watch?v=nosuchvideo", "http://www.youtube.com/feed",
                                  "http://media.clipvane.test/files/clipvane001/99", "http://elsewhere.test/"}) {
        // The transfer itself succeeds (0). Only the status shows the miss.
        ASSERT_EQ(Get(url), 0u) << url;
        EXPECT_EQ(downloader.GetStatusCode(), 404) << url;
    }
}

TEST_F(VideoSiteTest, FilesComeFromTheMediaHostAfterARedirectWithRanges)
{
    // The playback URL redirects to the media host and the downloader follows it, so one Get
    // counts one hit on the playback route and one on the file route.
    ASSERT_EQ(Get(CTestVideoSite::PlaybackUrl("clipvane001", "22") + "&signature=S"), 0u);
    EXPECT_EQ(downloader.GetStatusCode(), 200);
    const std::string body = ReadStream(downloader.GetResponseBodyStream());
    EXPECT_EQ(body.size(), 300000u);
    EXPECT_EQ(CTestVideoSite::Sha256Hex(body), CTestVideoSite::Sha256Hex(site.GetFileBytes("clipvane001", "22")));
    EXPECT_EQ(site.GetHits(CTestVideoSite::PlaybackKey("clipvane001", "22")), 1u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::FileKey("clipvane001", "22")), 1u);

    // Request headers stay on the downloader across Gets, which is why RemoveAll follows. The
    // range is inclusive: bytes 2 to 5 of "webm bytes" are "b", "m", " ", "b".
    downloader.GetRequestHeaders()->Add(L"Range", L"bytes=2-5");
    ASSERT_EQ(Get(CTestVideoSite::FileUrl("clipvane001", "43")), 0u);
    EXPECT_EQ(downloader.GetStatusCode(), 206);
    EXPECT_EQ(ReadStream(downloader.GetResponseBodyStream()), "bm b");
    downloader.GetRequestHeaders()->RemoveAll();

    // With redirects turned off, the file still arrives through the playback URL, yet that route's
    // hit count stays at 0.
    site.SetFileRedirects(false);
    ASSERT_EQ(Get(CTestVideoSite::PlaybackUrl("clipvane001", "43")), 0u);
    EXPECT_EQ(ReadStream(downloader.GetResponseBodyStream()), "webm bytes");
    EXPECT_EQ(site.GetHits(CTestVideoSite::PlaybackKey("clipvane001", "43")), 0u);

    ASSERT_EQ(Get("http://media.clipvane.test/vi/clipvane001/default.png"), 0u);
    // Skips the first byte of the PNG signature and checks its three letters.
    EXPECT_EQ(ReadStream(downloader.GetResponseBodyStream()).substr(1, 3), "PNG");

    // The short link leads to the watch page, so both routes count one hit.
    ASSERT_EQ(Get(CTestVideoSite::ShortUrl("clipvane001")), 0u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::ShortLinkKey("clipvane001")), 1u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::PageKey("clipvane001")), 1u);
}

TEST_F(VideoSiteTest, ChangedRoutesGiveErrorsAndHeldAnswers)
{
    // faultStatus makes the route answer with that status. ChangeRoute returns false for a key
    // that has no route.
    ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::PageKey("clipvane001"), [](TTestRoute& r) { r.faultStatus = 500; }));
    EXPECT_FALSE(site.ChangeRoute("page/unknown", [](TTestRoute&) {}));
    ASSERT_EQ(Get(CTestVideoSite::WatchUrl("clipvane001")), 0u);
    EXPECT_EQ(downloader.GetStatusCode(), 500);

    // A held answer comes once the gate opens; the test waits on the hit,
    // not on time.
    auto gate = std::make_shared<CTestGate>();
    // holdUntil keeps the info route from answering until the gate is released.
    ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::AnswerKey("clipvane001"), [&](TTestRoute& r) { r.holdUntil = gate; }));
    // Preset to 1 so the check after join proves Download wrote 0.
    TResult result = 1;
    // Download blocks while the answer is held, so it runs on its own thread.
    std::thread client([&] {
        downloader.SetUrl(L"http://www.youtube.com/get_video_info?video_id=clipvane001");
        downloader.Download(result);
    });
    // Waiting on the hit means the request has reached the site and is being held, so IsBusy must
    // be true here.
    ASSERT_TRUE(site.WaitForHits(CTestVideoSite::AnswerKey("clipvane001"), 1));
    EXPECT_TRUE(downloader.IsBusy());
    gate->Release();
    // Joining first ensures result and status are read only after the client thread has finished
    // writing them.
    client.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(downloader.GetStatusCode(), 200);
}
