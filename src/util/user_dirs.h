#pragma once
// The user's home and XDG base folders, read from the environment of the
// moment at every call.

#include <filesystem>

namespace dz {

// $HOME when set and not empty, else the password database's entry for this
// user, as a login shell would; empty when neither gives one.
std::filesystem::path home_dir();

// An XDG base folder: the value of `variable` when it is an absolute path (a
// relative one is invalid and ignored), else home_dir() joined with
// `under_home`; empty when there is no home either.
std::filesystem::path xdg_base_dir(const char* variable, const std::filesystem::path& under_home);

// $XDG_CONFIG_HOME, default ~/.config.
inline std::filesystem::path xdg_config_home() { return xdg_base_dir("XDG_CONFIG_HOME", ".config"); }
// $XDG_DATA_HOME, default ~/.local/share.
inline std::filesystem::path xdg_data_home() {
    return xdg_base_dir("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

}  // namespace dz
