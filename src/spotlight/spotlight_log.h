#pragma once
// The launcher's debug log, spotlight.log in the data folder: one line per
// message, "<unix ms> <message>". Started afresh once it passes 64 KiB.
// Never fails and takes no lock; each line is one append.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace dz {

inline constexpr uintmax_t kSpotlightLogMaxBytes = 65536;

// Appends to spotlight.log in data_dir(); the folder is not created.
void spotlight_log(std::string_view message);

// The same for a given file and time.
void spotlight_log_to(const std::filesystem::path& file, int64_t now, std::string_view message);

}  // namespace dz
