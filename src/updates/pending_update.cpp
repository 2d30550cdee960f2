/*
 * Keeps the last offered update in one process-wide guarded slot; remember_update stores or clears
 * it, held_update copies it out, and both swallow PoisonedLock.
 */
#include "updates/pending_update.h"

namespace dz {

Guarded<std::optional<UpdateInfo>>& pending_update() {
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe.
    static Guarded<std::optional<UpdateInfo>> held;
    return held;
}

void remember_update(const UpdateInfo& info) {
    try {
        pending_update().with([&](std::optional<UpdateInfo>& held) {
            if (info.available)
                held = info;
            else
                held.reset();
        });
    } catch (const PoisonedLock&) {
    }
}

std::optional<UpdateInfo> held_update() {
    try {
        return pending_update().with([](std::optional<UpdateInfo>& held) { return held; });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

}  // namespace dz
