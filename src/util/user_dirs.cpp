/*
 * Finds the home folder from the environment or the password database, and builds the XDG base
 * folders on it.
 */
#include "util/user_dirs.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;

fs::path home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    // A buffer too small for the entry makes getpwuid_r fail, and the home is then empty.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return out->pw_dir;
    return {};
}

fs::path xdg_base_dir(const char* variable, const fs::path& under_home) {
    if (const char* x = std::getenv(variable); x && x[0] == '/') return x;
    fs::path home = home_dir();
    if (home.empty()) return {};
    return home / under_home;
}

}  // namespace dz
