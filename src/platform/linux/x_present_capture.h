#pragma once
// Frame capture over the X Present extension: a consumer thread with its own
// X connection asks for the CompleteNotify of every present on the game's
// window and its children (also those made later), and hands each to the
// sink with its `ust` time stamp. A game that draws without Present is
// followed through DAMAGE on the same windows: a frame ends when a damaged
// rectangle reaches the bottom edge of its window.

#include "platform/frame_capture.h"

#include <functional>
#include <thread>

namespace dz {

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
