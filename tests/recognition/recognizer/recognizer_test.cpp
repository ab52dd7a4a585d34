// The single-video recognizer end to end: every request goes through its own
// proxy setting to the simulated video site, which answers from fixtures.
#include "recognition/recognizer/youtube_single_video_url_recognizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/general/item_id_generator.h"
#include "core/util/text_utils.h"
#include "localisation/names/setting_names.h"
#include "platform/http/http_api.h"
#include "recognition/dwnld/url_list.h"
#include "recognition/dwnld/url_processor.h"
#include "recognition/youtube/youtube_single_video_url_classifier.h"
#include "tests/support/recognition_events.h"
#include "tests/support/video_site.h"

using tarvell::dwnld::CYoutubeSingleVideoUrlRecognizer;
using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::TMediaItem;
using tarvell::test::CRecordingClient;
using tarvell::test::CTestGate;
using tarvell::test::CTestVideoSite;
using tarvell::test::TSiteVideo;
using tarvell::test::TSiteVideoFile;
using tarvell::test::TTestRecordedRequest;
using tarvell::test::TTestRoute;
using tarvell::util::Utf8ToWide;

namespace {

// Video ids served by the simulated site; kNoVideo is registered anew in each case with a
// different page.
constexpr const char* kWithFiles = "clipvane001";   // the answer lists its files
constexpr const char* kPageOnly = "clipvane002";    // only the watch page does
constexpr const char* kNoVideo = "clipvane009";     // a page that offers nothing
// The result a stopped recognition returns, built from the HTTP layer's cancellation code.
constexpr TResult kCancelled = MakeResult(0, tarvell::platform::http::kErrOperationCancelled);
// The events of a recognition that ran its course in mode 1.
const std::vector<std::string> kRecognized = {"RecognizeBegin 7 1", "ItemBegin 7 1 0 1", "ItemEnd 7 1 0 1",
                                              "RecognizeEnd 7 1"};

// A file whose bytes the site generates from its size alone.
TSiteVideoFile GeneratedFile(const std::string& itag, std::uint64_t size)
{
    TSiteVideoFile f;
    f.itag = itag;
    f.size = size;
    return f;
}

// A file with literal content and type; the size probe later reads 5 for "webm!".
TSiteVideoFile GivenFile(const std::string& itag, std::string content, std::string type)
{
    TSiteVideoFile f;
    f.itag = itag;
    f.content = std::move(content);
    f.contentType = std::move(type);
    return f;
}

// One recognizer per test with id 7, so every event line carries 7, and the site's proxy, so all
// requests pass through it.
struct RecognizerTest : ::testing::Test {
    CTestVideoSite site;
    CRecordingClient events;
    CYoutubeSingleVideoUrlRecognizer recognizer;

    void SetUp() override
    {
        ASSERT_TRUE(site.Start());
        // kWithFiles has an answer that lists files plus a watch page; kPageOnly's answer lists
        // none, so its files must come from the page.
        ASSERT_TRUE(site.AddVideo(TSiteVideo{kWithFiles, "answer_clipvane001.txt", "watch_clipvane001.html",
                                             "thumbnail.png",
                                             {GeneratedFile("22", 300000), GivenFile("43", "webm!", "video/webm")}}));
        ASSERT_TRUE(site.AddVideo(TSiteVideo{kPageOnly, "answer_no_files.txt", "watch_clipvane002.html", "",
                                             {GeneratedFile("18", 1000), GeneratedFile("43", 2000)}}));
        recognizer.SetId(7);
        recognizer.SetCallback(&events);
        recognizer.SetProxy(Proxy());
    }

    tarvell::web::TNetProxy Proxy() const
    {
        tarvell::web::TNetProxy proxy;
        proxy.host = site.GetProxyHost();
        proxy.port = site.GetProxyPort();
        return proxy;
    }

    // Runs on the calling thread; r's initial 1 only shows that Recognize overwrites it.
    TResult Recognize(const std::string& url, int mode = 1)
    {
        TResult r = 1;
        return recognizer.Recognize(r, Utf8ToWide(url), mode);
    }

