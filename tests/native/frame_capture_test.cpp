// The present handler and the start and stop of a capture over a fake
// consumer.

#include "game/frame_capture.h"
#include "platform/fake/fake_frame_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dz {
namespace {

// Each Session starts with empty statistics and the source unset. `ctx` shares both pointers, so
// the handler's writes show up in `stats` and `source`.
struct Session {
    SharedFrameStats stats = std::make_shared<Guarded<FrameStats>>(FrameStats(kFrameClockHz));
    std::shared_ptr<PresentSource> source = std::make_shared<PresentSource>(kSourceNone);
    PresentHandlerContext ctx{source, stats};

    // Copies the frame times under the guard, oldest first.
    std::vector<float> frames() {
        std::vector<float> out;
        stats->with([&](FrameStats& s) {
            for (const FrameSample& f : s.samples) out.push_back(f.frame_ms);
        });
        return out;
    }
};

// Every event carries the same final field, 7. present() defaults to a copy, which the table
// counts as shown.
PresentEvent present(int64_t ts, PresentMode mode = PresentMode::Copy) { return {PresentKind::Present, mode, ts, 7}; }
PresentEvent damage(int64_t ts) { return {PresentKind::Damage, PresentMode::Copy, ts, 7}; }

TEST(PresentHandler, WhatCountsAsAFrame) {
    struct Case {
        const char* name;
        std::vector<PresentEvent> events;
        std::vector<float> frames;
        uint32_t source;
    } cases[] = {
        {"nothing seen", {}, {}, kSourceNone},
        {"copy, flip and suboptimal copy are shown",
         {present(1000), present(11000, PresentMode::Flip), present(21000, PresentMode::SuboptimalCopy), present(31000)},
         {10.0f, 10.0f, 10.0f},
         kSourcePresent},
        {"a skipped present was never shown",
         {present(1000), present(11000, PresentMode::Skip), present(21000)},
         {20.0f},
         kSourcePresent},
        {"only skips leave the source unset", {present(1000, PresentMode::Skip), present(2000, PresentMode::Skip)}, {}, kSourceNone},
        {"damage frames without presents", {damage(1000), damage(17000), damage(33000)}, {16.0f, 16.0f}, kSourceDamage},
        {"damage is ignored once a present was seen",
         {damage(1000), damage(11000), present(20000), damage(25000), present(30000), damage(35000), present(40000)},
         {10.0f, 9.0f, 10.0f, 10.0f},
         kSourcePresent},
        {"times that repeat or go back make no frame",
         {present(1000), present(1000), present(900), present(10900)},
         {10.0f},
         kSourcePresent},
    };
    // A new Session per case keeps the source and the last timestamp from carrying over. In the
    // mixed case, damage at 1000 and 11000 makes 10 ms. The present at 20000 then measures from
    // 11000 and gives 9 ms. After that, damage is ignored and presents at 30000 and 40000 give 10
    // ms each.
    for (const Case& c : cases) {
        Session s;
        for (const PresentEvent& e : c.events) count_present_event(s.ctx, e);
        EXPECT_EQ(s.frames(), c.frames) << c.name;
        // The expected times show 10,000 ticks as 10 ms. A skip at 11000 is left out, so 1000 to
        // 21000 is one 20 ms frame. The stale 900 becomes the new last time, so 10900 gives 10 ms.
        EXPECT_EQ(s.source->load(), c.source) << c.name;
    }
}

TEST(PresentHandler, PoisonedStatisticsDropThePresent) {
    Session s;
    // After poisoning, the handler still marks the source as present but adds no sample.
    // with_even_poisoned reads through the poison to check this.
    s.stats->poison_for_test();
    count_present_event(s.ctx, present(1000));
    count_present_event(s.ctx, present(2000));
    EXPECT_EQ(s.source->load(), kSourcePresent);
    s.stats->with_even_poisoned([&](FrameStats& f) { EXPECT_TRUE(f.samples.empty()); });
}

// A strip ends a frame when y + height reaches the drawable's height, as in 400 + 80 = 480 or -10
// + 490 = 480. 0 + 479 falls one line short. A zero height or a drawable with no size never ends
// one.
TEST(DamageFallback, AFrameEndsAtTheBottomEdge) {
    struct Case {
        int y, height, drawable;
        bool ends;
    } cases[] = {
        {0, 480, 480, true},    // the whole window at once
        {0, 479, 480, false},   // one line short
        {400, 80, 480, true},   // the last strip
        {470, 20, 480, true},   // past the edge
        {0, 10, 0, false},      // a drawable without a size
        {479, 0, 480, false},   // an empty rectangle
        {-10, 490, 480, true},  // starting above the top
    };
    for (const Case& c : cases) EXPECT_EQ(damage_reaches_bottom(c.y, c.height, c.drawable), c.ends) << c.y << "+" << c.height << " of " << c.drawable;
}

TEST(TraceSession, StartRecordsAndStopEndsDelivery) {
    fake::FakeFrameCaptureProvider provider;
    Session s;
    // The target is the pid and window pair. The provider keeps it, and its present() calls reach
    // the handler that start_trace_session installed.
    auto started = start_trace_session(provider, {42, 0x400001}, s.stats, s.source);
    ASSERT_TRUE(started) << started.message();
    EXPECT_EQ(provider.last_target.pid, 42u);
    EXPECT_EQ(provider.last_target.window, 0x400001u);
    provider.present(1000);
    provider.present(11000);
    EXPECT_EQ(s.frames(), std::vector<float>{10.0f});

    // stop_trace_session works on the moved-out session, clears its handler and stops the provider
    // once. Later presents no longer reach the statistics, and a second stop does not call the
    // provider again.
    TraceSession session = std::move(started.value());
    stop_trace_session(session);
    EXPECT_EQ(provider.stops, 1);
    EXPECT_FALSE(session.handler);
    provider.present(21000);
    EXPECT_EQ(s.frames(), std::vector<float>{10.0f});

    stop_trace_session(session);  // a second stop does nothing
    EXPECT_EQ(provider.stops, 1);
}

TEST(TraceSession, StartFailureIsReturned) {
    fake::FakeFrameCaptureProvider provider;
    provider.fail_with = "present_select:3";
    Session s;
    // The provider's failure text comes back unchanged as the result's message, and the provider
    // is left stopped.
    auto started = start_trace_session(provider, {42, 0x400001}, s.stats, s.source);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.message(), "present_select:3");
    EXPECT_FALSE(provider.running());
}

}  // namespace
}  // namespace dz
