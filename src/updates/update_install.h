#pragma once
// Installing the update the direct channel offers now: a fresh check, the
// package streamed to a private folder with its progress sent to every
// window, its signature checked, unpacked, and its installer started in
// passive mode; then the program ends so the installer can replace it.

#include "core/app.h"
#include "util/json.h"
#include "util/status.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace dz {

// The payload of `app_update_progress`: {"downloaded":n,"total":n|null}.
Json update_progress_payload(uint64_t downloaded, std::optional<uint64_t> total);

// Needs UpdateServices. Success means the installer runs and the program
// has been asked to exit with code 0; any failure leaves nothing behind and
// nothing started. One installation at a time: a call while another runs
// is refused with kInstallAlreadyRunning.
Status install_update(App& app);

inline constexpr const char* kInstallAlreadyRunning = "An update is already being installed";

// Asks the running installation to stop while its package is still on its
// way (the feed check and the download); it then fails with
// kDownloadCancelled. False, with nothing changed, when no installation runs
// or it is past its download.
bool cancel_update_download();

}  // namespace dz

namespace dz {

// Removes the package folders an installation left under `parent` (the
// installer copies from them after we have ended). Call at start, while no
// installation of ours can be running.
void remove_leftover_packages(const std::filesystem::path& parent);

}  // namespace dz
