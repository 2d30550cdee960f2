#include "updates/update_commands.h"

#include "core/dispatcher.h"
#include "updates/pending_update.h"
#include "updates/update_install.h"
#include "updates/update_notice.h"
#include "updates/update_services.h"

namespace dz {

namespace {

Json info_json(const UpdateInfo& info) { return Json::parse(update_info_to_json(info)); }

}  // namespace

void register_update_commands(CommandTable& t) {
    t.add("updates_pending", Mode::Sync, [](Call&) {
        auto held = held_update();
        return held ? Outcome::value_of(info_json(*held)) : Outcome::null();
    });
    t.add("updates_current_version", Mode::Sync, [](Call& c) {
        return Outcome::value_of(Json(c.app().states.get<UpdateServices>().app_version));
    });
    // Unlike the start-up check, the answer goes to the page that asked only.
    t.add("updates_check", Mode::Network, [](Call& c) {
        auto info = run_update_check(c.app());
        if (!info) return Outcome::error(info.message());
        remember_update(*info);
        notify_update_available(c.app(), *info);
        return Outcome::value_of(info_json(*info));
    });
    t.add("updates_install", Mode::Network, [](Call& c) {
        Status s = install_update(c.app());
        return s ? Outcome::null() : Outcome::error(s.message());
    });
    // True when an installation still fetching its package was told to
    // stop; false when none runs or it is past its download.
    t.add("updates_cancel", Mode::Sync, [](Call&) { return Outcome::value_of(Json(cancel_update_download())); });
}

}  // namespace dz
