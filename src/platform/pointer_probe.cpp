/*
 * The default probe cannot hear the pointer, so callers poll.
 */
#include "platform/pointer_probe.h"

namespace dz {

bool PointerProbe::wait_for_change(std::chrono::milliseconds, int) { return false; }

}  // namespace dz
