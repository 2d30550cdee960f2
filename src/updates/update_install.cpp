/*
 * Carries out the one installation of the direct channel's update and lets another thread cancel
 * it. A process-wide InstallRun, guarded by its mutex, records whether a run is active and whether
 * it can still be cancelled. RunClaim takes the run at the start of install_update and gives it
 * back on every return. cancel_update_download raises the cancel flag only while the transfer
 * window is open, and end_transfer closes that window. install_update then fetches the feed again,
 * reads the key, downloads with progress events, verifies, unpacks, checks the installer, starts
 * it and asks the shell to exit.
 */
#include "updates/update_install.h"

#include "updates/minisign.h"
#include "updates/package_download.h"
#include "updates/package_unpack.h"
#include "updates/package_verify.h"
#include "updates/update_services.h"
#include "util/private_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace dz {

namespace {

// What the package holds at its top: the installer we start.
constexpr const char* kInstallerName = "install-update";

// The one installation of this process. Two at once would start two
// installers into the same folder.
struct InstallRun {
    // The mutex guards all three flags, which command threads read and write concurrently.
    std::mutex mutex;
    bool running = false;
    bool cancellable = false;  // the package is still on its way
    // Set only while running and cancellable; both claiming and releasing the run clear it.
    bool cancel = false;
};

// A function-local static, built on first use with thread-safe initialisation.
InstallRun& install_run() {
    static InstallRun run;
    return run;
}

// Holds the run for one call, given back when the call returns.
class RunClaim {
public:
    // Fails without touching anything when another run holds the flags. Clearing cancel means a
    // request left over from an earlier run cannot stop this one. cancellable starts true, so the
    // feed check is cancellable too.
    bool claim() {
        InstallRun& r = install_run();
        std::lock_guard<std::mutex> lk(r.mutex);
        if (r.running) return false;
        r.running = true;
        r.cancellable = true;
        r.cancel = false;
        claimed_ = true;
        return true;
    }
    // Only the object that claimed resets the flags, so a refused second call cannot end the run
    // that is already active.
    ~RunClaim() {
        if (!claimed_) return;
        InstallRun& r = install_run();
        std::lock_guard<std::mutex> lk(r.mutex);
        r.running = false;
        r.cancellable = false;
        r.cancel = false;
    }

private:
    bool claimed_ = false;
};

// Polled once after the feed check and handed to the download as its cancelled callback.
bool cancel_requested() {
    InstallRun& r = install_run();
    std::lock_guard<std::mutex> lk(r.mutex);
    return r.cancel;
}

// Past this point the package is here: cancelling no longer applies. True
// when a cancel came first.
bool end_transfer() {
    InstallRun& r = install_run();
    std::lock_guard<std::mutex> lk(r.mutex);
    r.cancellable = false;
    return r.cancel;
}

}  // namespace

// True only when it raised the flag; repeated calls inside the window keep answering true.
bool cancel_update_download() {
    InstallRun& r = install_run();
    std::lock_guard<std::mutex> lk(r.mutex);
    if (!r.running || !r.cancellable) return false;
    r.cancel = true;
    return true;
}

// For example, 2048 bytes with no known length gives {"downloaded":2048,"total":null}.
Json update_progress_payload(uint64_t downloaded, std::optional<uint64_t> total) {
    Json p = Json::object();
    p["downloaded"] = downloaded;
    p["total"] = total ? Json(*total) : Json(nullptr);
    return p;
}

Status install_update(App& app) {
    // is_packaged is false on this build, so this branch is never taken here.
    if (is_packaged()) return Status::fail("Microsoft Store updates are installed by Windows.");
    RunClaim run;
    // The claim object lives until the function returns, so every return path below gives the run
    // back.
    if (!run.claim()) return Status::fail(kInstallAlreadyRunning);
    const UpdateServices& services = app.states.get<UpdateServices>();
    auto offered = fetch_offered_release(services.source, services.app_version, services.get);
    // The cancel is tested before the fetch result, so a cancel during the feed check is reported
    // as such even when the fetch failed or found nothing.
    if (cancel_requested()) return Status::fail(kDownloadCancelled);
    if (!offered) return Status::fail(offered.message());
    if (!*offered) return Status::fail("No update is currently available");
    const FeedRelease& release = **offered;
    // fetch_offered_release answers a release only with its package.
    const FeedPackage& feed_package = *release.package;

    // The key is read before any folder is made or any byte is fetched, so a bad key fails with
    // nothing on disk.
    auto key = read_minisign_key_b64(services.public_key_b64);
    if (!key) return Status::fail(key.message());
    if (Status s = create_private_folders(services.download_parent); !s) return s;

    PackageSource from;
    from.url = feed_package.url;
    from.ca_file = services.source.ca_file;
    from.max_bytes = services.max_package_bytes;
    from.stall = services.download_stall;
    from.min_rate = services.download_min_rate;
    from.deadline = services.download_deadline;
    from.cancelled = cancel_requested;
    // Each callback from the download emits one app_update_progress event. The lambda captures app
    // by reference and is used only during download_package.
    auto progress = [&app](uint64_t downloaded, std::optional<uint64_t> total) {
        app.shell.emit("app_update_progress", update_progress_payload(downloaded, total));
    };
    auto package = download_package(from, services.download_parent, progress, services.stream);
    // Runs whether the download succeeded or not, closing the cancel window; a
    // cancel_update_download arriving later answers false.
    const bool cancelled = end_transfer();
    if (!package) return Status::fail(package.message());
    // A download that finished after a cancel was requested is discarded rather than installed.
    if (cancelled) {
        discard_package(*package);
        return Status::fail(kDownloadCancelled);
    }
    if (Status s = verify_package(*key, feed_package.signature, *package, release.version); !s) return s;

    // Every failure from here on removes the package folder before returning its text.
    auto fail = [&](std::string text) {
        discard_package(*package);
        return Status::fail(std::move(text));
    };
    const auto unpacked = package->folder / "unpacked";
    if (::mkdir(unpacked.c_str(), 0700) != 0) return fail("The update package could not be unpacked: " + system_error_text(errno));
    // A signed package is trusted, but its unpacked size still has a bound.
    const uint64_t cap = services.max_package_bytes > UINT64_MAX / 4 ? UINT64_MAX : services.max_package_bytes * 4;
    // The unpack bound is four times the package limit, saturating at UINT64_MAX: a limit of
    // 10485760 bytes allows 41943040 unpacked.
    if (Status s = unpack_package(package->file, unpacked, cap); !s) return fail(s.message());

    const auto installer = unpacked / kInstallerName;
    struct stat st {};
    // lstat does not follow links, so a symlink named like the installer fails S_ISREG. The
    // owner's execute bit is also required.
    if (::lstat(installer.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return fail("The update package holds no installer");
    InstallerCommand command;
    command.program = installer;
    // The installer gets this process's id after --wait, and the unpacked folder and the install
    // prefix as paths.
    command.args = {"--passive", "--source", unpacked.string(), "--prefix", services.install_prefix.string(),
                    "--wait", std::to_string(::getpid())};
    if (Status s = services.start_installer(command); !s) return fail(s.message());
    // The installer waits for this process to end before it replaces it.
    app.shell.exit(0);
    return Status::ok();
}

}  // namespace dz

namespace dz {

// Removes only directories whose names start with "update-" and are not symlinks. The error_code
// overloads keep a missing parent or an unreadable entry from throwing, so they simply end or skip
// the loop.
void remove_leftover_packages(const std::filesystem::path& parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("update-", 0) == 0 && entry.is_directory(ec) && !entry.is_symlink(ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace dz
