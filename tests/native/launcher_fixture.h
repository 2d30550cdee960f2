#pragma once
// Shared set-up of the launcher tests: a recording shell whose windows have
// X ids, a desktop with a cursor, monitors and an active window, key input
// that decides whether a window wins the focus, live settings, a data
// folder for spotlight.log, and the launcher's threads run by the test.

#include "core/app.h"
#include "core/data_dir.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "platform/key_input.h"
#include "platform/launcher_desktop.h"
#include "settings/settings_state.h"
#include "spotlight/launcher_threads.h"
#include "spotlight/spotlight_data.h"
#include "spotlight/spotlight_timers.h"
#include "spotlight/spotlight_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dz::test {

// Each window gets an id from its label's position in the table, once it
// exists.
class LauncherShell : public FakeShell {
public:
    std::optional<unsigned long> native_window_id(std::string_view label) override {
        if (!windows.count(label)) return std::nullopt;
        for (size_t i = 0; i < known_labels.size(); ++i)
            if (known_labels[i] == label) return 100 + i;
        return std::nullopt;
    }
};

inline constexpr uint64_t kSpotlightXid = 103;  // "spotlight" is the fourth label

struct FakeMonitor {
    int x, y, width, height;
    WorkArea work;
};

class FakeLauncherDesktop : public LauncherDesktop {
public:
    std::optional<CursorPoint> cursor = CursorPoint{100, 100};
    std::vector<FakeMonitor> monitors{{0, 0, 1920, 1080, WorkArea{0, 0, 1920, 1040, 1.0}}};
    std::optional<WindowSize> size = WindowSize{904, 744};
    uint64_t active = 0;
    std::string window_class = "Xterm";

    std::optional<CursorPoint> cursor_position() override { return cursor; }
    std::optional<WorkArea> monitor_at(int x, int y) override {
        for (const auto& m : monitors)
            if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) return m.work;
        return std::nullopt;
    }
    std::optional<WindowSize> outer_size(uint64_t) override { return size; }
    uint64_t active_window() override { return active; }
    std::string active_window_class() override { return window_class; }
};

// force_foreground makes the window active when `grant` says so.
class FakeKeyInput : public KeyInput {
public:
    explicit FakeKeyInput(FakeLauncherDesktop& d) : desktop(d) {}
    FakeLauncherDesktop& desktop;
    std::function<bool(int attempt)> grant = [](int) { return true; };
    int attempts = 0;
    ModifierMask held = 0;
    std::vector<KeyStroke> sent;

    ModifierMask current_modifier_mask() override { return held; }
    bool send_keys(const std::vector<KeyStroke>& keys) override {
        sent.insert(sent.end(), keys.begin(), keys.end());
        return true;
    }
    bool force_foreground(uint64_t window) override {
        if (grant(attempts++)) desktop.active = window;
        return desktop.active == window;
    }
};

// Spawned work waits in a list until the test runs it; sleeps add to a
// virtual clock.
struct ThreadsByHand {
    std::vector<std::pair<std::string, std::function<void()>>> spawned;
    std::chrono::milliseconds slept{0};

    // Runs everything spawned so far and what that spawns, in order.
    void run_all() {
        while (!spawned.empty()) {
            auto next = std::move(spawned.front());
            spawned.erase(spawned.begin());
            next.second();
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& s : spawned) out.push_back(s.first);
        return out;
    }
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", folder.path().string());
        std::filesystem::create_directories(data_dir());
        reset_spotlight_window_for_test();
        reset_spotlight_timers_for_test();
        reset_spotlight_data_cache_for_test();
        settings = &states.manage(std::make_unique<SettingsState>(make_default_settings(), "/nonexistent/settings.json"));
        desktop = &states.manage<LauncherDesktop>(std::make_unique<FakeLauncherDesktop>());
        desktop_fake = static_cast<FakeLauncherDesktop*>(desktop);
        input = &static_cast<FakeKeyInput&>(states.manage<KeyInput>(std::make_unique<FakeKeyInput>(*desktop_fake)));
        auto t = std::make_unique<LauncherThreads>();
        t->spawn = [this](const char* name, std::function<void()> body) {
            threads.spawned.emplace_back(name, std::move(body));
        };
        t->sleep = [this](std::chrono::milliseconds d) { threads.slept += d; };
        states.manage(std::move(t));
    }
    void TearDown() override {
        reset_spotlight_window_for_test();
        reset_spotlight_timers_for_test();
    }

    void set_launcher(bool on) {
        settings->live.with([&](Settings& s) { s.spotlight = on; });
    }
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        std::istringstream in(read_file(data_dir() / "spotlight.log"));
        std::string line;
        while (std::getline(in, line)) {
            const auto sp = line.find(' ');
            out.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
        }
        return out;
    }
    std::vector<std::string> spotlight_events() {
        std::vector<std::string> out;
        for (const auto& e : shell.events)
            if (e.target == "spotlight") out.push_back(e.event);
        return out;
    }

    TempFolder folder;
    ScopedEnv env;
    LauncherShell shell;
    StateRegistry states;
    App app{shell, states};
    SettingsState* settings = nullptr;
    LauncherDesktop* desktop = nullptr;
    FakeLauncherDesktop* desktop_fake = nullptr;
    FakeKeyInput* input = nullptr;
    ThreadsByHand threads;
};

}  // namespace dz::test
