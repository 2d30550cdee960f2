#include "clipboard/own_write.h"

namespace dz {

std::atomic<uint64_t> LAST_OWN_CLIPBOARD_WRITE{0};

void stamp_own_clipboard_write(int64_t now) {
    LAST_OWN_CLIPBOARD_WRITE.store(now > 0 ? static_cast<uint64_t>(now) : 0, std::memory_order_relaxed);
}

bool inside_own_write_guard(int64_t now, uint64_t last_own) {
    uint64_t n = now > 0 ? static_cast<uint64_t>(now) : 0;
    uint64_t age = n > last_own ? n - last_own : 0;
    return age < static_cast<uint64_t>(OWN_WRITE_GUARD.count());
}

}  // namespace dz
