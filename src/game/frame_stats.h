#pragma once
// The frame statistics of one game: the present times the capture hands in
// become the frame rate of the last second, the mean frame time, the 1 % and
// 0.1 % lows and the stutters of the last 60 s.
//
// Times are ticks of one clock with a given frequency. On Linux the capture
// gives X Present `ust` values, microseconds of the monotonic clock, so the
// frequency is kFrameClockHz and the capture's `qpc_now` reads the same clock.
// Every operation runs under the lock its owner keeps.

#include "platform/frame_capture.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace dz {

// Ticks per second of the present clock (microseconds).
inline constexpr double kFrameClockHz = 1'000'000.0;

struct FrameSample {
    int64_t ts = 0;         // tick of the present that ended the frame
    float frame_ms = 0;     // interval to the previous present
    bool stutter = false;
};

// Frame times in 0.25 ms buckets; bucket 1023 holds 255.75 ms and up.
struct FrameHistogram {
    static constexpr int kBuckets = 1024;
    std::array<uint32_t, kBuckets> buckets{};
    uint64_t total = 0;
};

struct StatsSnapshot {
    float fps = 0;
    float frame_ms = 0;
    float low1 = 0;
    float low01 = 0;
    uint32_t stutters = 0;
    uint32_t frames = 0;  // samples in the last second
};

struct FrameStats {
    explicit FrameStats(double frequency) : frequency(frequency < 1.0 || !(frequency == frequency) ? 1.0 : frequency) {}

    std::optional<int64_t> last_present;
    std::deque<FrameSample> samples;  // oldest first
    FrameHistogram histogram;
    double frequency;                 // ticks per second, at least 1
    uint32_t stutters = 0;
};

// The bucket a frame time falls in.
int histogram_bucket(float frame_ms);
void histogram_add(FrameHistogram& h, float frame_ms);
// The upper edge of the bucket where the running count reaches p of the
// total; none for an empty histogram.
std::optional<float> histogram_percentile(const FrameHistogram& h, double p);

// Adds the frame that ends at `ts` when the clock advanced since the last
// present; the first present and repeated or reversed times only move the
// last present.
void record_present(FrameStats& s, int64_t ts);
// Drops frames more than 60 s older than `now`.
void evict_old_frames(FrameStats& s, int64_t now);
// Evicts, then sums up. A `now` of 0 (the clock could not be read) gives the
// all-zero snapshot.
StatsSnapshot snapshot_frame_stats(FrameStats& s, int64_t now);

}  // namespace dz
