/*
 * Turns keyboard and pointer readings into eyes_typing events for the page. typing_tick compares
 * each reading with the state kept in TypingTracker, takes the highest class among keys newly
 * pressed, drops shortcuts and queries the focused control at most every kFocusQueryMs. It then
 * places the event at the caret or a guessed point, relative to main's origin. track_typing runs
 * the ticks on its own thread, opening the TypingDesktop through the factory, idling while
 * typing_active is off and resting on input once typing_at_rest says nothing is held.
 */
#include "desktop/typing_tracker.h"

#include "core/desktop_flags.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace dz {

namespace {

// The lowest and highest codes that typing_key_class gives a class to, so the scan covers no other
// keys.
constexpr uint32_t kFirstVk = 8, kLastVk = 226;

bool down_any(const std::bitset<256>& k, std::initializer_list<uint32_t> vks) {
    for (uint32_t v : vks)
        if (k[v]) return true;
    return false;
}

bool inside(const DesktopPoint& p, const DesktopRect& r) {
    // Points on any edge count as inside.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

int64_t mono_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

KeyClass typing_key_class(uint32_t vk) {
    if (vk == 13) return KeyClass::Enter;
    if (vk == 8 || vk == 46) return KeyClass::Bs;
    if (vk == 32 || (vk >= 48 && vk <= 90) || (vk >= 96 && vk <= 111) || (vk >= 186 && vk <= 192) ||
        (vk >= 219 && vk <= 223) || vk == 226)
        return KeyClass::Char;
    return KeyClass::None;
}

const char* key_class_name(KeyClass c) {
    switch (c) {
        case KeyClass::Enter: return "enter";
        case KeyClass::Bs: return "bs";
        case KeyClass::Char: return "char";
        default: return "";
    }
}

DesktopPoint rect_guess_point(const DesktopRect& r) {
    // Computed in 64 bits so wide coordinates cannot overflow: left 100, right 600, top 40, bottom
    // 60 gives (300, 50).
    const int64_t x = int64_t(r.left) + (int64_t(r.right) - r.left) * 2 / 5;
    const int64_t y = (int64_t(r.top) + r.bottom) / 2;
    return {int(int32_t(x)), int(int32_t(y))};
}

void typing_idle(TypingTracker& t) {
    // Keys still held when typing comes back on then count as new presses.
    t.was_down.fill(false);
}

bool typing_at_rest(const TypingTracker& t) {
    if (t.changed || t.button_was_down) return false;
    for (bool down : t.was_down)
        if (down) return false;
    return true;
}

std::optional<Json> typing_tick(TypingTracker& t, TypingDesktop& desktop, int64_t now_ms) {
    // The last click tells where a field is when nothing else does.
    const PointerState ptr = desktop.pointer();
    // A click is the press edge at a known position; holding the button does not move it.
    if (ptr.left_down && !t.button_was_down && ptr.at) t.last_click = ptr.at;
    // Reset each tick by the button and set again below by any key that changed.
    t.changed = ptr.left_down != t.button_was_down;
    t.button_was_down = ptr.left_down;

    const std::bitset<256> keys = desktop.keys_down();
    KeyClass best = KeyClass::None;
    for (uint32_t vk = kFirstVk; vk <= kLastVk; ++vk) {
        const KeyClass c = typing_key_class(vk);
        if (c == KeyClass::None) continue;
        const bool now = keys[vk];
        // Only a key going down counts, and the highest class wins: Enter and a character in one
        // tick report enter.
        if (now && !t.was_down[vk] && c > best) best = c;
        if (now != t.was_down[vk]) t.changed = true;
        t.was_down[vk] = now;
    }
    // No new press gives no event, though the key states above are already updated.
    if (best == KeyClass::None) return std::nullopt;

    // Shortcuts are not typing.
    if (down_any(keys, {17, 162, 163, 18, 164, 165, 91, 92})) return std::nullopt;

    // The focus is cached between presses: with presses at 0, 200 and 400 ms it is queried at 0
    // and at 400.
    if (!t.queried || now_ms - t.queried_at_ms >= kFocusQueryMs) {
        t.focus = desktop.focused_control();
        t.queried = true;
        t.queried_at_ms = now_ms;
    }
    const bool password = t.focus && t.focus->password;
    const bool text_like = t.focus && t.focus->text_like;
    const DesktopRect* rect = t.focus && t.focus->rect ? &*t.focus->rect : nullptr;
    // A password field's caret is never asked for.
    const std::optional<DesktopPoint> caret = password ? std::nullopt : desktop.caret();

    // With no caret, no password and no text-like control there is nothing to report.
    if (!caret && !password && !text_like) return std::nullopt;

    const std::optional<DesktopPoint> origin = desktop.main_origin();
    // Without main's origin no position can be given, so no event.
    if (!origin) return std::nullopt;

    Json out = Json::object();
    // Password fields report only enter or key, never the class or a position.
    if (password) {
        out["kind"] = best == KeyClass::Enter ? "enter" : "key";
        out["pw"] = true;
        return out;
    }
    std::optional<DesktopPoint> at;
    const char* src = nullptr;
    if (caret) {
        at = caret;
        src = "caret";
    } else if (t.last_click && rect) {
        // The last click is used only inside the focused rectangle; otherwise the rectangle's
        // guess point stands in.
        at = inside(*t.last_click, *rect) ? *t.last_click : rect_guess_point(*rect);
        src = "guess";
    } else if (rect) {
        at = rect_guess_point(*rect);
        src = "guess";
    } else if (t.last_click) {
        at = t.last_click;
        src = "guess";
    }
    out["kind"] = key_class_name(best);
    out["pw"] = false;
    // With no position found the event holds only kind and pw.
    if (at) {
        out["src"] = src;
        // Relative to main's origin, subtracted in 64 bits and cut to 32.
        out["x"] = int32_t(int64_t(at->x) - origin->x);
        out["y"] = int32_t(int64_t(at->y) - origin->y);
    }
    return out;
}

void track_typing(App& app, const TypingDesktopFactory& open, const std::function<bool()>& keep_running) {
    TypingTracker tracker;
    std::unique_ptr<TypingDesktop> desktop;
    bool reported = false;
    bool rest = false;
    WakeSignal& wake = desktop_flags().typing_wake;
    // With no keep_running the loop never ends.
    while (!keep_running || keep_running()) {
        if (!desktop_flags().typing_active.load()) {
            typing_idle(tracker);
            rest = false;
            // Switched on by a post; the time limit only guards a lost one.
            wake.wait(std::chrono::milliseconds(2000));
            continue;
        }
        if (!desktop) {
            // A missing factory counts the same as a display that cannot be opened.
            desktop = open ? open() : nullptr;
            if (!desktop) {
                if (!reported) std::fprintf(stderr, "typing tracker: no display; trying again\n");
                reported = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                continue;
            }
            reported = false;
            // A new reader starts from empty state, so key states and a click from the last
            // display are dropped.
            tracker = TypingTracker{};
            rest = false;
        }
        if (!rest || !desktop->wait_for_input(kTypingRestHeartbeat, wake.fd()))
            std::this_thread::sleep_for(kTypingPollInterval);
        rest = false;
        // A switch that ended the rest is read at the top; a key pressed as
        // typing went off is not reported.
        if (!desktop_flags().typing_active.load()) continue;
        // Posts from here on wake the next rest.
        wake.drain();
        if (auto payload = typing_tick(tracker, *desktop, mono_ms()))
            app.shell.emit_to("main", "eyes_typing", *payload);
        // Rest is allowed only after a tick that changed nothing and left nothing held.
        rest = typing_at_rest(tracker);
        if (!desktop->alive()) {
            std::fprintf(stderr, "typing tracker: lost the display; trying again\n");
            // Set so a failing reopen on a later pass is not printed a second time.
            reported = true;
            desktop.reset();
        }
    }
}

}  // namespace dz