    // A single-video run produces only item 1, so all its files are read under that id.
    std::vector<TMediaFile> Files()
    {
        std::vector<TMediaFile> files;
        for (int i = 0; i < recognizer.GetFileCount(1); ++i) {
            TMediaFile f;
            EXPECT_TRUE(recognizer.GetFile(1, i, f));
            files.push_back(f);
        }
        return files;
    }

    std::vector<std::string> Itags()
    {
        std::vector<std::string> itags;
        for (const TMediaFile& f : Files())
            itags.push_back(tarvell::util::WideToUtf8(f.itag));
        return itags;
    }

    std::pair<int, std::wstring> SiteError()
    {
        std::pair<int, std::wstring> e;
        recognizer.GetRecognizeError(e.first, e.second);
        return e;
    }

    // Runs Recognize on a thread of its own.
    std::future<TResult> RecognizeAsync(const std::string& url, int mode = 1)
    {
        // url and mode are captured by value; the fixture must outlive the future, since this is
        // captured.
        return std::async(std::launch::async, [this, url, mode] { return Recognize(url, mode); });
    }
};

} // namespace

TEST_F(RecognizerTest, AnAnswerWithFilesIsEnoughWithoutThePage)
{
    // A mobile address with extra parameters still asks for this video.
    recognizer.GetRequestHeaders()->Add(L"Accept-Language", L"de-DE,de;q=0.8");
    // The mobile host and the extra parameter still lead to one info request for the plain video
    // id.
    EXPECT_EQ(Recognize("https://m.youtube.com/watch?v=clipvane001&feature=share"), 0u);

    const auto requests = site.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    // A single request: files in the info answer make the watch page unnecessary, and the page
    // gets no hit.
    EXPECT_TRUE(requests[0].proxied);
    EXPECT_EQ(requests[0].target,
              "http://www.youtube.com/get_video_info?video_id=clipvane001&hl=en&gl=US&ptk=vevo&el=detailpage");
    // The info request carries only the default User-Agent, not the Accept-Language set on the
    // recognizer.
    EXPECT_FALSE(requests[0].HasHeader("Accept-Language"));
    EXPECT_EQ(requests[0].GetHeader("User-Agent"), tarvell::util::WideToUtf8(tarvell::names::kDefaultUserAgent));
    EXPECT_EQ(site.GetHits(CTestVideoSite::PageKey(kWithFiles)), 0u);

    TMediaItem item;
    ASSERT_EQ(recognizer.GetItemCount(), 1);
    ASSERT_TRUE(recognizer.GetItem(0, item));
    EXPECT_EQ(item.itemId, 1u);
    EXPECT_EQ(item.parentItemId, 0u);
    EXPECT_EQ(item.kind, 20);
    EXPECT_EQ(item.typeId, 100);
    EXPECT_EQ(item.typeFlag, 1);
    // sourceUrl is rewritten to the www host over http and keeps the extra parameter.
    EXPECT_EQ(item.sourceUrl, L"http://www.youtube.com/watch?v=clipvane001&feature=share");
    // A non-ASCII title from the answer arrives decoded into wide characters.
    EXPECT_EQ(item.title, L"\u00C9t\u00E9 au bord du lac \u2013 test");
    EXPECT_EQ(item.author, L"Clipvane Tester");
    EXPECT_EQ(item.lengthSeconds, 75);
    EXPECT_EQ(item.tags, L"lake,summer");
    EXPECT_EQ(item.thumbnailUrl, L"http://media.clipvane.test/vi/clipvane001/default.png");
    EXPECT_TRUE(recognizer.GetItemById(1, item));
    EXPECT_FALSE(recognizer.GetItemById(2, item));
    // GetItem takes an index, so 1 is past the only item.
    EXPECT_FALSE(recognizer.GetItem(1, item));

    const auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].fileId, 1u);
    EXPECT_EQ(files[0].url, L"http://media.clipvane.test/videoplayback?id=clipvane001&itag=22&signature=AB12.CD34");
    EXPECT_EQ(files[0].format, 1002);
    EXPECT_EQ(files[0].width, 1280);
    // Sizes stay 0 in mode 1; only a size probe fills them.
    EXPECT_EQ(files[0].size, 0);
    EXPECT_EQ(files[1].fileId, 2u);
    EXPECT_EQ(files[1].format, 1005);
    EXPECT_EQ(recognizer.GetFileCount(2), 0);

    std::wstring cookies;
    recognizer.GetResponseCookies(cookies);
    // Cookies set by the info answer are collected.
    EXPECT_NE(cookies.find(L"VISITOR=answer-clipvane001"), std::wstring::npos);
    EXPECT_EQ(SiteError(), (std::pair<int, std::wstring>{0, L""}));
    EXPECT_EQ(events.events, kRecognized);
    EXPECT_FALSE(recognizer.IsBusy());
}

