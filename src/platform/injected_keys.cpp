/*
 * Keeps a time-ordered record of injected key events under one mutex. Each note or take first
 * drops entries older than kKeepMs; take then removes the first matching entry.
 */
#include "platform/injected_keys.h"

namespace dz {

void InjectedKeys::expire(int64_t now_ms) {
    while (!entries_.empty() && now_ms - entries_.front().at > kKeepMs) entries_.pop_front();
}

void InjectedKeys::note(uint32_t vk, bool down, int64_t now_ms) {
    std::lock_guard<std::mutex> lk(mutex_);
    expire(now_ms);
    entries_.push_back({vk, down, now_ms});
}

bool InjectedKeys::take(uint32_t vk, bool down, int64_t now_ms) {
    std::lock_guard<std::mutex> lk(mutex_);
    expire(now_ms);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->vk == vk && it->down == down) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

InjectedKeys& injected_keys() {
    // Allocated once and never freed, so it stays usable during static destruction.
    static InjectedKeys* k = new InjectedKeys;
    return *k;
}

}  // namespace dz
