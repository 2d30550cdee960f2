/*
 * Opens, closes and places the app's windows through the shell, hands a value to a window that may
 * not exist yet, and judges whether the main window's pill can be seen. Every creation goes
 * through get_or_create_window under one process-wide lock. open_window, close_window_thread and
 * set_side_window_enabled hand their work to run_window_work and return at once. The settings tab
 * and login mode wait in a state slot when their window is missing and are taken once; when the
 * window exists they are sent as events instead. Positions are computed in 64-bit or saturating
 * arithmetic, so a large monitor offset cannot overflow an int.
 */
#include "desktop/windows.h"

#include "core/desktop_flags.h"
#include "desktop/desktop_state.h"
#include "desktop/main_window.h"
#include "platform/window_stack.h"
#include "settings/settings_state.h"
#include "util/saturating.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

namespace dz {

namespace {

// Serialises creation by label. Its holders wait for the main thread to
// build the window, so the main thread itself must never wait for it: take
// it only on worker threads.
std::mutex& window_create_lock() {
    // A function-local static is built once, on first call, and is shared by every caller.
    static std::mutex m;
    return m;
}

// Serialises the workers that apply the side window's wanted state.
std::mutex& side_window_lock() {
    static std::mutex m;
    return m;
}

// Replaces any earlier value that was not yet taken. When the Slot state was never registered, the
// value is dropped.
template <typename Slot>
void store_pending(App& app, std::string value) {
    Slot* slot = app.states.try_get<Slot>();
    if (!slot) return;
    try {
        slot->value.with([&](std::optional<std::string>& v) { v = std::move(value); });
    } catch (const PoisonedLock&) {
        // A poisoned slot keeps nothing; the window opens on its default.
    }
}

// Moves the value out and resets the slot, so each stored value is delivered at most once and a
// second take answers none.
template <typename Slot>
std::optional<std::string> take_pending(App& app) {
    Slot* slot = app.states.try_get<Slot>();
    if (!slot) return std::nullopt;
    try {
        return slot->value.with([](std::optional<std::string>& v) {
            std::optional<std::string> out = std::move(v);
            v.reset();
            return out;
        });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

void apply_side_window(App& app) {
    // The flag is read only after the lock is held. If it is stored on, off, then on in quick
    // succession, all three workers apply the current flag in turn, and the side window ends up
    // shown.
    std::lock_guard<std::mutex> lk(side_window_lock());
    // The value stored last wins, not the one that started this worker.
    if (desktop_flags().side_enabled.load()) {
        if (!get_or_create_window(app, "side")) return;
        (void)app.shell.set_always_on_top("side", read_always_on_top(app).value_or(false));
        (void)place_side_window(app, false);
        (void)app.shell.show_window("side");
    } else if (app.shell.window_exists("side")) {
        (void)app.shell.close_window("side");
    }
}

}  // namespace

bool get_or_create_window(App& app, std::string_view label) {
    // The lock is held while the shell creates the window. A second worker asking for the same
    // label waits, then finds the window already there.
    std::lock_guard<std::mutex> lk(window_create_lock());
    return app.shell.get_or_create_window(label);
}

void open_window(App& app, std::string label) {
    // The label is moved into the task so it outlives the caller's string. App is captured by
    // reference, so it must outlive the work.
    app.shell.run_window_work([&app, label = std::move(label)] {
        // Only a failed creation stops the sequence. Failures of centre, unminimise, show or focus
        // are ignored.
        if (!get_or_create_window(app, label)) return;
        (void)app.shell.center_window(label);
        (void)app.shell.unminimize_window(label);
        (void)app.shell.show_window(label);
        (void)app.shell.focus_window(label);
    });
}

void close_window_thread(App& app, std::string label) {
    app.shell.run_window_work([&app, label = std::move(label)] { (void)app.shell.close_window(label); });
}

void open_settings_on_tab(App& app, std::string tab) {
    // The store happens before open_window, so the tab is already waiting when the new page calls
    // take_settings_tab.
    if (!app.shell.window_exists("settings")) {
        store_pending<PendingSettingsTab>(app, tab);
    } else {
        app.shell.emit_to("settings", "settings_tab", Json(tab));
    }
    open_window(app, "settings");
}

void open_login_window(App& app, std::string_view mode) {
    // Any other text becomes "login", for example "Register" with a capital R.
    std::string m = mode == "register" ? "register" : "login";
    if (!app.shell.window_exists("login")) {
        store_pending<PendingLoginMode>(app, m);
    } else {
        app.shell.emit_to("login", "login_mode", Json(m));
    }
    if (app.shell.window_exists("settings")) (void)app.shell.minimize_window("settings");
    open_window(app, "login");
}

void close_login_window(App& app) {
    if (app.shell.window_exists("login")) close_window_thread(app, "login");
    // Settings is opened even when no sign-in window existed.
    open_window(app, "settings");
}

std::optional<std::string> take_settings_tab(App& app) { return take_pending<PendingSettingsTab>(app); }
std::optional<std::string> take_login_mode(App& app) { return take_pending<PendingLoginMode>(app); }

Status place_main_window(App& app) {
    std::optional<MonitorInfo> mon = app.shell.window_monitor("main");
    if (!mon) return Status::ok();
    std::optional<PhysicalSize> outer = app.shell.outer_size("main");
    if (!outer) return Status::fail("window not found: main");
    // Truncated toward zero, in 64 bits so that no size can overflow.
    int64_t x = int64_t(mon->x) + (int64_t(mon->width) - outer->width) / 2;
    return app.shell.set_position("main", clamp_i32(x), mon->y);
}

SideGeometry side_geometry(double scale, bool expanded) {
    auto dim = [scale](double logical) {
        double v = std::round(logical * scale);
        // NaN, zero and negative products all become 0, because each of them fails v > 0.
        if (!(v > 0)) return 0;
        return v >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int>(v);
    };
    SideGeometry g;
    // At scale 1.25 the collapsed size is 112 × 1.25 = 140 wide, and 38 × 1.25 = 47.5, which
    // std::round takes to 48 high.
    g.width = dim(expanded ? 330 : 112);
    g.height = dim(expanded ? 452 : 38);
    g.margin = round_sat(12 * scale);
    return g;
}

Status place_side_window(App& app, bool expanded) {
    // Only places the window; it never creates it.
    if (!app.shell.window_exists("side")) return Status::fail("janela da ilha lateral não encontrada");
    std::optional<MonitorInfo> mon;
    // The main window's monitor is preferred. The side window's own monitor is used when main is
    // missing or reports none.
    if (app.shell.window_exists("main")) mon = app.shell.window_monitor("main");
    if (!mon) mon = app.shell.window_monitor("side");
    if (!mon) return Status::fail("monitor não encontrado");
    SideGeometry g = side_geometry(mon->scale, expanded);
    // If resizing fails, the window is not moved. The x position is computed from g.width, not
    // from a measured size.
    if (Status s = app.shell.set_size("side", g.width, g.height); !s) return s;
    // Example: monitor x 0, width 1920, scale 1.25, collapsed: margin 15 and width 140, so x =
    // 1920 − 155 = 1765.
    int x = add_sat(add_sat(mon->x, mon->width), -add_sat(g.margin, g.width));
    return app.shell.set_position("side", x, mon->y);
}

void set_side_window_enabled(App& app, bool on) {
    // The flag is stored before the work is queued, so the worker always sees this value or a
    // later one.
    desktop_flags().side_enabled.store(on);
    app.shell.run_window_work([&app] { apply_side_window(app); });
}

Status apply_input_rects(App& app, const std::vector<Rect>& physical) {
    // The shell takes logical pixels.
    double scale = 1.0;
    // A scale of 1 is used when main has no monitor or reports a scale that is not positive.
    if (auto mon = app.shell.window_monitor("main"); mon && mon->scale > 0) scale = mon->scale;
    return app.shell.set_input_rects("main", input_shape_rects(physical, scale));
}

bool morvek_visible(App& app) {
    std::optional<bool> visible = app.shell.window_visible("main");
    // A hidden window, or one whose visibility is unknown, is never visible.
    if (!visible || !*visible) return false;
    if (read_always_on_top(app).value_or(false)) return true;

    WindowStack* stack = app.states.try_get<WindowStack>();
    // A missing stack, origin or hot-rect list, or a poisoned lock, all answer true. Only a
    // positive cover test can turn a shown window into a hidden one.
    if (!stack) return true;
    std::optional<ScreenPoint> origin = stack->client_origin("main");
    if (!origin) return true;

    HotRects* hot = app.states.try_get<HotRects>();
    if (!hot) return true;
    std::optional<Rect> first;
    try {
        // Only the first rectangle is copied out under the lock.
        first = hot->rects.with([](std::vector<Rect>& r) -> std::optional<Rect> {
            if (r.empty()) return std::nullopt;
            return r.front();
        });
    } catch (const PoisonedLock&) {
        return true;
    }
    if (!first) return true;

    // Only the centre of the first rectangle (the pill) is probed.
    ScreenPoint probe{add_sat(origin->x, trunc_sat(first->x + first->w * 0.5)),
                      add_sat(origin->y, trunc_sat(first->y + first->h * 0.5))};
    // Example: origin (100, 50) and a first rectangle at x 10, y 0, 80 × 30 give the probe (150,
    // 65).
    return !stack->covered_above("main", probe);
}

std::optional<bool> read_always_on_top(App& app) {
    try {
        // get, unlike try_get, is used here, so SettingsState is expected to be registered.
        return app.states.get<SettingsState>().live.with([](const Settings& s) { return s.always_on_top; });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

}  // namespace dz