TEST_F(RecognizerTest, AnAnswerWithoutFilesFallsBackToThePage)
{
    recognizer.GetRequestHeaders()->Add(L"Accept-Language", L"de-DE,de;q=0.8");
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kPageOnly)), 0u);

    const auto requests = site.GetRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(CTestVideoSite::QueryParam(requests[0].path, "video_id"), kPageOnly);
    // The recognizer's Accept-Language goes only to the page request, not to the info request.
    EXPECT_FALSE(requests[0].HasHeader("Accept-Language"));
    EXPECT_EQ(requests[1].target, CTestVideoSite::WatchUrl(kPageOnly));
    EXPECT_EQ(requests[1].GetHeader("Accept-Language"), "de-DE,de;q=0.8");
    EXPECT_TRUE(requests[1].proxied);

    TMediaItem item;
    ASSERT_TRUE(recognizer.GetItem(0, item));
    EXPECT_NE(item.title.find(L"Only on the page"), std::wstring::npos);
    // pageUrl is the canonical watch address, while sourceUrl is the address as given.
    EXPECT_EQ(item.pageUrl, L"http://www.youtube.com/watch?v=clipvane002");
    EXPECT_EQ(item.thumbnailUrl, L"http://media.clipvane.test/vi/clipvane002/default.png");
    EXPECT_EQ(item.sourceUrl, Utf8ToWide(CTestVideoSite::WatchUrl(kPageOnly)));
    EXPECT_EQ(Itags(), (std::vector<std::string>{"18", "43"}));
    EXPECT_EQ(Files()[0].url, L"http://media.clipvane.test/videoplayback?id=clipvane002&itag=18");
    EXPECT_EQ(Files()[1].fileId, 2u);

    // The page's answer headers are kept, and so are its cookies.
    std::wstring type;
    EXPECT_EQ(recognizer.GetResponseHeaders()->GetValue(L"Content-Type", type), 0u);
    EXPECT_EQ(type, L"text/html; charset=utf-8");
    std::wstring cookies;
    recognizer.GetResponseCookies(cookies);
    EXPECT_NE(cookies.find(L"VISITOR=page-clipvane002"), std::wstring::npos);
    EXPECT_EQ(events.events, kRecognized);
}

