/*
 * Holds the process's single flags instance, built on first call.
 */
#include "core/desktop_flags.h"

namespace dz {

DesktopFlags& desktop_flags() {
    static DesktopFlags flags;
    return flags;
}

}  // namespace dz
