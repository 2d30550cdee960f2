// Frame statistics over crafted present series, at the microsecond clock of
// the X Present capture and at a 10 MHz counter.

#include "game/frame_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dz {
namespace {

// The clock rates used below: 1 MHz, matching microsecond timestamps, and a 10 MHz counter.
constexpr double kUs = 1'000'000.0;
constexpr double k10MHz = 10'000'000.0;

// Presents at `start`, then one after each interval (in ticks).
FrameStats presents(double freq, int64_t start, const std::vector<int64_t>& intervals) {
    FrameStats s(freq);
    int64_t t = start;
    record_present(s, t);
    // `t` accumulates, so n intervals give n + 1 presents and n frame samples.
    for (int64_t d : intervals) record_present(s, t += d);
    return s;
}

std::vector<int64_t> repeat(int n, int64_t d) { return std::vector<int64_t>(n, d); }

// Concatenates two interval lists. The left one is taken by value and extended.
std::vector<int64_t> operator+(std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Buckets are 0.25 ms wide: 10 / 0.25 = 40, and 16.667 / 0.25 = 66.67 falls to 66. 255.75 ms
// reaches the last bucket, 1023. Negative values, negative infinity and NaN go to 0; anything at
// or past 255.75 ms goes to 1023.
TEST(FrameHistogram, BucketEdges) {
    struct Case {
        float ms;
        int bucket;
    } cases[] = {
        {0.0f, 0},       {-3.0f, 0},        {std::nanf(""), 0}, {0.2499f, 0},
        {0.25f, 1},      {16.667f, 66},     {10.0f, 40},        {255.7f, 1022},
        {255.75f, 1023}, {1.0e9f, 1023},    {std::numeric_limits<float>::infinity(), 1023},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(histogram_bucket(c.ms), c.bucket) << c.ms;
}

// A percentile returns the upper edge of the bucket holding the ranked frame. 16.7 ms sits in
// bucket 66, so the result is 67 × 0.25 = 16.75. The last bucket answers 256.0 whatever the frame
// time was, and an empty histogram answers nullopt.
TEST(FrameHistogram, Percentiles) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, int>> frames;  // frame time, how many
        double p;
        std::optional<float> want;
    } cases[] = {
        {"empty", {}, 0.5, std::nullopt},
        {"one bucket, median", {{16.7f, 1000}}, 0.5, 16.75f},
        {"one bucket, 99th", {{16.7f, 1000}}, 0.99, 16.75f},
        {"one bucket, 99.9th", {{16.7f, 1000}}, 0.999, 16.75f},
        {"99th stays in the bulk", {{10.0f, 990}, {50.0f, 10}}, 0.99, 10.25f},
        {"99.9th reaches the tail", {{10.0f, 990}, {50.0f, 10}}, 0.999, 50.25f},
        {"target rounds up", {{10.0f, 1}, {20.0f, 1}}, 0.51, 20.25f},
        {"share 0 takes the first frame", {{30.0f, 1}, {40.0f, 1}}, 0.0, 30.25f},
        {"last bucket", {{400.0f, 3}}, 0.5, 256.0f},
    };
    // The rank rounds up. With 990 frames of 10 ms and 10 of 50 ms, the 99th percentile is frame
    // 990, still in the bulk (10.25). The 99.9th is frame 999 (50.25). For two frames at share
    // 0.51, 1.02 becomes the 2nd frame.
    for (const Case& c : cases) {
        FrameHistogram h;
        for (auto [ms, n] : c.frames)
            for (int i = 0; i < n; ++i) histogram_add(h, ms);
        EXPECT_EQ(histogram_percentile(h, c.p), c.want) << c.name;
    }
}

// 16,667 ticks at 1 MHz and 166,670 ticks at 10 MHz both give 16.667 ms. A signed jump from the
// top of the range to the bottom counts as going back, so it makes no frame. The full-range gap of
// 2^64 - 1 ticks is measured without overflow, then divided by 1000 ticks per ms.
TEST(FrameStats, RecordingMakesSamples) {
    struct Case {
        const char* name;
        double freq;
        std::vector<int64_t> ts;
        std::vector<float> frame_ms;  // the samples made, oldest first
        int64_t last;
    } cases[] = {
        {"first present makes no frame", kUs, {5000}, {}, 5000},
        {"16,667 us at 1 MHz", kUs, {1000, 17667}, {16.667f}, 17667},
        {"166,670 ticks at 10 MHz", k10MHz, {1000, 167670}, {16.667f}, 167670},
        {"a repeated time makes no frame", kUs, {1000, 11000, 11000, 21000}, {10.0f, 10.0f}, 21000},
        {"a time going back makes no frame but moves the last present", kUs, {1000, 11000, 6000, 26000},
         {10.0f, 20.0f}, 26000},
        {"a clock that wrapped past the top of the range", kUs,
         {std::numeric_limits<int64_t>::max() - 5, std::numeric_limits<int64_t>::min() + 5}, {}, std::numeric_limits<int64_t>::min() + 5},
        {"a gap across the whole range", kUs, {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
         {static_cast<float>(18446744073709551615.0 / 1000.0)}, std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        FrameStats s(c.freq);
        for (int64_t t : c.ts) record_present(s, t);
        std::vector<float> got;
        for (const FrameSample& f : s.samples) got.push_back(f.frame_ms);
        EXPECT_EQ(got, c.frame_ms) << c.name;
        EXPECT_EQ(s.last_present, c.last) << c.name;
        // The histogram's total must track the number of stored samples in every case.
        EXPECT_EQ(s.histogram.total, s.samples.size()) << c.name;
    }
}

TEST(FrameStats, FrequencyIsAtLeastOne) {
    // Any frequency below 1, including NaN and 0.5, becomes 1.
    for (double f : {0.0, -5.0, 0.5, std::nan("")}) EXPECT_EQ(FrameStats(f).frequency, 1.0) << f;
    EXPECT_EQ(FrameStats(kUs).frequency, kUs);
}

// The boundaries bracket the rule. No stutter is marked before the 31st frame. A frame must exceed
// 20 ms and also lie between 25.6 and 25.7 ms over a 10.25 ms median, about 2.5 times that bucket
// edge. Over a 5.25 ms median, 20.01 ms passes because only the 20 ms floor applies.
TEST(FrameStats, Stutters) {
    struct Case {
        const char* name;
        double freq;
        std::vector<int64_t> intervals;
        bool last_is_stutter;
    } cases[] = {
        {"first 30 frames never stutter", kUs, repeat(29, 10'000) + repeat(1, 200'000), false},
        {"31st frame can", kUs, repeat(30, 10'000) + repeat(1, 200'000), true},
        {"25.6 ms over a 10.25 ms median is not", kUs, repeat(30, 10'000) + repeat(1, 25'600), false},
        {"25.7 ms over a 10.25 ms median is", kUs, repeat(30, 10'000) + repeat(1, 25'700), true},
        {"25.7 ms at 10 MHz", k10MHz, repeat(30, 100'000) + repeat(1, 257'000), true},
        {"20.0 ms is never one", kUs, repeat(40, 5'000) + repeat(1, 20'000), false},
        {"20.01 ms over a 5.25 ms median is", kUs, repeat(40, 5'000) + repeat(1, 20'010), true},
        {"20.01 ms over a 10.25 ms median is not", kUs, repeat(40, 10'000) + repeat(1, 20'010), false},
    };
    for (const Case& c : cases) {
        FrameStats s = presents(c.freq, 1'000'000, c.intervals);
        ASSERT_FALSE(s.samples.empty()) << c.name;
        EXPECT_EQ(s.samples.back().stutter, c.last_is_stutter) << c.name;
        EXPECT_EQ(s.stutters, c.last_is_stutter ? 1u : 0u) << c.name;
    }
}

// In each case frame_ms is 1000 / fps, and the lows are 1000 over the 99th and 99.9th percentile
// bucket edges. In the hitch case, 100 + 1 + 69 = 170 stored frames rank the 99th at 169, still
// 10.25 ms. The 99.9th ranks at 170, the 300 ms hitch clamped to 256 ms.
TEST(FrameStats, Snapshots) {
    const int64_t t0 = 500'000'000;  // 500 s into the clock
    struct Case {
        const char* name;
        double freq;
        std::vector<int64_t> intervals;
        int64_t now_after_last;  // ticks after the last present
        StatsSnapshot want;
    } cases[] = {
        {"no presents", kUs, {}, 0, {}},
        {"one frame in the last second", kUs, {16'667}, 500'000, {1.0f, 1000.0f, 1000.0f / 16.75f, 1000.0f / 16.75f, 0, 1}},
        {"100 Hz", kUs, repeat(200, 10'000), 0, {100.0f, 10.0f, 1000.0f / 10.25f, 1000.0f / 10.25f, 0, 101}},
        {"100 Hz at 10 MHz", k10MHz, repeat(200, 100'000), 0, {100.0f, 10.0f, 1000.0f / 10.25f, 1000.0f / 10.25f, 0, 101}},
        {"the frames all older than one second", kUs, repeat(10, 10'000), 1'000'001, {}},
        {"one 300 ms hitch among 10 ms frames", kUs, repeat(100, 10'000) + repeat(1, 300'000) + repeat(69, 10'000), 0,
         {71.0f, 1000.0f / 71.0f, 1000.0f / 10.25f, 1000.0f / 256.0f, 1, 72}},
    };
    for (const Case& c : cases) {
        FrameStats s = presents(c.freq, t0, c.intervals);
        // `now` is given relative to the last present. An empty `want` means every field is zero.
        StatsSnapshot got = snapshot_frame_stats(s, *s.last_present + c.now_after_last);
        EXPECT_FLOAT_EQ(got.fps, c.want.fps) << c.name;
        EXPECT_FLOAT_EQ(got.frame_ms, c.want.frame_ms) << c.name;
        EXPECT_FLOAT_EQ(got.low1, c.want.low1) << c.name;
        EXPECT_FLOAT_EQ(got.low01, c.want.low01) << c.name;
        EXPECT_EQ(got.stutters, c.want.stutters) << c.name;
        EXPECT_EQ(got.frames, c.want.frames) << c.name;
    }
}

// 61 frames exactly 1/60 s apart, the oldest exactly one second before now:
// the cut-off is inclusive, so all count and the rate is 60; a frame one
// tick older does not count.
TEST(FrameStats, LastSecondIsInclusive) {
    // `second` is one second in ticks. The two early presents put a frame ending one tick before
    // the cut-off, which must not count. llround spreads 60 intervals over exactly one second, so
    // 61 presents fall inside it.
    for (double freq : {kUs, k10MHz}) {
        FrameStats s(freq);
        const int64_t now = 7'000'000'000;
        const int64_t second = static_cast<int64_t>(freq);
        record_present(s, now - second - 1001);
        record_present(s, now - second - 1);
        for (int i = 0; i <= 60; ++i) record_present(s, now - second + std::llround(i * freq / 60.0));
        StatsSnapshot snap = snapshot_frame_stats(s, now);
        EXPECT_EQ(snap.frames, 61u) << freq;
        EXPECT_FLOAT_EQ(snap.fps, 60.0f) << freq;
        EXPECT_FLOAT_EQ(snap.frame_ms, 1000.0f / 60.0f) << freq;
    }
}

// A clock read that failed gives 0: every stored frame would be "recent".
TEST(FrameStats, SnapshotAtZeroIsAllZero) {
    // 100 intervals give 100 samples, so the size check below shows that nothing was dropped.
    FrameStats s = presents(kUs, 1'000, repeat(100, 10'000));
    StatsSnapshot snap = snapshot_frame_stats(s, 0);
    EXPECT_EQ(snap.fps, 0.0f);
    EXPECT_EQ(snap.frame_ms, 0.0f);
    EXPECT_EQ(snap.low1, 0.0f);
    EXPECT_EQ(snap.low01, 0.0f);
    EXPECT_EQ(snap.stutters, 0u);
    EXPECT_EQ(snap.frames, 0u);
    EXPECT_EQ(s.samples.size(), 100u);  // nothing evicted by a bad clock
}

TEST(FrameStats, WindowIsSixtySeconds) {
    // 30 slow frames with stutters, then a pause over a minute, then fast frames.
    FrameStats s = presents(kUs, 1'000'000, repeat(40, 10'000) + repeat(3, 100'000));
    // Each of the three 100 ms frames after forty 10 ms frames is a stutter.
    ASSERT_EQ(s.stutters, 3u);
    const int64_t resume = *s.last_present + 61'000'000;
    record_present(s, resume);  // a 61 s frame: ends the pause, evicts the old ones
    for (int i = 1; i <= 200; ++i) record_present(s, resume + i * 5'000);
    // 201 samples remain: the 61 s frame and 200 frames of 5 ms. The 99th percentile falls in the
    // 5 ms bucket (5.25). The 99.9th, rank 201, is the 61 s frame clamped to 256 ms.
    StatsSnapshot snap = snapshot_frame_stats(s, *s.last_present);
    EXPECT_EQ(s.samples.size(), 201u);
    EXPECT_EQ(s.histogram.total, 201u);
    EXPECT_EQ(snap.stutters, 1u);  // the 61 s frame itself; the three before the pause are gone
    EXPECT_FLOAT_EQ(snap.low1, 1000.0f / 5.25f);
    EXPECT_FLOAT_EQ(snap.low01, 1000.0f / 256.0f);  // the 61 s frame itself is in the window

    // A snapshot 60 s after the last frame keeps it; one tick later it is gone.
    const int64_t last = *s.last_present;
    snapshot_frame_stats(s, last + 60'000'000);
    EXPECT_EQ(s.samples.size(), 1u);
    snapshot_frame_stats(s, last + 60'000'001);
    EXPECT_TRUE(s.samples.empty());
    EXPECT_EQ(s.histogram.total, 0u);
    // Eviction must also empty every bucket, not only reset the total.
    uint64_t sum = 0;
    for (uint32_t b : s.histogram.buckets) sum += b;
    EXPECT_EQ(sum, 0u);
}

TEST(FrameStats, ClockReadsTheMonotonicMicroseconds) {
    // The test expects two successive reads to be positive and not to go back.
    int64_t a = qpc_now();
    int64_t b = qpc_now();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

}  // namespace
}  // namespace dz
