#pragma once
// Frame capture for a measurement session: starts the platform's consumer
// for the game's window and records what it sees in the session's shared
// statistics.

#include "game/frame_stats.h"
#include "platform/frame_capture.h"
#include "util/guarded.h"
#include "util/status.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace dz {

// 0 no present seen yet; 1 X Present completions of the game were seen;
// 2 the damage fallback is being used. Written by the consumer thread,
// read by the session for its display.
using PresentSource = std::atomic<uint32_t>;
inline constexpr uint32_t kSourceNone = 0;
inline constexpr uint32_t kSourcePresent = 1;
inline constexpr uint32_t kSourceDamage = 2;

using SharedFrameStats = std::shared_ptr<Guarded<FrameStats>>;

struct PresentHandlerContext {
    std::shared_ptr<PresentSource> source;
    SharedFrameStats stats;
};

// The present handler: shown presents set the source to 1 and are
// recorded; once one was seen, damage frames are ignored for the rest of
// the session, until then each is recorded with the source 2. Skipped
// presents were never on screen and count for nothing. A poisoned
// statistics lock drops the frame.
void count_present_event(PresentHandlerContext& ctx, const PresentEvent& ev);

struct TraceSession {
    std::unique_ptr<FrameCapture> consumer;
    std::shared_ptr<PresentHandlerContext> handler;
};

Result<TraceSession> start_trace_session(FrameCaptureProvider& provider, const CaptureTarget& target,
                                         SharedFrameStats stats, std::shared_ptr<PresentSource> source);
// Stops the consumer, joins it, then drops the handler; nothing on a session
// already stopped.
void stop_trace_session(TraceSession& session);

}  // namespace dz
