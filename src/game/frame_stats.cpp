/*
 * Keeps rolling frame-time statistics. Each present timestamp, in ticks at s.frequency per second,
 * becomes a frame time fed into a histogram of 0.25 ms buckets and a sample queue. Samples older
 * than the 60-second window leave both structures together. Snapshots take FPS from the last
 * second's samples and the lows from the window's percentiles.
 */
#include "game/frame_stats.h"

#include <cmath>
#include <limits>

namespace dz {

namespace {

constexpr float kBucketMs = 0.25f;
constexpr double kWindowSeconds = 60.0;
constexpr uint64_t kStutterMinFrames = 30;
constexpr float kStutterFloorMs = 20.0f;
constexpr float kStutterFactor = 2.5f;

// A tick count from a float: NaN gives 0, values beyond the range saturate.
int64_t to_ticks(double v) {
    if (std::isnan(v)) return 0;
    // Both limits are compared on the double side before the cast, which would be undefined
    // outside the int64 range.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int64_t minus(int64_t a, int64_t b) {
    int64_t r;
    // On overflow the result saturates toward the side the true difference lies: subtracting a
    // positive b goes to min.
    if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
}

}  // namespace

int histogram_bucket(float frame_ms) {
    float q = frame_ms * 4.0f;
    // A 16.7 ms frame gives q = 66.8 and bucket 66, which covers 16.5 to 16.75 ms.
    if (!(q > 0.0f)) return 0;  // negative, zero and NaN
    if (q >= static_cast<float>(FrameHistogram::kBuckets - 1)) return FrameHistogram::kBuckets - 1;
    return static_cast<int>(q);
}

void histogram_add(FrameHistogram& h, float frame_ms) {
    ++h.buckets[histogram_bucket(frame_ms)];
    ++h.total;
}

std::optional<float> histogram_percentile(const FrameHistogram& h, double p) {
    if (h.total == 0) return std::nullopt;
    // The rank is ceil(total times p), at least 1; with 200 frames, p = 0.99 asks for the 198th,
    // answered by that bucket's upper edge.
    double t = std::ceil(static_cast<double>(h.total) * p);
    uint64_t target = t >= 1.0 ? static_cast<uint64_t>(t) : 1;
    uint64_t sum = 0;
    for (int k = 0; k < FrameHistogram::kBuckets; ++k) {
        sum += h.buckets[k];
        if (sum >= target) return static_cast<float>(k + 1) * kBucketMs;
    }
    return 256.0f;
}

void record_present(FrameStats& s, int64_t ts) {
    std::optional<int64_t> prev = s.last_present;
    s.last_present = ts;
    // The first present, and any timestamp not later than the last, only move last_present and add
    // no frame.
    if (!prev || ts <= *prev) return;
    // The difference of two int64 can overflow; as unsigned it cannot.
    double ticks = static_cast<double>(static_cast<uint64_t>(ts) - static_cast<uint64_t>(*prev));
    double ms = ticks * 1000.0 / s.frequency;
    float frame_ms = static_cast<float>(ms);

    bool stutter = false;
    // With at least 30 frames in the window, a frame over 20 ms is a stutter if it exceeds 2.5
    // times the median, which is taken before this frame is added; for a 10 ms median, 26 ms
    // counts.
    if (s.histogram.total >= kStutterMinFrames && frame_ms > kStutterFloorMs) {
        std::optional<float> median = histogram_percentile(s.histogram, 0.5);
        stutter = median && frame_ms > kStutterFactor * *median;
    }
    histogram_add(s.histogram, frame_ms);
    s.samples.push_back(FrameSample{ts, frame_ms, stutter});
    if (stutter) ++s.stutters;
    evict_old_frames(s, ts);
}

void evict_old_frames(FrameStats& s, int64_t now) {
    int64_t cutoff = minus(now, to_ticks(s.frequency * kWindowSeconds));
    while (!s.samples.empty() && s.samples.front().ts < cutoff) {
        const FrameSample& old = s.samples.front();
        uint32_t& bucket = s.histogram.buckets[histogram_bucket(old.frame_ms)];
        if (bucket > 0) {
            --bucket;
            --s.histogram.total;
        }
        if (old.stutter && s.stutters > 0) --s.stutters;
        s.samples.pop_front();
    }
}

StatsSnapshot snapshot_frame_stats(FrameStats& s, int64_t now) {
    // A failed clock read: the cut-off would fall below every sample and the
    // whole window would count as the last second.
    if (now == 0) return StatsSnapshot{};
    evict_old_frames(s, now);

    int64_t since = minus(now, to_ticks(s.frequency));
    uint32_t n = 0;
    int64_t oldest = 0;
    for (auto it = s.samples.rbegin(); it != s.samples.rend() && it->ts >= since; ++it) {
        ++n;
        oldest = it->ts;
    }
    if (n == 0) return StatsSnapshot{};

    StatsSnapshot snap;
    int64_t span = minus(s.last_present.value_or(oldest), oldest);
    if (n == 1 || span <= 0) {
        snap.fps = static_cast<float>(n);
    } else {
        // Counts the n-1 intervals between samples, so 61 samples spanning 1.0 s give 60 fps.
        snap.fps = static_cast<float>(static_cast<double>(n - 1) / (static_cast<double>(span) / s.frequency));
    }
    snap.frame_ms = snap.fps > 0.0f ? 1000.0f / snap.fps : 0.0f;
    std::optional<float> p99 = histogram_percentile(s.histogram, 0.99);
    std::optional<float> p999 = histogram_percentile(s.histogram, 0.999);
    // The lows invert the slow percentiles: a 99th percentile of 20 ms gives a 1% low of 50 fps.
    snap.low1 = p99 ? 1000.0f / *p99 : 0.0f;
    snap.low01 = p999 ? 1000.0f / *p999 : 0.0f;
    snap.stutters = s.stutters;
    snap.frames = n;
    return snap;
}

}  // namespace dz
