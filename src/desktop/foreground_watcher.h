#pragma once
// The foreground watcher: every 300 ms, what the foreground window is
// relative to the morvek's monitor (ForegroundState), published for the
// stealth logic, the page and the launcher's desktop-only shortcut.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "desktop/desktop_state.h"
#include "platform/foreground_probe.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

inline constexpr std::chrono::milliseconds kForegroundPollInterval{300};
// With a probe that hears changes, the longest wait between two readings:
// only a missed event waits this long.
inline constexpr std::chrono::milliseconds kForegroundRestHeartbeat{30000};

// Window classes of the Windows shell, compared exactly. On X11 desktop and
// dock windows (by their window type) count as shell windows too.
inline constexpr std::array<std::string_view, 8> SHELL_WINDOW_CLASSES{
    "Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "NotifyIconOverflowWindow",
    "Windows.UI.Core.CoreWindow", "XamlExplorerHostIslandWindow", "TopLevelWindowForOverflowXamlIsland"};

// Lower-case executable stems of web browsers, compared exactly: the
// Windows names, then the stems the same browsers have on Linux.
inline constexpr std::array<std::string_view, 27> BROWSER_EXE_NAMES{
    "chrome", "msedge", "firefox", "brave", "opera", "opera_gx", "vivaldi", "arc", "iexplore", "zen",
    "librewolf", "waterfox", "thorium", "chromium", "yandex", "floorp", "duckduckgo",
    // Linux
    "firefox-esr", "firefox-bin", "google-chrome", "chromium-browser", "brave-browser", "vivaldi-bin",
    "microsoft-edge", "yandex_browser", "zen-bin", "librewolf-bin"};

bool is_shell_window_class(std::string_view cls);
bool is_browser_stem(std::string_view stem);

// The state one reading gives; none when the tick changes nothing (the
// foreground is one of the program's own windows, or main is unknown).
std::optional<ForegroundState> foreground_from(const ActiveWindowInfo& w);

struct ForegroundWatcher {
    ForegroundState last;  // the last state published; all false at start
};

// One tick: reads, and on a change stores the snapshot and emits
// `foreground_state` to main. Returns whether it published.
bool foreground_tick(App& app, ForegroundProbe& probe, ForegroundWatcher& w);

[[noreturn]] void watch_foreground(App& app, ForegroundProbe& probe, const WatcherClock& clock = {});

}  // namespace dz
