#pragma once
// The update package streamed to a private file (a fresh 0700 folder), under
// a size cap, hashed with BLAKE2b-512 as it arrives.

#include "platform/https_get.h"
#include "util/status.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace dz {

// A download that averages less than kPackageMinRate bytes a second over
// kPackageStallLimit ends, and so does one still running at the deadline: a
// server that trickles must not hold the update window for good.
inline constexpr std::chrono::seconds kPackageStallLimit{30};
inline constexpr uint64_t kPackageMinRate = 1024;
inline constexpr std::chrono::seconds kPackageDeadline{30 * 60};

struct PackageSource {
    std::string url;
    std::string ca_file;  // empty: the system's CA store
    uint64_t max_bytes = 0;
    std::chrono::seconds stall = kPackageStallLimit;
    uint64_t min_rate = kPackageMinRate;
    std::chrono::seconds deadline = kPackageDeadline;
    // Asked while the package transfers; true ends the download.
    std::function<bool()> cancelled;
};

inline constexpr const char* kDownloadCancelled = "The update download was cancelled";

struct DownloadedPackage {
    std::filesystem::path folder;  // made for this package alone, mode 0700
    std::filesystem::path file;    // mode 0600
    uint64_t size = 0;
    std::array<uint8_t, 64> blake2b{};
};

// Told after each chunk is written: the bytes so far and the announced
// length (none when Content-Length is missing or not a number).
using DownloadProgress = std::function<void(uint64_t downloaded, std::optional<uint64_t> total)>;

// Downloads into a new folder under `parent`. On any failure the folder is
// removed again and the answer is one error text.
Result<DownloadedPackage> download_package(const PackageSource& source, const std::filesystem::path& parent,
                                           const DownloadProgress& progress, const HttpsStream& stream);

// Removes the package's folder and everything in it.
void discard_package(const DownloadedPackage& package);

}  // namespace dz