TEST_F(RecognizerTest, APageOfferingNoFileGivesTheSitesErrorOrNoFileFound)
{
    // Each page fixture states its reason for having no video in a different place. Recognize
    // still returns 0 when the site gives a reason, and the reason comes back through
    // GetRecognizeError with its code.
    struct TCase {
        const char* page;
        int code;
        const wchar_t* text;
        TResult result;
    };
    const TCase cases[] = {
        {"watch_error_verify_details.html", 12100, L"Sign in to confirm your age.", 0},
        {"watch_error_verify_actions.html", 12100, L"Sign in to view this video.", 0},
        {"watch_error_unavailable.html", 12103, L"This video is private.", 0},
        {"watch_error_box.html", 12103, L"This video has been removed by the user.", 0},
        {"watch_error_video_info.html", 12100, L"This video requires payment to watch.", 0},
        {"watch_error_alert.html", 12103, L"This video is not available in your country.", 0},
        // No file and no word from the site: never a success with nothing.
        {"watch_no_map.html", 0, L"", MakeResult(12005, 0)},
    };
    // One recognizer for all: each Recognize starts without the last error.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.page);
        // Registering kNoVideo again swaps in this case's page.
        ASSERT_TRUE(site.AddVideo(TSiteVideo{kNoVideo, "answer_no_files.txt", c.page, "", {}}));
        EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kNoVideo)), c.result);
        EXPECT_EQ(SiteError(), (std::pair<int, std::wstring>{c.code, c.text}));
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(RecognizerTest, ErrorAnswersAreFailedRequestsWhoseBodiesAreNeverParsed)
{
    std::string answerWithFiles;
    ASSERT_TRUE(CTestVideoSite::ReadFixture("answer_clipvane001.txt", answerWithFiles));
    std::string pageWithFiles;
    ASSERT_TRUE(CTestVideoSite::ReadFixture("watch_clipvane002.html", pageWithFiles));
    // One byte over kMaxBodySize, so the page cases sit exactly at the limit and one byte past it.
    const std::uint64_t tooLarge = CYoutubeSingleVideoUrlRecognizer::kMaxBodySize + 1;

    struct TCase {
        const char* name;
        std::function<void(TTestRoute&)> answer;  // the answer of the page-only video
        std::function<void(TTestRoute&)> page;
        TResult result;
        std::vector<std::string> itags;
    };
    const auto keep = [](TTestRoute&) {};
    // A failing or oversized info answer is ignored, and the page supplies files 18 and 43. A
    // failing page ends the run with MakeResult(12003, 0). A page of exactly kMaxBodySize bytes is
    // read, and one more byte fails with MakeResult(12003, 13).
    const TCase cases[] = {
        // An error answer's body lists files of another video: it is not read.
        {"answer 404", [&](TTestRoute& r) { r.status = 404; r.body = answerWithFiles; }, keep, 0, {"18", "43"}},
        {"answer 500", [&](TTestRoute& r) { r.status = 500; r.body = answerWithFiles; }, keep, 0, {"18", "43"}},
        {"answer too large", [&](TTestRoute& r) { r = TTestRoute::Generated(tooLarge); }, keep, 0, {"18", "43"}},
        {"page 404", keep, [&](TTestRoute& r) { r.status = 404; r.body = pageWithFiles; }, MakeResult(12003, 0), {}},
        {"page 500", keep, [&](TTestRoute& r) { r.status = 500; r.body = pageWithFiles; }, MakeResult(12003, 0), {}},
        {"page at the cap", keep, [&](TTestRoute& r) { r.body.resize(tooLarge - 1, ' '); }, 0, {"18", "43"}},
        {"page over the cap", keep, [&](TTestRoute& r) { r.body.resize(tooLarge, ' '); }, MakeResult(12003, 13), {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes are reset to the fixtures, then this case's changes are applied.
        ASSERT_TRUE(site.AddVideo(TSiteVideo{kPageOnly, "answer_no_files.txt", "watch_clipvane002.html", "", {}}));
        ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::AnswerKey(kPageOnly), c.answer));
        ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::PageKey(kPageOnly), c.page));
        EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kPageOnly)), c.result);
        EXPECT_EQ(Itags(), c.itags);
        if (IsFailed(c.result)) {
            // On failure the event just before RecognizeEnd is an ItemError carrying the result's
            // module code.
            EXPECT_EQ(events.events.end()[-2], "ItemError 7 1 0 " + std::to_string(GetModuleCode(c.result)));
        }
    }
}

TEST_F(RecognizerTest, AnIdThatIsNoVideoIdCannotAddParametersToTheRequest)
{
    EXPECT_EQ(CYoutubeSingleVideoUrlRecognizer::MakeVideoInfoUrl(L"abc_DEF-12"),
              L"http://www.youtube.com/get_video_info?video_id=abc_DEF-12&hl=en&gl=US&ptk=vevo&el=detailpage");
    // The id is percent-encoded as UTF-8, so "&" and "=" cannot add query parameters; an empty id
    // gives an empty address.
    EXPECT_EQ(CYoutubeSingleVideoUrlRecognizer::MakeVideoInfoUrl(L"x&el=y z\u00E9"),
              L"http://www.youtube.com/get_video_info?video_id=x%26el%3Dy%20z%C3%A9"
              L"&hl=en&gl=US&ptk=vevo&el=detailpage");
    EXPECT_EQ(CYoutubeSingleVideoUrlRecognizer::MakeVideoInfoUrl(L""), L"");

    // An address without a video id asks with the whole address as the id.
    EXPECT_EQ(Recognize("http://www.youtube.com/user/someone"), MakeResult(12003, 0));
    const auto requests = site.GetRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(CTestVideoSite::QueryParam(requests[0].path, "video_id"),
              "http%3A%2F%2Fwww.youtube.com%2Fuser%2Fsomeone");
    EXPECT_EQ(requests[1].target, "http://www.youtube.com/user/someone");
}

