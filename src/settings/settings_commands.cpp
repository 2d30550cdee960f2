// The settings commands: get_settings, get_language and one setter per kind
// of field. A setter checks the key and the value, applies the key's effect,
// stores it, rewrites settings.json, tells every page and the settings sync,
// and answers with the whole new record. A refusal changes nothing.

#include "settings/settings_commands.h"

#include "core/desktop_flags.h"
#include "core/dispatcher.h"
#include "core/language.h"
#include "core/shortcut_text.h"
#include "settings/autostart.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_state.h"
#include "util/unicode_space.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dz {
namespace {

constexpr const char* kUnknownKey = "configuração desconhecida";
constexpr const char* kOutOfRange = "valor fora do limite";
constexpr const char* kKeepOneTab = "Mantenha pelo menos uma aba ativa";
constexpr const char* kNoMainWindow = "janela principal não encontrada";
constexpr const char* kNoAutostart = "início com o sistema indisponível";
constexpr const char* kRegionTooLong = "Nome da região muito longo";
constexpr size_t kMaxRegionChars = 80;

// Calls one hook when the program registered it; nothing otherwise.
template <typename Member, typename... Args>
void run_hook(App& app, Member SettingsHooks::*member, Args&&... args) {
    SettingsHooks* hooks = app.states.try_get<SettingsHooks>();
    if (hooks && hooks->*member) (hooks->*member)(std::forward<Args>(args)...);
}

const SettingField* field_of_kind(std::string_view key, SettingKind kind) {
    auto idx = settings_key_index(key);
    if (!idx) return nullptr;
    const SettingField& f = settings_fields()[*idx];
    return f.kind == kind ? &f : nullptr;
}

// ---- the common end of a setter -------------------------------------------

// Saves the live record and takes the copy to answer with; a failed save
// keeps the change in memory and ends the setter with its text.
std::optional<std::string> save_live(const SettingsState& state, const Settings& live) {
    if (Status s = save_settings(state.file, live); !s) return s.message();
    return std::nullopt;
}

// Sends the event, tells the account and answers the copy.
Outcome announce(App& app, const Settings& copy) {
    if (Status s = emit_settings_changed(app, copy); !s) return Outcome::error(s.message());
    run_hook(app, &SettingsHooks::note_settings_changed, app);
    return Outcome::value_of(settings_to_record_value(copy));
}

// ---- set_setting ------------------------------------------------------------

// The key's check and effect, with the lock held. A refusal comes before
// anything changed.
std::optional<std::string> apply_flag(App& app, Settings& s, const SettingField& f, bool value) {
    const std::string_view key = f.key;

    if (key == "always_on_top") {
        if (!app.shell.window_exists("main")) return std::string(kNoMainWindow);
        if (Status st = app.shell.set_always_on_top("main", value); !st) return st.message();
        if (app.shell.window_exists("side")) (void)app.shell.set_always_on_top("side", value);
        s.always_on_top = value;
        run_hook(app, &SettingsHooks::set_side_window_enabled, app, !value && s.side_morvek);
        return std::nullopt;
    }
    if (key == "start_with_windows") {
        Autostart* autostart = app.states.try_get<Autostart>();
        if (!autostart) return std::string(kNoAutostart);
        if (Status st = autostart->set_enabled(value); !st) return st.message();
        s.start_with_windows = value;
        return std::nullopt;
    }
    if (key == "tab_home" || key == "tab_quick" || key == "tab_files" || key == "tab_clipboard") {
        Settings copy = clone_settings(s);
        copy.*(f.flag) = value;
        if (!copy.tab_home && !copy.tab_quick && !copy.tab_files && !copy.tab_clipboard)
            return std::string(kKeepOneTab);
        s = std::move(copy);
        return std::nullopt;
    }

    s.*(f.flag) = value;
    // The cursor tracker reads hiding and collapsing switches on its next
    // tick, the recording detector its own two.
    desktop_flags().cursor_wake.notify();
    desktop_flags().recording_wake.notify();
    if (key == "side_morvek") {
        run_hook(app, &SettingsHooks::set_side_window_enabled, app, value && !s.always_on_top);
    } else if (key == "dynamic_morvek" || key == "eyes_typing") {
        apply_eyes_flags(s);
    } else if (key == "morvek_shortcut") {
        run_hook(app, &SettingsHooks::post_morvek_hotkey_toggle, value);
    } else if (key == "spotlight") {
        run_hook(app, &SettingsHooks::apply_spotlight_shortcut, std::as_const(s));
        if (!value) {
            run_hook(app, &SettingsHooks::hide_spotlight, app);
            run_hook(app, &SettingsHooks::stop_search_worker);
        }
        run_hook(app, &SettingsHooks::spawn_spotlight_window_task, app, value);
    } else if (key == "spotlight_files") {
        if (!value) run_hook(app, &SettingsHooks::stop_search_worker);
    }
    return std::nullopt;
}

Outcome set_setting(App& app, const std::string& key, bool value) {
    auto& state = app.states.get<SettingsState>();
    // The lock stays held across the save, the event and the account call.
    return state.live.with([&](Settings& s) -> Outcome {
        const SettingField* f = field_of_kind(key, SettingKind::Flag);
        if (!f) return Outcome::error(kUnknownKey);
        if (auto refused = apply_flag(app, s, *f, value)) return Outcome::error(*refused);
        if (auto failed = save_live(state, s)) return Outcome::error(*failed);
        return announce(app, clone_settings(s));
    });
}

// ---- set_number_setting -----------------------------------------------------

struct NumberRange {
    std::string_view key;
    uint32_t min;
    uint32_t max;
};

constexpr NumberRange kNumberRanges[] = {
    {"task_notice_interval", 1, 240}, {"task_notice_duration", 1, 30}, {"pomodoro_focus", 1, 180},
    {"pomodoro_short", 1, 60},        {"pomodoro_long", 1, 90},        {"pomodoro_cycles", 2, 10},
    {"clip_panel_secs", 2, 30},       {"clip_limit", 20, 1000},        {"fps_target", 0, 1000},
    {"fps_opacity", 30, 100},         {"fps_temp_warn", 50, 110},      {"fps_temp_crit", 55, 120},
};

Outcome set_number_setting(App& app, const std::string& key, uint32_t value) {
    auto& state = app.states.get<SettingsState>();
    return state.live.with([&](Settings& s) -> Outcome {
        const SettingField* f = field_of_kind(key, SettingKind::Number);
        if (!f) return Outcome::error(kUnknownKey);
        const NumberRange* range = nullptr;
        for (const NumberRange& r : kNumberRanges)
            if (r.key == key) range = &r;
        if (!range) return Outcome::error(kUnknownKey);
        if (value < range->min || value > range->max) return Outcome::error(kOutOfRange);
        // The critical threshold must stay above the warning one; the warning
        // threshold is not compared with the critical one.
        if (key == "fps_temp_crit" && value <= s.fps_temp_warn) return Outcome::error(kOutOfRange);
        s.*(f->number) = value;
        if (auto failed = save_live(state, s)) return Outcome::error(*failed);
        return announce(app, clone_settings(s));
    });
}

// ---- set_text_setting -------------------------------------------------------

// A text key with a fixed set of values and its refusal.
struct TextChoice {
    std::string_view key;
    std::array<std::string_view, 3> values;  // unused places stay empty
    const char* refusal;
    bool translated;  // the refusal goes out in the interface language
};

const TextChoice kTextChoices[] = {
    {"theme", {"dark", "light", "auto"}, "Tema inválido", false},
    {"temperature_unit", {"celsius", "fahrenheit"}, "Unidade de temperatura inválida", false},
    {"center_display", {"clock", "eyes"}, "Opção de exibição inválida", false},
    {"notes_widget", {"off", "hover", "always"}, "Opção da faixa de notas inválida", false},
    {"expand_mode", {"hover", "delay", "click"}, "Modo de expansão inválido", false},
    {"spotlight_scope", {"everywhere", "desktop"}, "Opção de local inválida", false},
    {"fps_activation", {"auto", "hotkey"}, "Modo de ativação inválido", true},
    {"fps_position", {"left", "right"}, "Posição do HUD inválida", true},
    {"fps_metric", {"usage", "temperature"}, "Métrica do HUD inválida", true},
};

// The value to store for a text key, or the refusal.
Result<std::string> checked_text(std::string_view key, const std::string& value) {
    for (const TextChoice& c : kTextChoices) {
        if (c.key != key) continue;
        for (std::string_view v : c.values)
            if (!v.empty() && v == value) return value;
        return Result<std::string>::fail(c.translated ? translate(c.refusal) : std::string(c.refusal));
    }
    if (key == "language") return normalize_language(value);
    if (key == "weather_location") {
        std::string_view trimmed = trim_unicode_space(value);
        if (count_scalars(trimmed) > kMaxRegionChars) return Result<std::string>::fail(kRegionTooLong);
        return std::string(trimmed);
    }
    // spotlight_shortcut, fps_shortcut: the canonical form is stored.
    return normalize_shortcut_text(value);
}

Outcome set_text_setting(App& app, const std::string& key, const std::string& value) {
    auto& state = app.states.get<SettingsState>();
    struct Locked {
        std::optional<std::string> error;
        Settings copy;
    };
    // Unlike the other two setters, the lock is released before the event,
    // the tray refresh and the account call.
    Locked done = state.live.with([&](Settings& s) -> Locked {
        const SettingField* f = field_of_kind(key, SettingKind::Text);
        if (!f) return {std::string(kUnknownKey), {}};
        Result<std::string> checked = checked_text(key, value);
        if (!checked) return {checked.message(), {}};

        s.*(f->text) = std::move(checked.value());
        if (key == "language") {
            set_ui_language(resolve_language(s.language));
        } else if (key == "center_display") {
            apply_eyes_flags(s);
        } else if (key == "spotlight_shortcut" || key == "spotlight_scope") {
            run_hook(app, &SettingsHooks::apply_spotlight_shortcut, std::as_const(s));
        } else if (key == "fps_shortcut") {
            run_hook(app, &SettingsHooks::apply_fps_shortcut, std::as_const(s.fps_shortcut));
        }
        if (auto failed = save_live(state, s)) return {std::move(failed), {}};
        return {std::nullopt, clone_settings(s)};
    });
    if (done.error) return Outcome::error(*done.error);
    if (key == "language") run_hook(app, &SettingsHooks::refresh_tray_menu, app);
    return announce(app, done.copy);
}

// ---- readers ------------------------------------------------------------------

Outcome get_settings(App& app) {
    auto& state = app.states.get<SettingsState>();
    Settings copy = state.live.with([](Settings& s) { return clone_settings(s); });
    return Outcome::value_of(settings_to_record_value(copy));
}

Outcome get_language(App& app) {
    std::string pref = "auto";
    if (auto* state = app.states.try_get<SettingsState>()) {
        try {
            pref = state->live.with([](Settings& s) { return normalize_language(s.language); });
        } catch (const PoisonedLock&) {
            // Never fails: a poisoned lock reads as "auto".
        }
    }
    Json out = Json::object();
    out["lang"] = language_code(resolve_language(pref));
    out["pref"] = pref;
    return Outcome::value_of(std::move(out));
}

}  // namespace

