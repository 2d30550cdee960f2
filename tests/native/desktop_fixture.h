/*
 * Gives each desktop test a DesktopShell that records shell operations and stamps successful shows
 * and closes, and every emit, with the time of a VirtualTime clock. That clock moves only when
 * sleep is called, and then it runs each queued action whose time has come. DesktopTest clears the
 * process-wide desktop flags before and after every test. It registers the desktop state in a
 * fresh StateRegistry and adds a SettingsState built from default settings and a settings path
 * that does not exist. A test that wants non-zero stamps must point shell.clock at its own
 * VirtualTime; left null, every stamp is 0 ms.
 */
#pragma once
// Shared set-up of the window, introduction, tray and set-up tests: a
// recording shell with a virtual clock, the desktop state objects and live
// settings.

#include "core/app.h"
#include "app/tray_menu.h"
#include "core/desktop_flags.h"
#include "desktop/desktop_state.h"
#include "fake_shell.h"
#include "settings/settings_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dz::test {

using std::chrono::milliseconds;

// Time that passes only when someone sleeps; actions fire when their time
// has come.
struct VirtualTime {
    milliseconds now{0};
    std::vector<std::pair<milliseconds, std::function<void()>>> pending;

    void at(milliseconds when, std::function<void()> fn) { pending.emplace_back(when, std::move(fn)); }
    // Each due action is erased from the list before it runs, so it fires once; actions not yet
    // due stay in their original order.
    void fire_due() {
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->first <= now) {
                auto fn = std::move(it->second);
                it = pending.erase(it);
                fn();
            } else {
                ++it;
            }
        }
    }
    // Time advances before the due check: sleeping 100 ms from 0 runs an action set at 100 ms but
    // not one set at 101 ms.
    void sleep(milliseconds d) {
        now += d;
        fire_due();
    }
};

// FakeShell plus minimise, a settable monitor, an unanswerable visibility
// question, and the virtual time of every recorded step.
class DesktopShell : public FakeShell {
public:
    // Null means every timeline stamp is 0 ms.
    VirtualTime* clock = nullptr;
    // Any existing window reports this monitor, 1920 by 1040 at scale 1.0; tests replace it or
    // reset it to nullopt to model a window with no monitor.
    std::optional<MonitorInfo> monitor = MonitorInfo{0, 0, 1920, 1040, 1.0};
    bool visibility_unknown = false;
    std::vector<std::pair<milliseconds, std::string>> timeline;  // "show main", "emit main morvek_intro"

    Status minimize_window(std::string_view l) override {
        // The configured failure is checked before the window lookup, so it wins even for a
        // missing window, and a failed call records no op.
        if (auto f = fail_ops.find("minimize"); f != fail_ops.end()) return Status::fail(f->second);
        if (!windows.count(l)) return Status::fail("window " + std::string(l) + " not found");
        ops.push_back("minimize " + std::string(l));
        return Status::ok();
    }
    std::optional<MonitorInfo> window_monitor(std::string_view l) override {
        if (!windows.count(l)) return std::nullopt;
        return monitor;
    }
    // When set, the answer is nullopt for every label, existing or not.
    std::optional<bool> window_visible(std::string_view l) override {
        if (visibility_unknown) return std::nullopt;
        return FakeShell::window_visible(l);
    }
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
        // Stamped before forwarding and whatever the base class does with it, so every emit
        // appears in the timeline.
        stamp("emit " + std::string(label) + " " + std::string(event));
        FakeShell::emit_to(label, event, payload);
    }
    Status show_window(std::string_view l) override {
        // Only a show that succeeded is stamped; a failed one leaves the timeline unchanged.
        Status s = FakeShell::show_window(l);
        if (s) stamp("show " + std::string(l));
        return s;
    }
    Status close_window(std::string_view l) override {
        Status s = FakeShell::close_window(l);
        if (s) stamp("close " + std::string(l));
        return s;
    }

    // Virtual time of the first step with this text; -1 ms when none.
    milliseconds time_of(const std::string& step) const {
        for (const auto& [t, s] : timeline)
            if (s == step) return t;
        return milliseconds(-1);
    }
    // Exact text match against the recorded ops, such as "minimize settings".
    bool has_op(const std::string& op) const {
        for (const auto& o : ops)
            if (o == op) return true;
        return false;
    }

private:
    void stamp(std::string s) { timeline.emplace_back(clock ? clock->now : milliseconds(0), std::move(s)); }
};

// The flags are process-wide, so they are cleared both before and after each test; otherwise a
// flag set by one test would leak into the next.
inline void reset_process_flags() {
    DesktopFlags& f = desktop_flags();
    f.main_ready = false;
    f.splash_shown = false;
    f.intro_sent = false;
    f.eyes_active = false;
    f.typing_active = false;
    f.stealth = false;
    f.side_enabled = false;
    f.hotkey_toggled = false;
    f.hot_rects_generation = 0;
    f.morvek_hotkey_thread_id = 0;
    quit_requested() = false;
}

struct DesktopTest : ::testing::Test {
    DesktopShell shell;
    StateRegistry states;
    // Declared after shell and states because members are initialised in declaration order, and
    // app is built from both.
    App app{shell, states};
    SettingsState* settings = nullptr;

    void SetUp() override {
        reset_process_flags();
        register_desktop_state(states);
        // The registry owns the SettingsState; settings only points into it for the test's edits.
        settings = &states.manage(std::make_unique<SettingsState>(make_default_settings(), "/nonexistent/settings.json"));
    }
    void TearDown() override { reset_process_flags(); }

    void add_window(const std::string& label, bool visible = false) {
        // operator[] creates a default window entry when the label is new, then sets only its
        // visibility.
        shell.windows[label].visible = visible;
    }
    void set_settings(const std::function<void(Settings&)>& fn) {
        // The edit runs inside the live value's with, so it happens under that value's lock.
        settings->live.with([&](Settings& s) { fn(s); });
    }
};

}  // namespace dz::test
