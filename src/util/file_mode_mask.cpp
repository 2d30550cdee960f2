#include "util/file_mode_mask.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace dz {
namespace {

std::atomic<int> g_inherited{-1};

}  // namespace

void use_private_file_mask() {
    const mode_t old = ::umask(077);
    int expected = -1;
    g_inherited.compare_exchange_strong(expected, static_cast<int>(old));
}

mode_t inherited_file_mask() {
    const int v = g_inherited.load();
    return v >= 0 ? static_cast<mode_t>(v) : current_file_mask();
}

mode_t current_file_mask() {
    // The kernel shows it as "Umask:\t0022" among the process's status.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    // No /proc: reading the mask means setting it, at once put back.
    const mode_t now = ::umask(077);
    ::umask(now);
    return now;
}

void set_file_mask_in_child(void* mask) { ::umask(static_cast<mode_t>(reinterpret_cast<uintptr_t>(mask))); }

}  // namespace dz