TEST_F(RecognizerTest, SizeProbeTakesOnlyTheLengthOfSuccessfulAnswers)
{
    // File 43 answers 404 with a body; the length of that body must not be taken as the file's
    // size.
    ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::FileKey(kWithFiles, "43"), [](TTestRoute& r) {
        r.status = 404;
        r.body = "<html>No such file, but this page has a length</html>";
    }));
    // Mode 2 probes file sizes after recognizing.
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kWithFiles), 2), 0u);
    const auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].size, 300000);  // after the redirect to the media host
    EXPECT_EQ(files[1].size, 0);
    EXPECT_EQ(site.GetHits(CTestVideoSite::PlaybackKey(kWithFiles, "22")), 1u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::FileKey(kWithFiles, "22")), 1u);
    // In mode 2 the item ends twice: once for the mode-2 pass and once with mode 1.
    EXPECT_EQ(events.events, (std::vector<std::string>{"RecognizeBegin 7 2", "ItemBegin 7 1 0 2", "ItemEnd 7 1 0 2",
                                                      "ItemEnd 7 1 0 1", "RecognizeEnd 7 2"}));

    // Mode 1 probes nothing; the probe alone fills the sizes.
    site.ClearRequests();
    // Registered again without a page, so a mode-1 run can only use the answer.
    ASSERT_TRUE(site.AddVideo(TSiteVideo{kWithFiles, "answer_clipvane001.txt", "", "",
                                         {GeneratedFile("22", 300000), GivenFile("43", "webm!", "video/webm")}}));
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kWithFiles), 1), 0u);
    EXPECT_EQ(site.CountRequests(CTestVideoSite::kMediaHost), 0u);
    // ProbeFileSizes also works on its own after a mode-1 run; it fills in the size 5 of "webm!".
    recognizer.ProbeFileSizes();
    EXPECT_EQ(Files()[1].size, 5);
}

TEST_F(RecognizerTest, StopBeforeTheFirstRequestSendsNothing)
{
    // Stop is called from inside OnRecognizeBegin, before any request.
    events.onBegin = [this] { recognizer.Stop(); };
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kWithFiles)), kCancelled);
    EXPECT_EQ(site.GetRequests().size(), 0u);
    // The stopped run reports ItemError with code 0 and no ItemBegin.
    EXPECT_EQ(events.events, (std::vector<std::string>{"RecognizeBegin 7 1", "ItemError 7 1 0 0", "RecognizeEnd 7 1"}));

    // The next recognition is not stopped by the last one's stop.
    events.onBegin = nullptr;
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kWithFiles)), 0u);
    EXPECT_EQ(Files().size(), 2u);
}

