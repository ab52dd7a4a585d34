#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "localisation/culture/culture_advise_sink_holder.h"

namespace {

using tarvell::i18n::CCultureAdviseSink;
using tarvell::i18n::CCultureAdviseSinkHolder;

struct CRecordingSink : CCultureAdviseSink {
    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override
    {
        calls.push_back({lcid, value});
        if (onCall)
            onCall();
    }
    std::vector<std::pair<std::uint32_t, std::int32_t>> calls;
    std::function<void()> onCall;
};

TEST(CultureAdviseSinkHolder, AdviseAndUnadvise)
{
    CCultureAdviseSinkHolder holder;
    CRecordingSink a;
    EXPECT_EQ(holder.Advise(nullptr), 87u);
    EXPECT_EQ(holder.Advise(&a), 0u);
    EXPECT_EQ(holder.Advise(&a), 0u);
    EXPECT_EQ(holder.GetSinkCount(), 1u);
    CRecordingSink stranger;
    EXPECT_EQ(holder.Unadvise(&stranger), 0u);
    EXPECT_EQ(holder.Unadvise(nullptr), 0u);
    holder.NotifyAll(1031, 0);
    EXPECT_EQ(a.calls.size(), 1u) << "advised twice, told once";
    EXPECT_EQ(holder.Unadvise(&a), 0u);
    holder.NotifyAll(1053, 0);
    EXPECT_EQ(a.calls.size(), 1u);

    CCultureAdviseSinkHolder empty;
    empty.NotifyAll(1033, 0);   // nothing to call
}

// A language change as the application passes it on: every window once, the
// LCID and value unchanged; a window opened by another window's handler
// hears of the change in the same pass; a window may leave from its own call.
TEST(CultureAdviseSinkHolder, NotifyAllTellsEachOnceWithChangesDuringThePass)
{
    CCultureAdviseSinkHolder holder;
    CRecordingSink first, second, third, late;
    first.onCall = [&] { holder.Advise(&late); };
    second.onCall = [&] { EXPECT_EQ(holder.Unadvise(&second), 0u); };
    for (CRecordingSink* s : {&first, &second, &third})
        holder.Advise(s);

    holder.NotifyAll(1049, 7);
    for (CRecordingSink* s : {&first, &second, &third, &late}) {
        ASSERT_EQ(s->calls.size(), 1u);
        EXPECT_EQ(s->calls[0], (std::pair<std::uint32_t, std::int32_t>{1049, 7}));
    }
    EXPECT_EQ(holder.GetSinkCount(), 3u) << "second left from inside its own call";

    first.onCall = nullptr;
    holder.NotifyAll(1033, 0);
    EXPECT_EQ(first.calls.size(), 2u);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(late.calls.size(), 2u);
}

// A window unadvised by an earlier window's handler, before its turn, is not
// told (it may be destroyed right after).
TEST(CultureAdviseSinkHolder, SinkRemovedBeforeItsTurnIsNotTold)
{
    CCultureAdviseSinkHolder holder;
    CRecordingSink sinks[2];
    // Map order is by address: make the lower address remove the higher.
    CRecordingSink* low = &sinks[0];
    CRecordingSink* high = &sinks[1];
    low->onCall = [&] { holder.Unadvise(high); };
    holder.Advise(high);
    holder.Advise(low);
    holder.NotifyAll(1036, 0);
    EXPECT_EQ(low->calls.size(), 1u);
    EXPECT_TRUE(high->calls.empty());
}

} // namespace
