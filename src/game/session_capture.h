#pragma once
// A session's frame capture over the present trace: its statistics at the
// present clock and the source of its frames.

#include "game/game_services.h"
#include "platform/frame_capture.h"

namespace dz {

// Starts the trace for the game's process and window; the reason when it
// cannot (nothing stays selected then).
Result<std::unique_ptr<SessionCapture>> start_session_capture(FrameCaptureProvider& provider,
                                                              const GameCandidate& game);

}  // namespace dz
