/*
 * Streams an update package over HTTPS into a new file inside a freshly made temporary folder,
 * hashing each chunk with BLAKE2b-512 as it is written. download_package checks the URL, makes the
 * folder with mkdtemp and the file with O_EXCL, then hands a chunk callback to the injected
 * stream. The callback enforces the size cap, writes, hashes and reports progress. Afterwards the
 * callback's flags, the transfer outcome and the HTTP status become one error text, and every
 * failure after the folder exists goes through discard_package.
 */
#include "updates/package_download.h"

#include "updates/update_feed.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dz {

namespace fs = std::filesystem;

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Partial writes are continued and EINTR is retried. A return of zero counts as failure so
        // the loop cannot spin, and errno from a failed write is read by the caller.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

void discard_package(const DownloadedPackage& package) {
    std::error_code ec;
    if (!package.folder.empty()) fs::remove_all(package.folder, ec);
}

Result<DownloadedPackage> download_package(const PackageSource& source, const fs::path& parent,
                                           const DownloadProgress& progress, const HttpsStream& stream) {
    using R = Result<DownloadedPackage>;
    if (Status s = check_update_url(source.url); !s) return R::fail(s.message());
    if (sodium_init() < 0) return R::fail("libsodium could not start");
    std::string tmpl = (parent / "update-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, hence the writable tmpl.data(), and makes the folder
    // with mode 0700.
    if (!::mkdtemp(tmpl.data()))
        return R::fail("The update folder could not be made: " + std::string(std::strerror(errno)));
    DownloadedPackage pkg;
    pkg.folder = tmpl;
    pkg.file = pkg.folder / "package";
    // O_EXCL and O_NOFOLLOW require a new file that is not a symbolic link.
    int fd = ::open(pkg.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::string why = std::strerror(errno);
        discard_package(pkg);
        return R::fail("The update package could not be written: " + why);
    }
    crypto_generichash_state hash;
    // The digest length is blake2b.size(), 64 bytes, matching the prehashed minisign digest.
    crypto_generichash_init(&hash, nullptr, 0, pkg.blake2b.size());
    bool too_large = false;
    bool write_failed = false;
    std::string write_error;
    GetRequest req;
    req.url = source.url;
    req.accept = "application/octet-stream";
    req.ca_file = source.ca_file;
    req.limit = source.deadline;
    req.stall = source.stall;
    req.min_rate = source.min_rate;
    req.cancelled = source.cancelled;
    const auto started = std::chrono::steady_clock::now();
    HttpsOutcome got = stream(req, [&](std::string_view chunk, std::optional<uint64_t> total) {
        // The chunk is compared with the room left rather than pkg.size + chunk.size, so the sum
        // cannot overflow. With max_bytes 100 and 90 written, a 20-byte chunk fails because 20 >
        // 10. pkg.size never exceeds max_bytes, so the subtraction cannot wrap.
        if (chunk.size() > source.max_bytes - pkg.size) {
            too_large = true;
            return false;
        }
        if (!write_all(fd, chunk)) {
            write_failed = true;
            write_error = std::strerror(errno);
            return false;
        }
        crypto_generichash_update(&hash, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        pkg.size += chunk.size();
        if (progress) progress(pkg.size, total);
        return true;
    });
    // The file is closed on every path before any return, but a failed close is reported only once
    // the transfer and status have succeeded.
    bool closed = ::close(fd) == 0;
    auto fail = [&](std::string text) {
        discard_package(pkg);
        return R::fail(std::move(text));
    };
    // The callback's own flags are checked before got.failure, so a stop the callback asked for is
    // reported with its real reason.
    if (too_large) return fail("The update package is larger than " + std::to_string(source.max_bytes) + " bytes");
    if (write_failed) return fail("The update package could not be written: " + write_error);
    switch (got.failure) {
    case HttpsFailure::None: break;
    case HttpsFailure::TimedOut: {
        // Both limits end in a time-out; the clock tells which one it was.
        // libcurl times them on a clock of its own, so a limit can end a
        // hair before ours reads it as passed: half a second of slack, and a
        // time-out before the stall limit could have run is the deadline.
        using namespace std::chrono_literals;
        // With the stall limit at 30 s and the deadline at 1800 s, a time-out after 20 s gives
        // took 20.5 s, so no stall was possible and the deadline is named. After 40 s it is the
        // stall, and from 1800 s on it is the deadline.
        const auto took = std::chrono::steady_clock::now() - started + 500ms;
        const bool stall_possible = source.stall.count() > 0 && took >= source.stall;
        if (source.deadline.count() > 0 && (took >= source.deadline || !stall_possible))
            return fail("The update download did not finish within " + std::to_string(source.deadline.count()) + " s");
        return fail("The update download stalled for " + std::to_string(source.stall.count()) + " s (under " +
                    std::to_string(source.min_rate) + " bytes a second)");
    }
    case HttpsFailure::Cancelled: return fail(kDownloadCancelled);
    case HttpsFailure::TooLarge:
    case HttpsFailure::Stopped:
    case HttpsFailure::Transport: return fail("The update download failed: " + got.error);
    }
    // A non-2xx reply fails even though its bytes were already written, and the folder is
    // discarded.
    if (got.reply.status < 200 || got.reply.status > 299) {
        std::string status = std::to_string(got.reply.status);
        if (!got.reply.reason.empty()) status += " " + got.reply.reason;
        return fail("Download request failed with status: " + status);
    }
    if (!closed) return fail("The update package could not be written: " + std::string(std::strerror(errno)));
    // The hash is finalised only on success.
    crypto_generichash_final(&hash, pkg.blake2b.data(), pkg.blake2b.size());
    return pkg;
}

}  // namespace dz
