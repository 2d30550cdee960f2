#pragma once
// A frame capture the test drives: presents and damage frames are handed to
// the sink on the test's own thread.

#include "platform/frame_capture.h"

#include <optional>
#include <string>

namespace dz::fake {

class FakeFrameCaptureProvider : public FrameCaptureProvider {
public:
    // Set to make the next start fail with this text.
    std::optional<std::string> fail_with;
    int starts = 0;
    int stops = 0;
    CaptureTarget last_target;

    bool running() const { return running_; }

    // Hands one event to the running capture; nothing when none runs.
    void present(int64_t ts, PresentMode mode = PresentMode::Copy) { deliver({PresentKind::Present, mode, ts, last_target.window}); }
    void damage(int64_t ts) { deliver({PresentKind::Damage, PresentMode::Copy, ts, last_target.window}); }

    Result<std::unique_ptr<FrameCapture>> start(const CaptureTarget& target, PresentSink sink) override {
        ++starts;
        last_target = target;
        if (fail_with) return Result<std::unique_ptr<FrameCapture>>::fail(*fail_with);
        sink_ = std::move(sink);
        running_ = true;
        return std::unique_ptr<FrameCapture>(new Capture(*this));
    }

private:
    struct Capture : FrameCapture {
        explicit Capture(FakeFrameCaptureProvider& p) : p(p) {}
        ~Capture() override { stop(); }
        void stop() override {
            if (done) return;
            done = true;
            ++p.stops;
            p.running_ = false;
            p.sink_ = nullptr;
        }
        FakeFrameCaptureProvider& p;
        bool done = false;
    };

    void deliver(const PresentEvent& ev) {
        if (running_ && sink_) sink_(ev);
    }

    PresentSink sink_;
    bool running_ = false;
};

}  // namespace dz::fake
