#include "util/file_mode_mask.h"

#include <atomic>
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
    if (v >= 0) return static_cast<mode_t>(v);
    const mode_t now = ::umask(0);  // reading the mask means setting it
    ::umask(now);
    return now;
}

UserFileMask::UserFileMask() : saved_(::umask(inherited_file_mask())) {}

UserFileMask::~UserFileMask() { ::umask(saved_); }

}  // namespace dz
