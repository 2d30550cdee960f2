#include "core/data_dir.h"

#include "util/private_file.h"
#include "util/user_dirs.h"

#include <cstdlib>
#include <sys/stat.h>

namespace dz {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolderName = "DEVODUZOR";
constexpr const char* kLegacyName = "Sornaveth";

// The folder the data folder lives in.
fs::path data_base() {
    if (const char* a = std::getenv("APPDATA"); a && *a) return a;
    if (fs::path xdg = xdg_data_home(); !xdg.empty()) return xdg;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

}  // namespace

fs::path data_dir() {
    const fs::path base = data_base();
    const fs::path folder = base / kFolderName;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return folder;

    // The folder cannot be examined: bring the earlier product's folder into
    // place once. A failed move is left for the next call to try again.
    const fs::path legacy = base / kLegacyName;
    struct stat lst {};
    if (::stat(legacy.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode)) (void)move_without_replacing(legacy, folder);
    return folder;
}

std::vector<fs::path> data_folders() {
    const fs::path base = data_base();
    return {base / kFolderName, base / kLegacyName};
}

Result<fs::path> ensure_data_dir() {
    fs::path dir = data_dir();
    if (Status s = create_private_folders(dir); !s)
        return Result<fs::path>::fail("cannot create folder " + dir.string() + ": " + s.message());
    return dir;
}

}  // namespace dz
