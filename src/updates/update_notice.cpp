/*
 * Builds the localised text of the update notification and shows it at most once per run. The
 * atomic flag is swapped to true before the notifier is looked up, so of several concurrent checks
 * only the first to swap shows anything.
 */
#include "updates/update_notice.h"

#include "platform/notifier.h"

namespace dz {

std::atomic<bool>& update_toast_shown() {
    static std::atomic<bool> shown{false};
    return shown;
}

// Portuguese, and any value outside the listed cases, reach the final return.
UpdateNoticeText update_notice_text(UiLanguage lang, std::string_view version) {
    const std::string v(version);
    switch (lang) {
    case UiLanguage::English: return {"DevoduZor update available", "Version " + v + " is ready to install."};
    case UiLanguage::Spanish:
        return {"Actualizaci\u00f3n de DevoduZor disponible", "La versi\u00f3n " + v + " est\u00e1 lista para instalar."};
    case UiLanguage::Portuguese: break;
    }
    return {"Atualiza\u00e7\u00e3o do DevoduZor dispon\u00edvel", "A vers\u00e3o " + v + " est\u00e1 pronta para instalar."};
}

void notify_update_available(App& app, const UpdateInfo& info) {
    if (!info.available) return;
    // exchange answers the previous value, so true means an earlier call already claimed the one
    // notification.
    if (update_toast_shown().exchange(true)) return;
    UpdateNoticeText text = update_notice_text(ui_language(), info.version);
    if (auto* notifier = app.states.try_get<Notifier>()) notifier->show(text.title, text.body);
}

}  // namespace dz
