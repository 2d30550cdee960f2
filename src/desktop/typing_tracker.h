#pragma once
// The typing tracker feeds the morvek's eyes: it notices new key presses by
// class (never which character), finds where the text is (the caret, or a
// guess from the focused control or the last click), tells password fields
// apart, and emits eyes_typing to main.

#include "core/app.h"
#include "platform/typing_desktop.h"
#include "util/json.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace dz {

// Key classes by priority: enter 3, bs 2, char 1.
enum class KeyClass { None = 0, Char = 1, Bs = 2, Enter = 3 };
KeyClass typing_key_class(uint32_t vk);
const char* key_class_name(KeyClass c);

// Everything the tracker remembers between ticks.
struct TypingTracker {
    std::array<bool, 256> was_down{};
    bool button_was_down = false;
    std::optional<DesktopPoint> last_click;  // replaced by each click, never forgotten
    bool queried = false;
    int64_t queried_at_ms = 0;  // monotonic
    std::optional<FocusedControl> focus;
    // The last tick read a key of a class or the left button other than the
    // tick before did.
    bool changed = false;
};

// How often the keyboard is read while keys are moving, or always when the
// desktop cannot wake the tracker.
inline constexpr std::chrono::milliseconds kTypingPollInterval{20};
// At rest, the longest sleep between two ticks: a guard against an event
// that never came.
inline constexpr std::chrono::milliseconds kTypingRestHeartbeat{1000};

// The focused control is asked at most this often.
inline constexpr int64_t kFocusQueryMs = 350;

// One tick at monotonic time `now_ms`: the eyes_typing payload to emit, or
// none. Reads the desktop only as far as the tick needs: the keys and the
// pointer always, the focus and caret only when a key of a class was newly
// pressed.
std::optional<Json> typing_tick(TypingTracker& t, TypingDesktop& desktop, int64_t now_ms);

// While typing is off the tracker holds no key states.
void typing_idle(TypingTracker& t);

// After a tick: true when another tick would find nothing new until a key
// or a button moves, as the last tick read the same as the one before and
// nothing it follows is held; the thread may then sleep until the next key
// or button event.
bool typing_at_rest(const TypingTracker& t);

// The point two fifths across a rectangle at its vertical middle.
DesktopPoint rect_guess_point(const DesktopRect& r);

// The thread body while typing_active: a tick every 20 ms while keys move;
// at rest it sleeps in the desktop until a key or a button event, a switch
// of typing_active or the heartbeat. Naps on the switch otherwise. `open`
// builds the desktop reader on the thread; a reader that cannot be built is
// tried again later, logged once.
using TypingDesktopFactory = std::function<std::unique_ptr<TypingDesktop>()>;
void track_typing(App& app, const TypingDesktopFactory& open,
                  const std::function<bool()>& keep_running = nullptr);

}  // namespace dz
