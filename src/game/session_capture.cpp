/*
 * Runs a session's frame capture. start_session_capture makes the guarded frame statistics and the
 * present-source cell, starts the trace with both, and on success wraps the trace and the same two
 * shared objects in a TraceCapture. The trace writes into them while snapshot and present_source
 * read them from the session. Both stop and the destructor call stop_trace_session.
 */
#include "game/session_capture.h"

#include "game/frame_capture.h"
#include "game/frame_stats.h"

namespace dz {

namespace {

class TraceCapture : public SessionCapture {
public:
    TraceCapture(TraceSession trace, SharedFrameStats stats, std::shared_ptr<PresentSource> source)
        : trace_(std::move(trace)), stats_(std::move(stats)), source_(std::move(source)) {}
    ~TraceCapture() override { stop_trace_session(trace_); }

    // Takes the statistics at the current qpc_now under the lock; a poisoned lock gives an
    // all-zero snapshot rather than an error.
    FrameSnapshot snapshot() override {
        StatsSnapshot s{};
        try {
            stats_->with([&](FrameStats& f) { s = snapshot_frame_stats(f, qpc_now()); });
        } catch (const PoisonedLock&) {
            s = StatsSnapshot{};
        }
        FrameSnapshot out;
        out.fps = s.fps;
        out.frame_ms = s.frame_ms;
        out.low1 = s.low1;
        out.low01 = s.low01;
        out.frame_count = s.frames;
        out.stutters = s.stutters;
        return out;
    }
    // Reads the source value that the trace session publishes into the shared cell.
    uint32_t present_source() override { return source_->load(); }
    void stop() override { stop_trace_session(trace_); }

private:
    TraceSession trace_;
    SharedFrameStats stats_;
    std::shared_ptr<PresentSource> source_;
};

}  // namespace

Result<std::unique_ptr<SessionCapture>> start_session_capture(FrameCaptureProvider& provider,
                                                              const GameCandidate& game) {
    // Shared ownership lets the trace session and the TraceCapture hold the same statistics and
    // source for as long as either lives.
    auto stats = std::make_shared<Guarded<FrameStats>>(FrameStats(kFrameClockHz));
    // Starts at kSourceNone until the trace reports which source it sees.
    auto source = std::make_shared<PresentSource>(kSourceNone);
    CaptureTarget target{};
    target.pid = game.pid;
    target.window = game.window;
    auto trace = start_trace_session(provider, target, stats, source);
    // On failure only the message is kept, and the statistics and source are released with their
    // last pointers.
    if (!trace) return Result<std::unique_ptr<SessionCapture>>::fail(trace.message());
    return std::unique_ptr<SessionCapture>(std::make_unique<TraceCapture>(std::move(*trace), stats, source));
}

}  // namespace dz
