#pragma once
// Where the frames of a game come from: a consumer, started for one game
// window, that hands every present it sees to a sink on its own thread until
// it is stopped.

#include "util/status.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dz {

// What kind of notice ended a frame.
enum class PresentKind : uint8_t {
    Present,  // the window's contents were presented (X Present CompleteNotify)
    Damage,   // drawing reached the window's bottom edge (a game without Present)
};

// How a present reached the screen; Skip was never shown.
enum class PresentMode : uint8_t { Copy, Flip, Skip, SuboptimalCopy };

struct PresentEvent {
    PresentKind kind = PresentKind::Present;
    PresentMode mode = PresentMode::Copy;
    int64_t ts = 0;          // microseconds of the monotonic clock
    unsigned long window = 0;  // the window it happened on
};

using PresentSink = std::function<void(const PresentEvent&)>;

// The present clock now, in microseconds of the monotonic clock (the clock
// of `ts`); 0 when it cannot be read.
int64_t qpc_now();

// Whether a damaged rectangle of a drawable `drawable_height` tall reaches
// its bottom edge, which is where the damage fallback ends a frame.
bool damage_reaches_bottom(int y, int height, int drawable_height);

// The game to watch: its process and its top-level client window.
struct CaptureTarget {
    uint32_t pid = 0;
    unsigned long window = 0;
};

// One running capture. stop() ends it and joins its thread, after which the
// sink is never called again; calling it twice does nothing.
class FrameCapture {
public:
    virtual ~FrameCapture() = default;
    virtual void stop() = 0;
};

class FrameCaptureProvider {
public:
    virtual ~FrameCaptureProvider() = default;
    // Selects the window's presents and starts the consumer; an error text
    // when the presents cannot be selected or the consumer cannot start,
    // in which case nothing is left selected.
    virtual Result<std::unique_ptr<FrameCapture>> start(const CaptureTarget& target, PresentSink sink) = 0;
};

}  // namespace dz
