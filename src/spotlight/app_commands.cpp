/*
 * Serves the launcher's app commands from the AppCatalog found in the app's state registry.
 * list_apps answers from the AppListCache when it holds a list. Otherwise it reads the catalog as
 * spotlight_refresh_apps does, and that read stores the cleaned list back into the cache so later
 * lists skip the catalog. get_app_icons returns one entry per requested id, a base64 PNG or null,
 * so positions line up with the ids. launch_app hands one id to the catalog and passes back its
 * failure message.
 */
#include "spotlight/app_commands.h"

#include "spotlight/app_list.h"
#include "spotlight/png_image.h"
#include "util/base64.h"

namespace dz {

namespace {

constexpr const char* kNoCatalog = "the app list is not available";

// Reads the catalog again and keeps what it gave.
Outcome refresh_apps(App& app) {
    AppCatalog* catalog = app.states.try_get<AppCatalog>();
    if (!catalog) return Outcome::error(kNoCatalog);
    auto apps = catalog->apps();  // no lock held meanwhile
    if (!apps) return Outcome::error(apps.message());
    std::vector<AppEntry> list = app_entries_from(apps.value());
    auto* cache = app.states.try_get<AppListCache>();
    // Without a registered cache the fresh list is still returned, only not kept for the next
    // list_apps.
    if (cache) {
        try {
            cache->list.with([&](std::optional<std::vector<AppEntry>>& kept) { kept = list; });
        } catch (const PoisonedLock&) {
            return Outcome::error(kPoisonedLock);
        }
    }
    return Outcome::value_of(app_entries_json(list));
}

Outcome list_apps(App& app) {
    if (auto* cache = app.states.try_get<AppListCache>()) {
        std::optional<std::vector<AppEntry>> kept;
        try {
            // The lambda returns the optional by value, so the list is copied out under the lock
            // and the JSON is built after the lock is released.
            kept = cache->list.with([](std::optional<std::vector<AppEntry>>& l) { return l; });
        } catch (const PoisonedLock&) {
            return Outcome::error(kPoisonedLock);
        }
        // An optional with nothing in it means no list has been read yet and falls through to a
        // catalog read; a present but empty list is served as it is.
        if (kept) return Outcome::value_of(app_entries_json(*kept));
    }
    return refresh_apps(app);
}

Outcome get_app_icons(Call& call) {
    std::vector<std::string> ids = call.texts("ids");
    Json out = Json::array();
    AppCatalog* catalog = call.app().states.try_get<AppCatalog>();
    if (!catalog) {
        // One null per id keeps the reply the same length as the request, so the page can still
        // match icons by index.
        for (size_t i = 0; i < ids.size(); ++i) out.push_back(nullptr);
        return Outcome::value_of(out);
    }
    std::vector<std::optional<IconPixels>> icons = catalog->icons(ids, kAppIconSize);
    for (size_t i = 0; i < ids.size(); ++i) {
        // Ids past the end of what the catalog returned, missing icons, zero sizes and buffers
        // that are not exactly width*height*4 bytes become null; a 64x64 icon must carry 16384
        // bytes.
        if (i >= icons.size() || !icons[i] || icons[i]->width == 0 || icons[i]->height == 0 ||
            icons[i]->pixels.size() != size_t(icons[i]->width) * icons[i]->height * 4) {
            out.push_back(nullptr);
            continue;
        }
        make_opaque_when_alpha_is_missing(*icons[i]);
        out.push_back(base64_encode(encode_png(*icons[i])));
    }
    return Outcome::value_of(out);
}

Outcome launch_app(Call& call) {
    std::string id = call.text("id");
    AppCatalog* catalog = call.app().states.try_get<AppCatalog>();
    if (!catalog) return Outcome::error(kNoCatalog);
    if (Status s = catalog->launch(id); !s) return Outcome::error(s.message());
    return Outcome::null();
}

}  // namespace

void register_app_commands(CommandTable& t) {
    t.add("list_apps", Mode::Async, [](Call& c) { return list_apps(c.app()); });
    t.add("spotlight_refresh_apps", Mode::Async, [](Call& c) { return refresh_apps(c.app()); });
    t.add("get_app_icons", Mode::Async, get_app_icons);
    t.add("launch_app", Mode::Sync, launch_app);
}

}  // namespace dz