TEST_F(RecognizerTest, StopDuringEachRequestEndsItAndSendsNoOther)
{
    std::string page;
    ASSERT_TRUE(CTestVideoSite::ReadFixture("watch_clipvane002.html", page));
    struct TCase {
        const char* name;
        const char* video;
        std::string key;  // the resource that stalls
        std::function<void(TTestRoute&)> stall;
        int mode;
        TResult result;
        std::size_t files;
        std::size_t requests;  // up to and with the stalled one, and none after it
        std::vector<std::string> events;
    };
    // The stalled request is in flight when Stop arrives.
    const auto beforeHeaders = [](TTestRoute& r) { r.stallBeforeHeaders = true; };
    // A stop during the answer or the page gives ItemBegin, then ItemError with code 0, and no
    // files.
    const std::vector<std::string> stoppedEarly = {"RecognizeBegin 7 1", "ItemBegin 7 1 0 1", "ItemError 7 1 0 0",
                                                   "RecognizeEnd 7 1"};
    // Request counts cover everything up to the stalled request: 1 for the answer, 2 with the
    // page, 5 for the size probe. A stop during the probe keeps the recognition at 0 with both
    // files and both events of a finished mode-2 run.
    const TCase cases[] = {
        {"answer", kWithFiles, CTestVideoSite::AnswerKey(kWithFiles), beforeHeaders, 1, kCancelled, 0, 1,
         stoppedEarly},
        {"page", kPageOnly, CTestVideoSite::PageKey(kPageOnly), beforeHeaders, 1, kCancelled, 0, 2, stoppedEarly},
        // The map has arrived, the end of the page has not: nothing is read.
        {"page body", kPageOnly, CTestVideoSite::PageKey(kPageOnly),
         [&](TTestRoute& r) { r.stallAfterBytes = static_cast<std::int64_t>(page.size() - 20); }, 1, kCancelled, 0,
         2, stoppedEarly},
        {"size probe", kWithFiles, CTestVideoSite::FileKey(kWithFiles, "43"), beforeHeaders, 2, 0, 2, 5,
         {"RecognizeBegin 7 2", "ItemBegin 7 1 0 2", "ItemEnd 7 1 0 2", "ItemEnd 7 1 0 1", "RecognizeEnd 7 2"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingClient log;
        recognizer.SetCallback(&log);
        ASSERT_TRUE(site.ChangeRoute(c.key, c.stall));
        site.ClearRequests();
        // Hits are read before starting, so the wait below sees this run's request.
        const std::uint32_t hits = site.GetHits(c.key);
        auto running = RecognizeAsync(CTestVideoSite::WatchUrl(c.video), c.mode);
        // Stop only after the stalled request has reached the site.
        ASSERT_TRUE(site.WaitForHits(c.key, hits + 1));
        recognizer.Stop();
        // The 60-second bound turns a lost stop into a failure instead of a hang.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(running.get(), c.result);
        EXPECT_EQ(Files().size(), c.files);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(site.GetRequests().size(), c.requests);
        EXPECT_EQ(site.GetHits(c.key), hits + 1);
        EXPECT_FALSE(recognizer.IsBusy());
        // The stall is undone so later cases and tests are not blocked.
        ASSERT_TRUE(site.ChangeRoute(c.key, [](TTestRoute& r) {
            r.stallBeforeHeaders = false;
            r.stallAfterBytes = -1;
        }));
    }
    // The size checks rely on the last case, the probe, having run as expected.
    if (::testing::Test::HasFailure())
        return;
    // Stopped probe: the first file was measured, the stalled one was not.
    EXPECT_EQ(Files()[0].size, 300000);
    EXPECT_EQ(Files()[1].size, 0);
}

TEST_F(RecognizerTest, ASecondRecognizeWhileOneRunsIsRefused)
{
    auto gate = std::make_shared<CTestGate>();
    // The gate holds the info answer, so the first run stays busy.
    ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::AnswerKey(kWithFiles), [&](TTestRoute& r) { r.holdUntil = gate; }));
    auto running = RecognizeAsync(CTestVideoSite::WatchUrl(kWithFiles));
    ASSERT_TRUE(site.WaitForHits(CTestVideoSite::AnswerKey(kWithFiles), 1));
    EXPECT_TRUE(recognizer.IsBusy());
    // The second Recognize is refused at once with MakeResult(0, 170) and sends no request.
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kPageOnly)), MakeResult(0, 170));
    // Returns while the held request is still open, since the gate is released only afterwards.
    recognizer.Synchronize();
    gate->Release();
    EXPECT_EQ(running.get(), 0u);
    EXPECT_EQ(Files().size(), 2u);
    // The refused run never asked for kPageOnly's answer.
    EXPECT_EQ(site.GetHits(CTestVideoSite::AnswerKey(kPageOnly)), 0u);
}

