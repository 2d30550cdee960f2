#pragma once
// The desktop notification of an update on offer: at most one per run, from
// whichever check finds the update first.

#include "core/app.h"
#include "core/language.h"
#include "updates/update_info.h"

#include <atomic>
#include <string>
#include <string_view>

namespace dz {

// False at start; true from the first notification of the run on.
std::atomic<bool>& update_toast_shown();

struct UpdateNoticeText {
    std::string title;
    std::string body;
};

// The title and body in `lang`, with `version` in the body.
UpdateNoticeText update_notice_text(UiLanguage lang, std::string_view version);

// Shows the notification through the registered Notifier when `info`
// offers an update and none was shown before in this run. A missing
// notifier or a failure to show still counts as shown.
void notify_update_available(App& app, const UpdateInfo& info);

}  // namespace dz
