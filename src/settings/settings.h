#pragma once
// The user's preferences: one flat record of 65 fields, its defaults, its
// strict readers and its writers.
//
// The readers check JSON types only, never ranges or allowed values: keeping
// values in range is the business of the start-up migrations, the setter
// commands and the settings sync.

#include "util/json.h"
#include "util/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Declaration order is the order of the JSON keys in the text forms and of
// the elements of the positional array form. Each member's name is its key.
struct Settings {
    std::string theme = "dark";
    std::string language = "auto";
    bool auto_hide = true;
    bool always_on_top = true;
    bool start_with_windows = false;
    bool task_notice = true;
    uint32_t task_notice_interval = 15;
    uint32_t task_notice_duration = 4;
    bool tab_home = true;
    bool tab_quick = true;
    bool tab_files = true;
    bool tab_clipboard = true;
    bool side_morvek = false;
    std::string weather_location;
    std::string temperature_unit = "celsius";
    bool pill_weather = false;
    std::string center_display = "clock";
    bool media_pill = true;
    bool media_home_player = true;
    bool media_pill_title = false;
    bool rec_indicator = true;
    bool dynamic_morvek = true;
    bool eyes_dance = true;
    bool eyes_react = true;
    bool eyes_sleep = true;
    bool eyes_typing = true;
    bool quick_dock = false;
    std::string notes_widget = "hover";
    bool show_widgets = true;
    uint32_t pomodoro_focus = 25;
    uint32_t pomodoro_short = 5;
    uint32_t pomodoro_long = 15;
    uint32_t pomodoro_cycles = 4;
    bool pomodoro_auto = false;
    bool widget_sound = true;
    bool smart_hide = true;
    std::string expand_mode = "hover";
    bool morvek_shortcut = false;
    bool quick_apps_home = false;
    bool tab_active_name_only = false;
    bool clip_capture = true;
    bool clip_panel = true;
    uint32_t clip_panel_secs = 5;
    uint32_t clip_limit = 200;
    bool spotlight = true;
    std::string spotlight_shortcut = "Win+Space";
    std::string spotlight_scope = "everywhere";
    bool spotlight_files = true;
    bool spotlight_contents = true;
    bool spotlight_tools = true;
    bool spotlight_dictionary = true;
    bool spotlight_timers = true;
    bool spotlight_morvek_data = true;
    bool spotlight_web = true;
    bool fps_mode = true;
    std::string fps_activation = "auto";
    std::string fps_position = "left";
    std::string fps_metric = "usage";
    bool fps_show_ram = false;
    uint32_t fps_target = 0;
    uint32_t fps_opacity = 70;
    uint32_t fps_temp_warn = 80;
    uint32_t fps_temp_crit = 90;
    bool fps_hide_from_capture = true;
    std::string fps_shortcut = "Alt+Shift+F";

    bool operator==(const Settings&) const = default;
};

enum class SettingKind : uint8_t { Text, Number, Flag };

// One field of the record: its key, its kind and where it lives. Exactly one
// of the three member pointers is set, the one of its kind.
struct SettingField {
    std::string_view key;
    SettingKind kind;
    std::string Settings::*text = nullptr;
    uint32_t Settings::*number = nullptr;
    bool Settings::*flag = nullptr;
};

inline constexpr size_t kSettingsFieldCount = 65;

// The 65 fields in declaration order.
const std::array<SettingField, kSettingsFieldCount>& settings_fields();

Settings make_default_settings();

// The field number (0..64) of a key, compared byte for byte; none for any
// other text (case matters, nothing is trimmed).
std::optional<size_t> settings_key_index(std::string_view key);

// Reads the record from JSON text in one pass: an object keyed by field name
// (absent fields take their defaults, unknown members are dropped, a repeated
// field fails) or a positional array of at most 65 elements. Strict JSON only;
// a byte-order mark is not white space. Gives a whole record or a failure.
Result<Settings> parse_settings_json(std::string_view text);

// The same two shapes from an in-memory JSON value (the settings sync).
Result<Settings> settings_from_json_value(const Json& value);

// Compact text: the 65 members in declaration order, no white space.
std::string settings_to_json(const Settings& s);

// The file form: one member per line, two spaces of indentation, ": "
// between name and value, no line break after the closing brace.
std::string settings_to_file_text(const Settings& s);

// In-memory object of the 65 members with keys in byte order (the sync's
// merge base and upload body).
Json settings_to_json_value(const Settings& s);

// The record as an insertion-ordered JSON value in declaration order: what
// command replies and the settings_changed event carry. Written compactly it
// gives exactly settings_to_json.
Json settings_to_record_value(const Settings& s);

// An independent copy (the record owns its texts, so a plain copy is deep).
inline Settings clone_settings(const Settings& s) { return s; }

// Brings old stored values up to date, in memory only.
void migrate_settings(Settings& s);

}  // namespace dz
