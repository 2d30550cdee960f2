#pragma once
// The foreground window accepted as a game, and the programs that never
// count as one.

#include "platform/game_window_probe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

struct GameCandidate {
    std::string name;          // lower-case executable stem
    EdgeRect monitor;        // full rectangle of its nearest monitor
    uint32_t pid = 0;
    uint32_t refresh_hz = 0;   // 0 when it cannot be read
    bool covers_monitor = false;
    unsigned long window = 0;  // the X window frames are captured from
};

// Executable stems that never count as a game, compared exactly: the
// Windows names, then the Linux stems of the same kinds of program (file
// managers, desktop shells and compositors, screen lockers, system tools,
// media players, office and PDF programs, editors, streaming, meeting and
// remote-desktop clients). The last two Windows names are our own.
inline constexpr std::string_view NON_GAME_PROCESSES[] = {
    "explorer", "dwm", "applicationframehost", "searchhost", "startmenuexperiencehost", "shellexperiencehost",
    "textinputhost", "lockapp", "logonui", "taskmgr", "systemsettings", "widgets", "snippingtool",
    "screenclippinghost", "vlc", "mpc-hc", "mpc-hc64", "mpc-be", "mpc-be64", "potplayer", "potplayermini",
    "potplayermini64", "wmplayer", "mpv", "video.ui", "spotify", "netflix", "primevideo", "disneyplus", "winword",
    "excel", "powerpnt", "acrord32", "acrobat", "code", "devenv", "obs64", "obs32", "teams", "ms-teams", "zoom",
    "mstsc", "vmconnect", "parsecd", "anydesk", "teamviewer", "morvek", "devoduzor",
    // Linux
    "nautilus", "nemo", "caja", "thunar", "dolphin", "pcmanfm", "gnome-shell", "plasmashell", "kwin_x11",
    "mutter", "metacity", "xfwm4", "xfdesktop", "gnome-screensaver", "xscreensaver", "light-locker",
    "gnome-system-monitor", "ksysguard", "gnome-control-center", "gnome-screenshot", "spectacle", "totem",
    "celluloid", "smplayer", "soffice", "evince", "okular", "codium", "obs", "teams-for-linux",
    "remmina", "xfreerdp", "virt-viewer", "remote-viewer", "devoduzor-file-index", "xfce4-panel"};

bool is_non_game_stem(std::string_view stem);

// ASCII lower-casing (A to Z only), as the exclusion lists compare.
std::string ascii_lower(std::string_view s);

// Whether the candidate's name is on the non-game or browser list.
bool excluded_from_games(std::string_view name);

// The candidate one reading gives, or none: no window, hidden or
// minimised, no process or our own, a desktop or dock window, no stem, no
// monitor. A window without a rectangle does not cover its monitor.
std::optional<GameCandidate> game_candidate_from(const GameWindowReading& r, long own_pid);

}  // namespace dz
