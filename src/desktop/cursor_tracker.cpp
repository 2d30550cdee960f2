/*
 * Watches the pointer over the main window and turns each sample into actions: stealth changes,
 * click-through, collapses and eyes updates. track_cursor loops forever on cursor_tracker_tick.
 * The tick copies the hot rectangles, settings, foreground snapshot and desktop flags into a
 * CursorInputs. cursor_step decides the actions from those inputs, the CursorTracker's timers and
 * the time, and the tick carries them out. The tick also reports whether nothing moved or is
 * timing, so the loop can rest instead of polling.
 */
#include "desktop/cursor_tracker.h"

#include "core/desktop_flags.h"
#include "desktop/main_window.h"
#include "desktop/windows.h"
#include "settings/settings_state.h"
#include "util/saturating.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

namespace dz {

namespace {

// The zone is a strip at the top of the window, kRevealZoneHeight tall and twice
// kRevealZoneHalfWidth wide around the centre, both scaled; a zero or negative scale counts as 1.
bool in_reveal_zone(const PointerSample& p) {
    double s = p.scale > 0 ? p.scale : 1.0;
    return p.j >= 0 && p.j <= kRevealZoneHeight * s && std::fabs(p.i - p.width / 2) <= kRevealZoneHalfWidth * s;
}

// Returns whether to hide. Hiding is only considered while the foreground is readable, smart hide
// and always-on-top are on, and the snapshot has over_app plus browser or maximized; otherwise
// every timer clears.
bool decide_stealth(CursorTracker& t, const CursorInputs& in, bool inside, bool expanded, MonoTime now) {
    const ForegroundState& fg = in.foreground;
    bool candidate = in.foreground_readable && in.smart_hide && in.always_on_top && fg.over_app &&
                     (fg.browser || fg.maximized);
    if (!candidate) {
        t.outside_since.reset();
        t.zone_since.reset();
        t.revealed = false;
        return false;
    }
    // Once revealed, or after the hotkey, the window stays shown while the pointer is inside or
    // the page is expanded, and hides again only after the pointer stays out for
    // kStealthReturnDelay.
    if (in.hotkey_taken || t.revealed) {
        if (inside || expanded) {
            t.revealed = true;
            t.outside_since.reset();
            return false;
        }
        if (!t.outside_since || !at_least(*t.outside_since, now, kStealthReturnDelay)) {
            if (!t.outside_since) t.outside_since = now;
            t.revealed = true;
            return false;
        }
        t.outside_since.reset();
        t.revealed = false;
        return true;
    }
    // While hidden, it reveals only after the pointer dwells kRevealDwell in the zone; leaving the
    // zone restarts the dwell, and a sample without a size never reveals.
    if (!in.pointer.have_size || !in_reveal_zone(in.pointer)) {
        t.zone_since.reset();
        t.revealed = false;
        return true;
    }
    if (!t.zone_since || !at_least(*t.zone_since, now, kRevealDwell)) {
        if (!t.zone_since) t.zone_since = now;
        t.revealed = false;
        return true;
    }
    t.zone_since.reset();
    t.revealed = true;
    return false;
}

struct SettingsRead {
    bool smart_hide, always_on_top, auto_hide;
};

SettingsRead read_settings(App& app) {
    try {
        return app.states.get<SettingsState>().live.with([](const Settings& s) {
            return SettingsRead{s.smart_hide, s.always_on_top, s.auto_hide};
        });
    } catch (const PoisonedLock&) {
        // A poisoned settings lock reads as smart hide and always-on-top off with auto hide on,
        // which keeps stealth off.
        return SettingsRead{false, false, true};
    }
}

// Applies the page's rectangles as they are now, not as this tick read them:
// a set_hot that lands in between applies its own list first and must not be
// undone by an older one. The generation tells whether one came meanwhile.
void apply_current_input_rects(App& app, std::vector<Rect>& scratch) {
    HotRects* hot = app.states.try_get<HotRects>();
    std::atomic<uint64_t>& generation = desktop_flags().hot_rects_generation;
    // At most four tries. Reading the generation inside the same lock as the copy pairs the two. A
    // generation that changed after applying means a newer list may have been overwritten, so the
    // current one is applied again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint64_t seen = 0;
        if (hot) {
            try {
                hot->rects.with([&](std::vector<Rect>& r) {
                    scratch.assign(r.begin(), r.end());
                    seen = generation.load();
                });
            } catch (const PoisonedLock&) {
                return;
            }
        } else {
            scratch.clear();
            seen = generation.load();
        }
        (void)apply_input_rects(app, scratch);
        if (generation.load() == seen) return;
    }
}

}  // namespace

