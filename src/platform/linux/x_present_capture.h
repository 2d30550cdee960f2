#pragma once
// Frame capture over the X Present extension: a consumer thread with its own
// X connection asks for the CompleteNotify of every present on the game's
// window and its children (also those made later), and hands each to the
// sink with a time stamp from its `ust` (see CompletionClock). A game that
// draws without Present is followed through DAMAGE on the same windows: a
// frame ends when a damaged rectangle reaches the bottom edge of its window.

#include "platform/frame_capture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace dz {

// The time stamps of shown presents. The server gives every present that
// completes within one refresh the `ust` of that refresh, so a game faster
// than the screen would seem to run at the refresh rate. Once a `ust`
// repeats, the `ust` no longer tells when a present completed (the first of
// each refresh would carry the vblank before it), so from then on every
// completion is timed by its arrival, like a damage frame. Stamps always
// advance, so every completion makes a frame.
class CompletionClock {
public:
    // `arrival` is when the completion was read, on the clock of `ust`.
    int64_t stamp(int64_t ust, int64_t arrival);

private:
    std::optional<int64_t> last_;      // the last stamp given
    std::optional<int64_t> last_ust_;  // the latest `ust` seen
    bool by_arrival_ = false;
};

class XPresentCaptureProvider : public FrameCaptureProvider {
public:
    // Starts a thread; a test may hand one that fails.
    using Spawn = std::function<std::thread(std::function<void()>)>;
    XPresentCaptureProvider();
    explicit XPresentCaptureProvider(Spawn spawn) : spawn_(std::move(spawn)) {}

    Result<std::unique_ptr<FrameCapture>> start(const CaptureTarget& target, PresentSink sink) override;

private:
    Spawn spawn_;
};

}  // namespace dz