// A stop may land at any moment after Recognize began: before a request
// starts, while it starts, while it runs. Every one of them must end the
// recognition; a lost stop would leave it waiting on the held answer. 200
// rounds reach the narrow windows on a loaded machine within a few seconds.
TEST_F(RecognizerTest, StopAtAnyMomentEndsTheRecognition)
{
    auto gate = std::make_shared<CTestGate>();
    ASSERT_TRUE(site.ChangeRoute(CTestVideoSite::AnswerKey(kWithFiles), [&](TTestRoute& r) { r.holdUntil = gate; }));
    for (int round = 0; round < 200; ++round) {
        std::promise<void> begun;
        // Signals from OnRecognizeBegin, so Stop never comes before the recognition has begun.
        events.onBegin = [&begun] { begun.set_value(); };
        auto running = RecognizeAsync(CTestVideoSite::WatchUrl(kWithFiles));
        begun.get_future().wait();
        // Zero to seven yields move where the stop lands relative to the held request.
        for (int i = 0; i < round % 8; ++i)
            std::this_thread::yield();
        recognizer.Stop();
        if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // The gate is released so the stuck run can end before the test fails.
            gate->Release();
            FAIL() << "a stop was lost in round " << round;
        }
        EXPECT_EQ(running.get(), kCancelled) << "round " << round;
        EXPECT_FALSE(recognizer.IsBusy());
    }
    events.onBegin = nullptr;
    // No stopped run went on to the watch page.
    EXPECT_EQ(site.GetHits(CTestVideoSite::PageKey(kWithFiles)), 0u);

    // None of those stops reaches the next recognition.
    gate->Release();
    EXPECT_EQ(Recognize(CTestVideoSite::WatchUrl(kWithFiles)), 0u);
    EXPECT_EQ(Files().size(), 2u);
}

// ------------------------------------------------------------ through the processor

struct ProcessorThroughSiteTest : RecognizerTest {
    tarvell::general::CItemIdGenerator generator;
    tarvell::dwnld::CUrlProcessor processor;
    // Owned by the processor after AddRecognizer.
    CYoutubeSingleVideoUrlRecognizer* registered = nullptr;

    void SetUp() override
    {
        RecognizerTest::SetUp();
        processor.SetItemIdGenerator(&generator);
        registered = new CYoutubeSingleVideoUrlRecognizer;
        ASSERT_NE(processor.AddRecognizer(new tarvell::dwnld::CYoutubeSingleVideoUrlClassifier, registered), 0u);
        processor.SetProxy(Proxy());
        processor.SetAcceptLanguage(L"fr-FR,fr;q=0.9");
    }

    // Collects the itags of every file of every processor item, skipping indexes that cannot be
    // read.
    std::vector<std::string> ProcessorItags()
    {
        std::vector<std::string> itags;
        for (int i = 0; i < processor.GetItemCount(); ++i) {
            TMediaItem item;
            if (!processor.GetItem(i, item))
                continue;
            for (int f = 0; f < processor.GetFileCount(item.itemId); ++f) {
                TMediaFile file;
                if (processor.GetFile(item.itemId, f, file))
                    itags.push_back(tarvell::util::WideToUtf8(file.itag));
            }
        }
        return itags;
    }
};

TEST_F(ProcessorThroughSiteTest, AShortAddressIsFollowedToTheWatchAddress)
{
    TResult r = 1;
    // The short address is rejected and resolved to the watch address, which is then recognized;
    // its answer lists no files, so the page is read as well.
    EXPECT_EQ(processor.Process(r, Utf8ToWide(CTestVideoSite::ShortUrl(kPageOnly))), 0u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::ShortLinkKey(kPageOnly)), 1u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::AnswerKey(kPageOnly)), 1u);
    EXPECT_EQ(ProcessorItags(), (std::vector<std::string>{"18", "43"}));
    // The resolver's look at the watch page, then the recognizer's read of
    // it with the processor's language.
    const auto requests = site.GetRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, CTestVideoSite::WatchUrl(kPageOnly));
    EXPECT_EQ(requests.back().GetHeader("Accept-Language"), "fr-FR,fr;q=0.9");
    // Every request, the resolver's included, goes through the proxy.
    for (const TTestRecordedRequest& request : requests)
        EXPECT_TRUE(request.proxied) << request.target;
}

