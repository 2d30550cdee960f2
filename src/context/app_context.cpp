#include "context/app_context.h"

#include "context/default_icon.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace dz {

namespace {

// label, page, title, w, h, start, centred, focused, focusable, transparent, on top, skip taskbar, shadow,
// cut to input shape
constexpr WindowEntry kWindows[] = {
    {"main", "index.html", "DevoduZor", 960, 760, true, false, true, true, true, false, true, false, true},
    {"splash", "splash.html", "DevoduZor", 880, 600, true, true, false, true, true, true, true, false, false},
    {"side", "side.html", "DevoduZor \u2014 Duza Lateral", 112, 38, false, false, false, true, true, false, true,
     false, false},
    {"spotlight", "spotlight.html", "DevoduZor \u2014 Spotlight", 904, 744, false, false, false, true, true, true,
     true, false, false},
    {"hud", "hud.html", "DevoduZor HUD", 430, 470, false, false, false, false, true, true, true, false, false},
    {"login", "login.html", "Entrar no DevoduZor", 600, 700, false, true, true, true, true, false, false, false, false},
    {"calendar_event", "calendar-event.html", "Adicionar evento", 540, 560, false, true, true, true, true, false,
     false, false, false},
    {"settings", "settings.html", "Configura\u00e7\u00f5es do DevoduZor", 780, 540, false, true, true, true, false,
     false, false, true, false},
    {"update", "update.html", "Atualiza\u00e7\u00e3o do DevoduZor", 580, 600, false, true, true, true, true, false,
     false, false, false},
};

// The built-in operations pages may reach, in every window of the table.
constexpr const char* kAllowedOps[] = {
    // application
    "app:bundle_type", "app:identifier", "app:name", "app:version", "app:shell_version",
    "app:supports_multiple_windows", "app:register_listener", "app:remove_listener",
    // events
    "event:emit", "event:emit_to", "event:listen", "event:unlisten",
    // images
    "image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size",
    // menus
    "menu:new", "menu:append", "menu:prepend", "menu:insert", "menu:remove", "menu:remove_at", "menu:items",
    "menu:get", "menu:popup", "menu:create_default", "menu:set_as_app_menu", "menu:set_as_window_menu", "menu:text",
    "menu:set_text", "menu:is_enabled", "menu:set_enabled", "menu:set_accelerator", "menu:is_checked",
    "menu:set_checked", "menu:set_icon", "menu:set_as_help_menu_for_nsapp",
    "menu:set_as_windows_menu_for_nsapp",
    // paths
    "path:basename", "path:dirname", "path:extname", "path:is_absolute", "path:join", "path:normalize",
    "path:resolve", "path:resolve_directory",
    // resources
    "resources:close",
    // tray
    "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_menu", "tray:set_tooltip",
    "tray:set_title", "tray:set_visible", "tray:set_temp_dir_path", "tray:set_icon_as_template",
    "tray:set_show_menu_on_left_click", "tray:set_icon_with_as_template",
    // webviews
    "webview:get_all_webviews", "webview:webview_position", "webview:webview_size", "webview:internal_toggle_devtools",
    // windows: queries
    "window:get_all_windows", "window:scale_factor", "window:inner_position", "window:outer_position",
    "window:inner_size", "window:outer_size", "window:is_fullscreen", "window:is_minimized", "window:is_maximized",
    "window:is_focused", "window:is_decorated", "window:is_resizable", "window:is_maximizable",
    "window:is_minimizable", "window:is_closable", "window:is_visible", "window:is_enabled",
    "window:is_always_on_top", "window:title", "window:current_monitor", "window:primary_monitor",
    "window:monitor_from_point", "window:available_monitors", "window:cursor_position", "window:theme",
    "window:is_always_on_bottom", "window:is_skip_taskbar",
    // windows: the title bar's maximise toggle, focus, moving the window
    "window:internal_toggle_maximize", "window:set_focus", "window:start_dragging",
};

}  // namespace

std::span<const WindowEntry> window_table() { return kWindows; }

const WindowEntry* find_window_entry(std::string_view label) {
    for (const auto& e : kWindows)
        if (e.label == label) return &e;
    return nullptr;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = text.find('.', pos);
        if (i == 2) end = text.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view part = text.substr(pos, end - pos);
        if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
        if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
        pos = end + 1;
    }
    return v;
}

PagePermissions::PagePermissions() {
    for (const char* op : kAllowedOps) ops_.insert(op);
}

bool PagePermissions::allowed(std::string_view op, std::string_view window_label, bool local_page) const {
    if (!local_page) return false;
    if (!find_window_entry(window_label)) return false;
    return ops_.find(op) != ops_.end();
}

std::string permission_refusal(std::string_view op) {
    return std::string(op) + " not allowed: the page has no permission for this operation";
}

AppContext build_app_context(std::span<const EmbeddedAsset> assets, std::span<const ScriptHash> hashes,
                             std::span<const PagePolicy> policies) {
    AppContext ctx;
    ctx.identifier = kAppIdentifier;
    ctx.product_name = kProductName;
    ctx.version = kAppVersion;
    ctx.windows = window_table();
    ctx.updater.feed_url = "https://downloads.trelbonix.dev/releases/exe/stable/latest.json";
    ctx.updater.public_key_b64 = kUpdatePublicKeyB64;
    auto ver = parse_semver(kAppVersion);
    if (!ver) throw std::runtime_error("the version text is not a semantic version");
    ctx.package = PackageInfo{"DevoduZor", *ver, "",
                              "MORVEK \u2014 clipboard history on the edge of your screen", "morvek"};
    ctx.assets = assets;
    ctx.hashes = hashes;
    ctx.policies = policies;
    std::memcpy(ctx.default_icon.data(), default_icon_rgba(), ctx.default_icon.size());
    return ctx;
}

}  // namespace dz
