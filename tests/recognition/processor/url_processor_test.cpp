/*
 * Tests of CUrlProcessor with fake classifier/recognizer pairs. Each registered pair takes an id
 * from the shared generator. Process offers the address to the classifiers, runs accepted
 * recognizers, and passes their callback events and items on under newly generated ids.
 * CRecordingClient stores each callback as a text line, so event order and remapped ids compare as
 * string lists. The tests also cover file merging, the result chosen across pairs, refusals during
 * a running Process, stops from inside and from another thread, and the request made when no
 * classifier accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <latch>
#include <sstream>
#include <thread>

#include "core/general/item_id_generator.h"
#include "recognition/dwnld/url_processor.h"
#include "tests/recognition/processor/fake_recognizer.h"
#include "tests/support/recognition_events.h"
#include "tests/support/test_server.h"

using namespace cvtest;
using tarvell::dwnld::CUrlProcessor;
using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::TMediaItem;
using tarvell::test::CRecordingClient;

namespace {

// Generator and client are set before any test adds a pair; a processor without a generator
// refuses pairs.
struct ProcessorFixture : ::testing::Test {
    tarvell::general::CItemIdGenerator generator;
    CRecordingClient client;
    CUrlProcessor processor;

    void SetUp() override
    {
        processor.SetItemIdGenerator(&generator);
        processor.SetCallback(&client);
    }

    // Registers a pair; the processor owns both from then on.
    CFakeRecognizer* Add(const std::wstring& accept, std::uint64_t* id = nullptr)
    {
        auto* recognizer = new CFakeRecognizer;
        const std::uint64_t got = processor.AddRecognizer(new CFakeClassifier(accept), recognizer);
        EXPECT_NE(got, 0u);
        if (id != nullptr)
            *id = got;
        return recognizer;
    }

    // Any index below the count that cannot be read fails the test.
    std::vector<TMediaFile> Files(std::uint64_t itemId)
    {
        std::vector<TMediaFile> out;
        for (int i = 0; i < processor.GetFileCount(itemId); ++i) {
            TMediaFile f;
            EXPECT_TRUE(processor.GetFile(itemId, i, f));
            out.push_back(f);
        }
        return out;
    }
};

} // namespace

TEST_F(ProcessorFixture, OneAddressGivesMappedItemFilesAndEvents)
{
    std::uint64_t rid = 0;
    CFakeRecognizer* rec = Add(L"site", &rid);
    // The first pair takes id 1 from the generator, so item ids for this Process start at 2.
    EXPECT_EQ(rid, 1u);
    rec->ScriptOneItem(L"T", {L"http://f/1", L"http://f/2"});
    // Set after the pair was registered, language and proxy still reach the recognizer, as its
    // request headers and proxySeen show below.
    processor.SetAcceptLanguage(L"de;q=0.8");
    tarvell::web::TNetProxy proxy;
    proxy.host = "127.0.0.1";
    proxy.port = 3128;
    processor.SetProxy(proxy);

    TResult r = 1;
    EXPECT_EQ(processor.Process(r, L"http://site/v"), 0u);
    EXPECT_EQ(r, 0u);
    EXPECT_FALSE(processor.IsBusy());
    // The recognizer receives the classifier's normalized form, not the raw address.
    ASSERT_EQ(rec->recognized, std::vector<std::wstring>{L"norm:http://site/v"});
    EXPECT_EQ(rec->proxySeen.host, "127.0.0.1");
    EXPECT_EQ(rec->proxySeen.port, 3128);
    std::wstring lang;
    EXPECT_EQ(rec->requestHeaders.GetValue(L"Accept-Language", lang), 0u);
    EXPECT_EQ(lang, L"de;q=0.8");

    // The recognizer's item 1 becomes processor item 2 (id 1 went to the pair).
    const std::vector<std::string> expected = {
        "RecognizeBegin 0 1", "ItemBegin 0 1 0 1", "ItemBegin 0 2 0 1", "ItemEnd 0 2 0 1",
        "ItemEnd 0 1 0 1", "RecognizeEnd 0 1",
    };
    // The pair's id 1 brackets the recognizer's events, which come through with item id 2; mode 1
    // is passed on in every line.
    EXPECT_EQ(client.events, expected);

    ASSERT_EQ(processor.GetItemCount(), 1);
    TMediaItem item;
    ASSERT_TRUE(processor.GetItem(0, item));
    EXPECT_EQ(item.itemId, 2u);
    // providerId records which pair produced the item.
    EXPECT_EQ(item.parentItemId, 0u);
    EXPECT_EQ(item.providerId, rid);
    EXPECT_EQ(item.title, L"T");
    EXPECT_TRUE(processor.GetItemById(2, item));
    // Id 1 belongs to the pair, not to an item.
    EXPECT_FALSE(processor.GetItemById(1, item));

    const auto files = Files(2);
    ASSERT_EQ(files.size(), 2u);
    // File ids are numbered from 1 within an item, in arrival order.
    EXPECT_EQ(files[0].fileId, 1u);
    EXPECT_EQ(files[1].fileId, 2u);
    EXPECT_EQ(files[1].url, L"http://f/2");

    std::wstring cookies;
    EXPECT_EQ(processor.GetRecognizerCookies(rid, cookies), 0);
    EXPECT_EQ(cookies, L"a=1\r\n");
    // An unknown recognizer id gives the non-zero code 318.
    EXPECT_EQ(processor.GetRecognizerCookies(99, cookies), 318);

    // A second Process starts from nothing.
    rec->files.clear();
    EXPECT_EQ(processor.Process(r, L"http://site/v"), 0u);
    EXPECT_EQ(processor.GetItemCount(), 1);
    ASSERT_TRUE(processor.GetItem(0, item));
    // The generator is not reset, so the new item takes id 3, and id 2 no longer has files.
    EXPECT_EQ(item.itemId, 3u);
    EXPECT_EQ(processor.GetFileCount(2), 0);
}

TEST_F(ProcessorFixture, FilesMergeByAddressIgnoringCase)
{
    CFakeRecognizer* rec = Add(L"site");
    rec->ScriptOneItem(L"T", {L"http://f/A", L"http://f/b", L"http://F/a", L""});
    rec->files[0].second.size = 10;
    rec->files[2].second.size = 30;
    // The fake's fileId 77 is not kept: the merged entry keeps the first id, 1, and takes the
    // later file's url and size.
    rec->files[2].second.fileId = 77;
    // Reported again at the end: the same files merge into the same list.
    TResult r = 0;
    processor.Process(r, L"site");
    const auto files = Files(2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].fileId, 1u);
    EXPECT_EQ(files[0].url, L"http://F/a"); // the later file's data, the first one's id
    EXPECT_EQ(files[0].size, 30);
    EXPECT_EQ(files[1].fileId, 2u);
    EXPECT_EQ(files[1].url, L"http://f/b");
}

TEST_F(ProcessorFixture, IdsOfTwoRecognizersNeverCollideAndParentsGetPlaceholders)
{
    std::uint64_t id1 = 0, id2 = 0;
    CFakeRecognizer* a = Add(L"site", &id1);
    CFakeRecognizer* b = Add(L"site", &id2);
    a->ScriptOneItem(L"A", {L"http://a/1"});
    // b reports item 1 under parent 5 before it ever reports item 5.
    TMediaItem child;
    child.itemId = 1;
    child.parentItemId = 5;
    child.title = L"child";
    child.sourceUrl = L"c";
    TMediaItem parent;
    parent.itemId = 5;
    parent.title = L"parent";
    parent.sourceUrl = L"p";
    b->items = {child, parent};
    // Child 1 names parent 5 before 5 is ever reported, so the processor has to give 5 an id at
    // that moment.
    b->script = {Ev(TFakeEvent::ItemBegin, 1, 5), Ev(TFakeEvent::ItemEnd, 1, 5),
                 Ev(TFakeEvent::ItemBegin, 5, 0), Ev(TFakeEvent::ItemEnd, 5, 0)};

    TResult r = 0;
    processor.Process(r, L"site");
    // ids: pairs 1, 2; a's item 3; b's placeholder 4, child 5.
    ASSERT_EQ(processor.GetItemCount(), 3);
    TMediaItem item;
    ASSERT_TRUE(processor.GetItemById(3, item));
    EXPECT_EQ(item.providerId, id1);
    EXPECT_EQ(item.title, L"A");
    ASSERT_TRUE(processor.GetItemById(4, item));
    EXPECT_EQ(item.providerId, id2);
    EXPECT_EQ(item.title, L"parent"); // the later report of 5 maps to its placeholder
    EXPECT_EQ(item.parentItemId, 0u);
    ASSERT_TRUE(processor.GetItemById(5, item));
    EXPECT_EQ(item.title, L"child");
    EXPECT_EQ(item.parentItemId, 4u);
    // The child's begin event carries the placeholder id 4 as its parent.
    EXPECT_NE(std::find(client.events.begin(), client.events.end(), "ItemBegin 0 5 4 1"), client.events.end());
}

TEST_F(ProcessorFixture, FirstFailureKeptUnlessFilesArrived)
{
    // Two pairs accept every address, and first and second are their Recognize results. A failure
    // from the first pair is kept over a later one unless the second pair delivered files, in
    // which case Process returns 0.
    struct Case {
        TResult first, second;
        bool secondHasFiles;
        TResult expected;
    } cases[] = {
        {MakeResult(15000, 12002), MakeResult(15001, 5), false, MakeResult(15000, 12002)},
        {0, MakeResult(15001, 5), false, MakeResult(15001, 5)},
        {MakeResult(15000, 12002), 0, true, 0},
        {MakeResult(15000, 12002), MakeResult(15001, 5), true, 0}, // files arrived before the failure
    };
    for (const auto& c : cases) {
        // A new generator and processor for each case, so ids and results do not carry over.
        tarvell::general::CItemIdGenerator gen;
        CUrlProcessor p;
        p.SetItemIdGenerator(&gen);
        auto* a = new CFakeRecognizer;
        auto* b = new CFakeRecognizer;
        ASSERT_NE(p.AddRecognizer(new CFakeClassifier(L"x"), a), 0u);
        ASSERT_NE(p.AddRecognizer(new CFakeClassifier(L"x"), b), 0u);
        a->recognizeResult = c.first;
        b->recognizeResult = c.second;
        b->ScriptOneItem(L"B", c.secondHasFiles ? std::vector<std::wstring>{L"u"} : std::vector<std::wstring>{});
        TResult r = 0;
        EXPECT_EQ(p.Process(r, L"x"), c.expected);
        EXPECT_EQ(b->recognized.size(), 1u); // an accepted address still reaches later pairs
    }
}

TEST_F(ProcessorFixture, RefusalsWhileProcessing)
{
    CFakeRecognizer* rec = Add(L"site");
    rec->ScriptOneItem(L"T", {L"u"});
    std::uint64_t addedInside = 99;
    TResult nested = 0;
    CRecordingClient other;
    // Refused objects stay the caller's.
    auto refusedClassifier = std::make_unique<CFakeClassifier>(L"z");
    auto refusedRecognizer = std::make_unique<CFakeRecognizer>();
    // onBegin runs inside the outer Process while the processor is busy, so all three calls meet
    // the busy state.
    client.onBegin = [&] {
        addedInside = processor.AddRecognizer(refusedClassifier.get(), refusedRecognizer.get());
        processor.Process(nested, L"site");
        processor.SetCallback(&other); // ignored while processing
    };
    TResult r = 0;
    EXPECT_EQ(processor.Process(r, L"site"), 0u);
    // AddRecognizer returns 0 while busy and takes no ownership, so the unique_ptrs still free
    // both objects.
    EXPECT_EQ(addedInside, 0u);
    // The nested Process is refused with MakeResult(0, 170) and runs no recognizer.
    EXPECT_EQ(nested, MakeResult(0, 170));
    EXPECT_TRUE(other.events.empty());
    EXPECT_EQ(rec->recognized.size(), 1u);
    EXPECT_EQ(processor.GetItemCount(), 1);

    // Without an item id generator AddRecognizer refuses, as it does for a null classifier, and
    // the test deletes the refused objects itself.
    CUrlProcessor noGenerator;
    auto* c = new CFakeClassifier(L"a");
    auto* rr = new CFakeRecognizer;
    EXPECT_EQ(noGenerator.AddRecognizer(c, rr), 0u);
    EXPECT_EQ(noGenerator.AddRecognizer(nullptr, rr), 0u);
    delete c;
    delete rr;
}

TEST_F(ProcessorFixture, StopInsideRecognizeDropsLaterEvents)
{
    CFakeRecognizer* rec = Add(L"site");
    rec->ScriptOneItem(L"T", {L"u"});
    // The Stop action sits after the first ItemBegin, so the matching ItemEnd is not passed on,
    // though RecognizeEnd still is; the processor forwards the stop to the recognizer once.
    rec->script.insert(rec->script.begin() + 1, Act([&] { processor.Stop(); }));
    TResult r = 0;
    processor.Process(r, L"site");
    EXPECT_EQ(rec->stopCalls, 1);
    const std::vector<std::string> expected = {
        "RecognizeBegin 0 1", "ItemBegin 0 1 0 1", "ItemBegin 0 2 0 1", "RecognizeEnd 0 1",
    };
    EXPECT_EQ(client.events, expected);
    // Files of the stopped item are not kept.
    EXPECT_EQ(processor.GetFileCount(2), 0);
    EXPECT_FALSE(processor.IsBusy());
}

TEST_F(ProcessorFixture, RecognizeFurtherQueuesAnotherCycle)
{
    std::vector<std::wstring> seen;
    auto* rec = new CFakeRecognizer;
    ASSERT_NE(processor.AddRecognizer(new CFakeClassifier(L"site", &seen), rec), 0u);
    TMediaItem item;
    item.itemId = 1;
    // recognizeFurther makes the processor offer the item's sourceUrl in another cycle.
    item.sourceUrl = L"site/next";
    item.recognizeFurther = true;
    rec->items = {item};
    TResult r = 0;
    processor.Process(r, L"site/first");
    // Cycle 1 offers "site/first", cycle 2 "site/next"; asking again for an
    // address of the running cycle queues nothing.
    const std::vector<std::wstring> expected = {L"site/first", L"site/next"};
    EXPECT_EQ(seen, expected);
}

TEST_F(ProcessorFixture, RejectedAddressWithoutRedirectIsNoFailure)
{
    tarvell::test::CTestServer server;
    ASSERT_TRUE(server.Start());
    server.SetRoute("/page", tarvell::test::TTestRoute::Text("hi"));
    // The only classifier rejects, so the processor sends one header-only request to the address.
    // A 200 answer ends Process with 0 and no items.
    CFakeRecognizer* rec = Add(L"never-matches");
    const std::wstring url = server.GetBaseUrlW() + L"/page";
    TResult r = 1;
    EXPECT_EQ(processor.Process(r, url), 0u);
    EXPECT_EQ(server.GetHits("/page"), 1u); // the header-only request, answered 200
    EXPECT_TRUE(rec->recognized.empty());
    EXPECT_EQ(processor.GetItemCount(), 0);

    // Accepted at once: no redirect request.
    server.ClearRequests();
    CFakeRecognizer* yes = Add(L"/page");
    EXPECT_EQ(processor.Process(r, url), 0u);
    EXPECT_EQ(yes->recognized.size(), 1u);
    EXPECT_EQ(server.GetRequestCount(), 1u); // only for the first pair, which rejects it
}

// Stop comes from another thread at any moment of Process. Each round must
// still end with one RecognizeBegin and one RecognizeEnd for the client, and
// the processor ready for the next round. 300 rounds give the stop many
// different landing points without making the test slow under TSan.
TEST_F(ProcessorFixture, StopFromAnotherThreadRace)
{
    CFakeRecognizer* rec = Add(L"site");
    rec->ScriptOneItem(L"T", {L"u1", L"u2"});
    // The latch releases both threads together, so the stop lands anywhere from before Process
    // starts to after it ends.
    for (int round = 0; round < 300; ++round) {
        client.events.clear();
        std::latch go(2);
        std::thread stopper([&] {
            go.arrive_and_wait();
            processor.Stop();
        });
        go.arrive_and_wait();
        TResult r = 1;
        processor.Process(r, L"site");
        stopper.join();
        // Process returns 0 however the stop lands.
        EXPECT_EQ(r, 0u);
        ASSERT_GE(client.events.size(), 2u);
        EXPECT_EQ(client.events.front(), "RecognizeBegin 0 1");
        EXPECT_EQ(client.events.back(), "RecognizeEnd 0 1");
        EXPECT_FALSE(processor.IsBusy());
        // Whatever arrived before the stop is whole: at most the two files.
        for (int i = 0; i < processor.GetItemCount(); ++i) {
            TMediaItem item;
            ASSERT_TRUE(processor.GetItem(i, item));
            EXPECT_LE(processor.GetFileCount(item.itemId), 2);
        }
    }
}