TEST_F(ProcessorThroughSiteTest, APastedTextOfSeveralLinesTakesOnlyTheFirstAddress)
{
    const std::wstring pasted = L"  www.youtube.com/watch?v=clipvane001&t=5\r\n"
                                L"http://www.youtube.com/watch?v=clipvane002\r\n";
    tarvell::dwnld::CUrlList list;
    TResult r = 1;
    // The first address the list yields is the first line's, without the leading spaces; the itags
    // below show it is clipvane001.
    ASSERT_EQ(list.Parse(r, pasted), 0u);
    ASSERT_GE(list.GetCount(), 1u);
    EXPECT_EQ(processor.Process(r, list.GetUrls().front()), 0u);
    EXPECT_EQ(ProcessorItags(), (std::vector<std::string>{"22", "43"}));
    // One request to the site host: the info answer for clipvane001 already listed files.
    EXPECT_EQ(site.CountRequests(CTestVideoSite::kSiteHost), 1u);
    EXPECT_EQ(site.GetHits(CTestVideoSite::AnswerKey(kPageOnly)), 0u);

    // Handed the whole text, the processor still reads only the first line,
    // also when nothing but the line break ends its video id.
    for (const std::wstring& text : {pasted, std::wstring(L"http://www.youtube.com/watch?v=clipvane001\r\n"
                                                          L"http://www.youtube.com/watch?v=clipvane002")}) {
        // Process gets the raw text; in the second text only the line break ends the first video
        // id.
        EXPECT_EQ(processor.Process(r, text), 0u);
        EXPECT_EQ(ProcessorItags(), (std::vector<std::string>{"22", "43"}));
        EXPECT_EQ(site.GetHits(CTestVideoSite::AnswerKey(kPageOnly)), 0u);
    }

    // Handed the whole text, the processor still reads only the first line,
    // also when nothing but the line break ends its video id.
    for (const std::wstring& text : {pasted, std::wstring(L"http://www.youtube.com/watch?v=clipvane001\r\n"
                                                          L"http://www.youtube.com/watch?v=clipvane002")}) {
        EXPECT_EQ(processor.Process(r, text), 0u);
        EXPECT_EQ(ProcessorItags(), (std::vector<std::string>{"22", "43"}));
        EXPECT_EQ(site.GetHits(CTestVideoSite::AnswerKey(kPageOnly)), 0u);
    }
}

// A Stop that lands after the processor chose the recognizer but before the
// recognizer began its run (here: as the classifier accepts the address)
// must still stop that run: nothing is asked of the site.
TEST_F(RecognizerTest, AStopJustBeforeTheRecognizerBeginsIsNotLost)
{
    // Runs the real classification, then stops the processor from inside Process.
    struct CStoppingClassifier : tarvell::dwnld::CYoutubeSingleVideoUrlClassifier {
        tarvell::dwnld::CUrlProcessor* processor = nullptr;
        TResult Classify(TResult& result, const std::wstring& url, std::wstring& normalizedUrl,
                         tarvell::dwnld::TUrlTypeInfo& typeInfo) override
        {
            CYoutubeSingleVideoUrlClassifier::Classify(result, url, normalizedUrl, typeInfo);
            processor->Stop();
            return result;
        }
    };
    tarvell::general::CItemIdGenerator generator;
    tarvell::dwnld::CUrlProcessor processor;
    processor.SetItemIdGenerator(&generator);
    auto* classifier = new CStoppingClassifier;
    classifier->processor = &processor;
    // The processor owns both objects; the classifier keeps only a pointer back to the processor.
    ASSERT_NE(processor.AddRecognizer(classifier, new CYoutubeSingleVideoUrlRecognizer), 0u);
    processor.SetProxy(Proxy());

    TResult r = 0;
    processor.Process(r, Utf8ToWide(CTestVideoSite::WatchUrl(kWithFiles)));
    // Nothing reached the site and no item was produced.
    EXPECT_EQ(site.CountRequests(CTestVideoSite::kSiteHost), 0u);
    EXPECT_EQ(processor.GetItemCount(), 0);
}