Status emit_settings_changed(App& app, const Settings& settings) {
    app.shell.emit("settings_changed", settings_to_record_value(settings));
    return Status::ok();
}

bool apply_eyes_flags(const Settings& settings) {
    const bool eyes = settings.dynamic_morvek && settings.center_display == "eyes";
    const bool typing = eyes && settings.eyes_typing;
    DesktopFlags& flags = desktop_flags();
    if (flags.eyes_active.exchange(eyes) != eyes) flags.tray_wake.notify();
    if (flags.typing_active.exchange(typing) != typing) flags.typing_wake.notify();
    flags.cursor_wake.notify();  // the eyes follow the cursor from now on
    flags.recording_wake.notify();
    return typing;
}

void register_settings_commands(CommandTable& t) {
    t.add("get_settings", Mode::Sync, [](Call& c) { return get_settings(c.app()); });
    t.add("get_language", Mode::Sync, [](Call& c) { return get_language(c.app()); });
    t.add("set_setting", Mode::Sync, [](Call& c) {
        std::string key = c.text("key");
        bool enabled = c.boolean("enabled");
        return set_setting(c.app(), key, enabled);
    });
    t.add("set_number_setting", Mode::Sync, [](Call& c) {
        std::string key = c.text("key");
        uint32_t value = c.u32("value");
        return set_number_setting(c.app(), key, value);
    });
    t.add("set_text_setting", Mode::Sync, [](Call& c) {
        std::string key = c.text("key");
        std::string value = c.text("value");
        return set_text_setting(c.app(), key, value);
    });
}

}  // namespace dz