CursorActions cursor_step(CursorTracker& t, const CursorInputs& in, MonoTime now) {
    CursorActions out;
    const PointerSample& p = in.pointer;
    const std::vector<Rect>& hot = *in.hot;

    // Inside: over a widened hot rectangle, and within the window.
    bool inside = !hot.empty();
    // Without a known window size the bounds check is skipped and only the rectangles decide.
    if (inside && p.have_size) inside = p.i >= 0 && p.i < p.width && p.j >= 0 && p.j < p.height;
    if (inside) {
        bool any = false;
        for (const Rect& r : hot)
            if (hot_rect_contains(r, p.i, p.j, kHotRectTolerance)) {
                any = true;
                break;
            }
        inside = any;
    }
    bool expanded = false;
    for (const Rect& r : hot)
        if (r.h > kExpandedRectHeight) expanded = true;
    out.inside = inside;
    out.expanded = expanded;

    // Stealth.
    bool stealth = decide_stealth(t, in, inside, expanded, now);
    if (stealth != t.stealth) {
        t.stealth = stealth;
        out.stealth = stealth;
    }

    // Click-through.
    bool ignore = !inside;
    // Stealth and click-through are reported only on change; the first tick always reports
    // click-through because last_ignore starts empty.
    if (!t.last_ignore || *t.last_ignore != ignore) {
        t.last_ignore = ignore;
        out.ignore = ignore;
    }

    // Auto-collapse. The timer is not reset by new rectangles, so a page that
    // expands again while the cursor stays away is collapsed on the next tick.
    bool same = in.generation == t.last_generation;
    if (inside) {
        t.auto_since.reset();
        t.auto_fired = false;
    } else {
        if (!t.auto_since) t.auto_since = now;
        // New rectangles (a changed generation) re-arm the collapse, so one collapse already fired
        // does not keep a re-expanded page open.
        t.auto_fired = t.auto_fired && same;
        if (in.auto_hide && !t.auto_fired && at_least(*t.auto_since, now, kAutoCollapseDelay)) {
            t.auto_fired = true;
            ++out.collapses;
        }
    }

    // A button held outside collapses on every tick, whatever auto_hide says.
    if ((p.left_down || p.right_down) && !inside) ++out.collapses;

    // Eyes.
    if (in.eyes_active) {
        EyesReport r{round_sat(p.i), round_sat(p.j), p.left_down};
        if (!t.last_eyes || *t.last_eyes != r) {
            t.last_eyes = r;
            out.eyes = r;
        }
    }

    bool still = t.last_pointer && *t.last_pointer == p;
    t.last_pointer = p;
    // A running timer keeps the tracker awake, since resting would delay the tick that finishes
    // it; the auto-collapse timer counts only while it can still fire.
    bool timing = t.outside_since || t.zone_since || (in.auto_hide && t.auto_since && !t.auto_fired);
    out.at_rest = still && !p.left_down && !p.right_down && !timing && !in.hotkey_taken && out.collapses == 0;

    t.last_generation = in.generation;
    return out;
}

// Returns false when no sample comes or the hot rectangles are poisoned, which sends track_cursor
// back to polling.
bool cursor_tracker_tick(App& app, PointerProbe& probe, CursorTracker& t, MonoTime now, std::vector<Rect>& scratch) {
    std::optional<PointerSample> sample = probe.sample();
    if (!sample) return false;

    if (HotRects* hot = app.states.try_get<HotRects>()) {
        try {
            hot->rects.with([&](std::vector<Rect>& r) { scratch.assign(r.begin(), r.end()); });
        } catch (const PoisonedLock&) {
            return false;
        }
    } else {
        scratch.clear();
    }

    CursorInputs in;
    in.pointer = *sample;
    in.hot = &scratch;
    SettingsRead s = read_settings(app);
    in.smart_hide = s.smart_hide;
    in.always_on_top = s.always_on_top;
    in.auto_hide = s.auto_hide;
    // Without a snapshot, in.foreground keeps its default; a poisoned one marks it unreadable,
    // which rules stealth out.
    if (auto* fg = app.states.try_get<ForegroundSnapshot>()) {
        try {
            in.foreground = fg->state.with([](ForegroundState& f) { return f; });
        } catch (const PoisonedLock&) {
            in.foreground_readable = false;
        }
    }
    DesktopFlags& flags = desktop_flags();
    // exchange consumes the hotkey flag, so one toggle counts for one tick only.
    in.hotkey_taken = flags.hotkey_toggled.exchange(false);
    in.generation = flags.hot_rects_generation.load();
    in.eyes_active = flags.eyes_active.load();

    CursorActions a = cursor_step(t, in, now);

    if (a.stealth) {
        flags.stealth.store(*a.stealth);
        app.shell.emit_to("main", "morvek_stealth", Json(*a.stealth));
    }
    // The input shape carries the click-through on X11 (it is the page's
    // rectangles at all times); a change of state applies it again so both
    // always stand on the same rectangles.
    if (a.ignore) apply_current_input_rects(app, scratch);
    // A single tick can collapse twice, once from the auto-collapse and once from a held button.
    for (int i = 0; i < a.collapses; ++i) collapse_morvek_window(app);
    if (a.eyes) {
        Json o = Json::object();
        o["down"] = a.eyes->down;
        o["x"] = a.eyes->x;
        o["y"] = a.eyes->y;
        app.shell.emit_to("main", "eyes_cursor", o);
    }
    return a.at_rest;
}

void track_cursor(App& app, PointerProbe& probe, const WatcherClock& clock) {
    CursorTracker t;
    std::vector<Rect> scratch;
    scratch.reserve(kMaxHotRects);
    bool reported = false;
    bool rest = false;
    WakeSignal& wake = desktop_flags().cursor_wake;
    for (;;) {
        // After a resting tick it waits for a pointer change, the wake fd or the heartbeat; after
        // an active tick, or when that wait returns false, it sleeps the poll interval.
        if (!rest || !probe.wait_for_change(kCursorRestHeartbeat, wake.fd())) clock.sleep(kCursorPollInterval);
        // Posts from here on wake the next rest.
        wake.drain();
        rest = false;
        try {
            rest = cursor_tracker_tick(app, probe, t, clock.now(), scratch);
        } catch (const std::exception& e) {
            // Only the first exception is printed; rest stays false after one, so the loop goes
            // back to polling.
            if (!reported) std::fprintf(stderr, "cursor tracker: %s; going on\n", e.what());
            reported = true;
        }
    }
}

}  // namespace dz
