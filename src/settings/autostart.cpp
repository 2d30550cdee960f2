#include "settings/autostart.h"

#include <exception>

namespace dz {

Result<bool> PackagedAutostart::request(StartupTaskMode mode) {
    try {
        return tasks_.request(mode);
    } catch (const std::exception&) {
        return Result<bool>::fail(kStartupTaskCrashed);
    }
}

bool PackagedAutostart::is_enabled() {
    Result<bool> r = request(StartupTaskMode::Query);
    return r.is_ok() && r.value();
}

Status PackagedAutostart::set_enabled(bool on) {
    Result<bool> r = request(on ? StartupTaskMode::Enable : StartupTaskMode::Disable);
    if (!r) return Status::fail(r.message());
    // Disabling always reports off; switching on may end in another state
    // when the user turned the task off in the system's own settings.
    if (r.value() != on) return Status::fail(kStartupTaskRefused);
    return Status::ok();
}

}  // namespace dz
