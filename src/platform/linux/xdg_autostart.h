#pragma once
// Start with the desktop session through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/MORVEK.desktop (default ~/.config). The state is
// "on" when the entry is a regular file that reads as a desktop entry and has
// not been switched off by the desktop (Hidden=true or
// X-GNOME-Autostart-enabled=false).

#include "settings/autostart.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dz {

class XdgAutostart : public Autostart {
public:
    using ExePathFn = std::function<Result<std::filesystem::path>()>;

    // `autostart_dir` is the autostart folder itself; `exe_path` gives the
    // running executable's full path.
    XdgAutostart(std::filesystem::path autostart_dir, ExePathFn exe_path);

    // The folder from XDG_CONFIG_HOME (an absolute value) or ~/.config, and
    // the executable from /proc/self/exe.
    static std::unique_ptr<XdgAutostart> from_environment();

    bool is_enabled() override;
    Status set_enabled(bool on) override;

    std::filesystem::path entry_path() const { return dir_ / "MORVEK.desktop"; }

private:
    std::filesystem::path dir_;
    ExePathFn exe_path_;
};

// The running executable's path, from /proc/self/exe.
Result<std::filesystem::path> current_executable_path();

// The Exec value for a program path with no arguments: the path in double
// quotes with ", `, $ and \ escaped inside them, % doubled, then the string
// escapes of desktop entry values applied (so a backslash becomes four).
std::string desktop_exec_value(const std::string& program);

// Whether an entry's text starts the program: it parses as a key file and
// neither Hidden=true nor X-GNOME-Autostart-enabled=false is in it.
bool autostart_entry_switched_on(std::string_view text);

// The whole entry that starts `program`.
std::string autostart_entry_text(const std::string& program);

}  // namespace dz
