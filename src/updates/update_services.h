#pragma once
// What the update commands and the start-up check reach through the
// application handle: where the feed is, the key packages must be signed
// with, the transfers, and how the installer is started.

#include "core/app.h"
#include "platform/https_get.h"
#include "updates/update_check.h"
#include "updates/update_info.h"
#include "updates/package_download.h"
#include "util/status.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dz {

// One start of the installer: a program and its arguments, run without a
// shell in a session of its own.
struct InstallerCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
};

struct UpdateServices {
    std::string app_version;  // the running version
    UpdateSource source;
    // The minisign public key packages must be signed with: its key file,
    // base64-encoded once more. From the build's configuration, never from
    // the feed.
    std::string public_key_b64;
    uint64_t max_package_bytes = 0;
    std::filesystem::path download_parent;  // packages go into fresh folders under it
    std::filesystem::path install_prefix;   // the folder the installer replaces
    // The download's guards (package_download.h); tests shorten them.
    std::chrono::seconds download_stall = kPackageStallLimit;
    uint64_t download_min_rate = kPackageMinRate;
    std::chrono::seconds download_deadline = kPackageDeadline;
    HttpsGet get;
    HttpsStream stream;
    std::function<Status(const InstallerCommand&)> start_installer;
};

// A packaged Store install updates through the Store. No Linux build is
// one: the Store channel is only reached by its tests.
bool is_packaged();

// The check of the channel this process updates through.
Result<UpdateInfo> run_update_check(App& app);

}  // namespace dz
