#include "spotlight/spotlight_log.h"

#include "core/clock.h"
#include "core/data_dir.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace dz {

void spotlight_log_to(const std::filesystem::path& file, int64_t now, std::string_view message) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > kSpotlightLogMaxBytes) std::filesystem::remove(file, ec);
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) return;
    std::string line = std::to_string(now);
    line += ' ';
    line.append(message);
    line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void spotlight_log(std::string_view message) {
    spotlight_log_to(data_dir() / "spotlight.log", now_ms(), message);
}

}  // namespace dz
