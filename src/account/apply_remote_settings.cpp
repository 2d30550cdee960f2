#include "account/apply_remote_settings.h"

#include "account/account_state.h"
#include "account/account_status.h"
#include "account/settings_sync.h"
#include "core/language.h"
#include "core/shortcut_text.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_state.h"
#include "util/unicode_space.h"
#include "util/utf8_text.h"

#include <algorithm>
#include <utility>

namespace dz {
namespace {

constexpr size_t kMaxRegionChars = 80;

// The setters' side effects, reached the way the setters reach them: a hook
// left empty (or no hooks at all) does nothing.
template <typename Member, typename... Args>
void run_hook(App& app, Member SettingsHooks::*member, Args&&... args) {
    SettingsHooks* hooks = app.states.try_get<SettingsHooks>();
    if (hooks && hooks->*member) (hooks->*member)(std::forward<Args>(args)...);
}

// A value of the key's own JSON kind that the record can hold.
bool fits_field(const SettingField& f, const Json& v) {
    switch (f.kind) {
    case SettingKind::Text: return v.is_string();
    case SettingKind::Flag: return v.is_boolean();
    case SettingKind::Number: return v.is_number() && as_u32(v).has_value();
    }
    return false;
}

struct NumberRange {
    uint32_t Settings::*field;
    uint32_t min;
    uint32_t max;
};

constexpr NumberRange kRanges[] = {
    {&Settings::task_notice_interval, 1, 240}, {&Settings::task_notice_duration, 1, 30},
    {&Settings::clip_panel_secs, 2, 30},       {&Settings::clip_limit, 20, 1000},
    {&Settings::pomodoro_focus, 1, 180},       {&Settings::pomodoro_short, 1, 60},
    {&Settings::pomodoro_long, 1, 90},         {&Settings::pomodoro_cycles, 2, 10},
    {&Settings::fps_target, 0, 1000},          {&Settings::fps_opacity, 30, 100},
    {&Settings::fps_temp_warn, 50, 110},       {&Settings::fps_temp_crit, 55, 120},
};

// The canonical form of a shortcut text, or the current one when it does
// not read as a shortcut.
void keep_shortcut(std::string& value, const std::string& current) {
    Result<std::string> canonical = normalize_shortcut_text(value);
    value = canonical ? std::move(canonical.value()) : current;
}

// The first `max` scalar values of valid UTF-8 text.
std::string first_scalars(std::string_view s, size_t max) {
    size_t i = 0, n = 0;
    while (i < s.size() && n < max) {
        next_scalar(s, i);
        ++n;
    }
    return std::string(s.substr(0, i));
}

// The windows follow always_on_top as it is live when the main thread gets
// to it (a setter may have changed it again meanwhile).
void keep_windows_on_top(App app) {
    bool on = true;
    try {
        on = app.states.get<SettingsState>().live.with([](Settings& s) { return s.always_on_top; });
    } catch (const PoisonedLock&) {
        return;
    }
    if (app.shell.window_exists("main")) (void)app.shell.set_always_on_top("main", on);
    if (app.shell.window_exists("side")) (void)app.shell.set_always_on_top("side", on);
}

// What is left to do once the settings lock is released.
struct Later {
    bool language_changed = false;
    bool windows_on_top = false;
    bool hide_launcher = false;
};

// Runs what the setters run for each key whose value changes, against the
// record that is about to become live, with the settings lock held. Work on
// the windows waits for the main thread, which may itself be waiting for
// the settings lock (a setter): it is left for after the lock, handed to
// the main thread without waiting.
Later run_side_effects(App& app, const Settings& now, const Settings& next) {
    Later later;
    later.windows_on_top = now.always_on_top != next.always_on_top;
    if (now.always_on_top != next.always_on_top || now.side_morvek != next.side_morvek)
        run_hook(app, &SettingsHooks::set_side_window_enabled, app, next.side_morvek && !next.always_on_top);
    if (now.morvek_shortcut != next.morvek_shortcut)
        run_hook(app, &SettingsHooks::post_morvek_hotkey_toggle, next.morvek_shortcut);
    if (now.fps_shortcut != next.fps_shortcut) run_hook(app, &SettingsHooks::apply_fps_shortcut, next.fps_shortcut);
    apply_eyes_flags(next);
    run_hook(app, &SettingsHooks::apply_spotlight_shortcut, next);
    if (now.language != next.language) {
        set_ui_language(resolve_language(next.language));
        later.language_changed = true;
    }
    if (now.spotlight && !next.spotlight) {
        later.hide_launcher = true;
        run_hook(app, &SettingsHooks::stop_search_worker);
    } else if (now.spotlight_files && !next.spotlight_files) {
        run_hook(app, &SettingsHooks::stop_search_worker);
    }
    if (now.spotlight != next.spotlight) run_hook(app, &SettingsHooks::spawn_spotlight_window_task, app, next.spotlight);
    return later;
}

}  // namespace

void keep_allowed_value(std::string& value, std::initializer_list<std::string_view> allowed,
                        const std::string& fallback) {
    for (std::string_view a : allowed)
        if (value == a) return;
    value = fallback;
}

Settings merge_remote_settings(const Settings& current, const Json& remote) {
    Settings merged = clone_settings(current);
    if (!remote.is_object()) return merged;
    for (auto it = remote.begin(); it != remote.end(); ++it) {
        const std::string& key = it.key();
        if (key == "start_with_windows") continue;  // this device's own
        auto index = settings_key_index(key);
        if (!index) continue;
        const SettingField& f = settings_fields()[*index];
        const Json& v = it.value();
        if (!fits_field(f, v)) continue;
        switch (f.kind) {
        case SettingKind::Text: merged.*(f.text) = v.get<std::string>(); break;
        case SettingKind::Flag: merged.*(f.flag) = v.get<bool>(); break;
        case SettingKind::Number: merged.*(f.number) = *as_u32(v); break;
        }
    }
    return merged;
}

Settings sanitize_remote_settings(const Settings& current, Settings s) {
    keep_allowed_value(s.theme, {"dark", "light", "auto"}, current.theme);
    keep_allowed_value(s.temperature_unit, {"celsius", "fahrenheit"}, current.temperature_unit);
    keep_allowed_value(s.expand_mode, {"hover", "delay", "click"}, current.expand_mode);
    keep_allowed_value(s.notes_widget, {"off", "hover", "always"}, current.notes_widget);
    keep_allowed_value(s.center_display, {"clock", "eyes"}, current.center_display);
    keep_allowed_value(s.spotlight_scope, {"everywhere", "desktop"}, current.spotlight_scope);
    keep_allowed_value(s.fps_activation, {"auto", "hotkey"}, current.fps_activation);
    keep_allowed_value(s.fps_position, {"left", "right"}, current.fps_position);
    keep_allowed_value(s.fps_metric, {"usage", "temperature"}, current.fps_metric);

    keep_shortcut(s.fps_shortcut, current.fps_shortcut);
    s.weather_location = first_scalars(trim_unicode_space(s.weather_location), kMaxRegionChars);
    keep_shortcut(s.spotlight_shortcut, current.spotlight_shortcut);

    for (const NumberRange& r : kRanges)
        if (s.*(r.field) < r.min || s.*(r.field) > r.max) s.*(r.field) = current.*(r.field);
    if (s.fps_temp_crit <= s.fps_temp_warn) s.fps_temp_crit = std::max(current.fps_temp_crit, s.fps_temp_warn + 1);

    if (!s.tab_home && !s.tab_quick && !s.tab_files && !s.tab_clipboard) {
        s.tab_home = current.tab_home;
        s.tab_quick = current.tab_quick;
        s.tab_files = current.tab_files;
        s.tab_clipboard = current.tab_clipboard;
    }
    s.start_with_windows = current.start_with_windows;
    s.language = normalize_language(s.language);
    return s;
}

ApiResult apply_remote_settings(App& app, const Json& remote, int64_t version,
                                const std::optional<std::string>& updated_at,
                                std::optional<uint64_t> unchanged_since) {
    if (!remote.is_object()) return local_error(kInvalidAccountSettings);

    struct Applied {
        std::optional<std::string> error;
        Settings copy;
        Later later;
        uint64_t generation = 0;
        bool superseded = false;
    };
    auto& settings = app.states.get<SettingsState>();
    Applied done;
    try {
        done = settings.live.with([&](Settings& live) -> Applied {
            Applied a;
            // A local change noted after this point is not part of what is
            // applied here; it keeps `dirty` set below.
            a.generation = SETTINGS_CHANGE_GENERATION.load();
            if (unchanged_since && a.generation != *unchanged_since) {
                a.superseded = true;
                return a;
            }
            const Settings current = clone_settings(live);
            Settings next = sanitize_remote_settings(current, merge_remote_settings(current, remote));
            a.later = run_side_effects(app, current, next);
            live = next;
            if (Status s = save_settings(settings.file, live); !s) {
                a.error = s.message();
                return a;
            }
            a.copy = clone_settings(live);
            return a;
        });
    } catch (const PoisonedLock& e) {
        return local_error(e.what());
    }
    if (done.superseded) return push_settings(app);
    if (done.later.windows_on_top) app.shell.post_main([app] { keep_windows_on_top(app); });
    if (done.later.hide_launcher)
        app.shell.post_main([app]() mutable { run_hook(app, &SettingsHooks::hide_spotlight, app); });
    if (done.error) return local_error(*done.error);

    if (done.later.language_changed) run_hook(app, &SettingsHooks::refresh_tray_menu, app);
    if (Status s = emit_settings_changed(app, done.copy); !s) return local_error(s.message());

    AccountState& account = app.states.get<AccountState>();
    Json status = account.with([&](AccountData& d) {
        d.file.synced_version = version;
        d.file.last_sync = updated_at;
        if (SETTINGS_CHANGE_GENERATION.load() == done.generation) d.file.dirty = false;
        account.save(d);
        return build_account_status(d);
    });
    emit_account_changed(app, status);
    return Json(nullptr);
}

}  // namespace dz
