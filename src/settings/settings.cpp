/*
 * Turns settings records to and from JSON through one table that pairs each key with its kind and
 * a member pointer, so readers and writers never name fields one by one. Text is read by a
 * streaming reader that fills a default record as parser events arrive; an already parsed Json
 * value goes through assign_value. Both accept an object keyed by field name or an array taken by
 * position in table order, and both build errors of the form "invalid type: X, expected Y for
 * `key`". Writers emit every field, in table order or sorted by key.
 */
#include "settings/settings.h"

#include <algorithm>
#include <bitset>
#include <exception>

namespace dz {
namespace {

// Each maker sets only the member pointer that matches the kind and leaves the other two null;
// users switch on kind before dereferencing.
constexpr SettingField text_field(std::string_view key, std::string Settings::*m) {
    return SettingField{key, SettingKind::Text, m, nullptr, nullptr};
}
constexpr SettingField number_field(std::string_view key, uint32_t Settings::*m) {
    return SettingField{key, SettingKind::Number, nullptr, m, nullptr};
}
constexpr SettingField flag_field(std::string_view key, bool Settings::*m) {
    return SettingField{key, SettingKind::Flag, nullptr, nullptr, m};
}

// Stringizing the member name spells each key exactly as its member.
#define DZ_TEXT(name) text_field(#name, &Settings::name)
#define DZ_NUMBER(name) number_field(#name, &Settings::name)
#define DZ_FLAG(name) flag_field(#name, &Settings::name)

// This order is the array form's element order and the order of every writer but the sorted one;
// moving an entry changes what an array of settings means.
const std::array<SettingField, kSettingsFieldCount> kFields = {{
    DZ_TEXT(theme),
    DZ_TEXT(language),
    DZ_FLAG(auto_hide),
    DZ_FLAG(always_on_top),
    DZ_FLAG(start_with_windows),
    DZ_FLAG(task_notice),
    DZ_NUMBER(task_notice_interval),
    DZ_NUMBER(task_notice_duration),
    DZ_FLAG(tab_home),
    DZ_FLAG(tab_quick),
    DZ_FLAG(tab_files),
    DZ_FLAG(tab_clipboard),
    DZ_FLAG(side_morvek),
    DZ_TEXT(weather_location),
    DZ_TEXT(temperature_unit),
    DZ_FLAG(pill_weather),
    DZ_TEXT(center_display),
    DZ_FLAG(media_pill),
    DZ_FLAG(media_home_player),
    DZ_FLAG(media_pill_title),
    DZ_FLAG(rec_indicator),
    DZ_FLAG(dynamic_morvek),
    DZ_FLAG(eyes_dance),
    DZ_FLAG(eyes_react),
    DZ_FLAG(eyes_sleep),
    DZ_FLAG(eyes_typing),
    DZ_FLAG(quick_dock),
    DZ_TEXT(notes_widget),
    DZ_FLAG(show_widgets),
    DZ_NUMBER(pomodoro_focus),
    DZ_NUMBER(pomodoro_short),
    DZ_NUMBER(pomodoro_long),
    DZ_NUMBER(pomodoro_cycles),
    DZ_FLAG(pomodoro_auto),
    DZ_FLAG(widget_sound),
    DZ_FLAG(smart_hide),
    DZ_TEXT(expand_mode),
    DZ_FLAG(morvek_shortcut),
    DZ_FLAG(quick_apps_home),
    DZ_FLAG(tab_active_name_only),
    DZ_FLAG(clip_capture),
    DZ_FLAG(clip_panel),
    DZ_NUMBER(clip_panel_secs),
    DZ_NUMBER(clip_limit),
    DZ_FLAG(spotlight),
    DZ_TEXT(spotlight_shortcut),
    DZ_TEXT(spotlight_scope),
    DZ_FLAG(spotlight_files),
    DZ_FLAG(spotlight_contents),
    DZ_FLAG(spotlight_tools),
    DZ_FLAG(spotlight_dictionary),
    DZ_FLAG(spotlight_timers),
    DZ_FLAG(spotlight_morvek_data),
    DZ_FLAG(spotlight_web),
    DZ_FLAG(fps_mode),
    DZ_TEXT(fps_activation),
    DZ_TEXT(fps_position),
    DZ_TEXT(fps_metric),
    DZ_FLAG(fps_show_ram),
    DZ_NUMBER(fps_target),
    DZ_NUMBER(fps_opacity),
    DZ_NUMBER(fps_temp_warn),
    DZ_NUMBER(fps_temp_crit),
    DZ_FLAG(fps_hide_from_capture),
    DZ_TEXT(fps_shortcut),
}};

#undef DZ_TEXT
#undef DZ_NUMBER
#undef DZ_FLAG

const char* kind_expectation(SettingKind k) {
    switch (k) {
    case SettingKind::Text: return "a string";
    case SettingKind::Number: return "an integer from 0 to 4294967295";
    case SettingKind::Flag: return "a boolean";
    }
    // Reached only for a kind outside the enumerators.
    return "a value";
}

// Example: true for theme gives "invalid type: boolean `true`, expected a string for `theme`".
std::string type_failure(std::string_view found, const SettingField& f) {
    return "invalid type: " + std::string(found) + ", expected " + kind_expectation(f.kind) + " for `" +
           std::string(f.key) + "`";
}

// For a whole document that is neither object nor array, e.g. "invalid type: null, expected struct
// Settings".
std::string top_failure(std::string_view found) {
    return "invalid type: " + std::string(found) + ", expected struct Settings";
}

// ---- one-pass text reader -------------------------------------------------

// Fills a record straight from the parser's events, without building a JSON
// value. Depth 1 is the top object or array; anything deeper is the inside
// of a member that names no field, which the parser checks and we drop.
class SettingsReader : public nlohmann::json_sax<Json> {
public:
    // Writes straight into out, so a failed parse leaves it half filled; parse_settings_json then
    // drops it.
    explicit SettingsReader(Settings& out) : out_(out) {}

    const std::string& error() const { return error_; }

    bool null() override { return reject("null"); }
    bool boolean(bool v) override {
        const char* found = v ? "boolean `true`" : "boolean `false`";
        const SettingField* f = nullptr;
        if (!place(found, f)) return false;
        if (!f) return true;
        if (f->kind != SettingKind::Flag) return fail(type_failure(found, *f));
        out_.*(f->flag) = v;
        return true;
    }
    bool number_integer(number_integer_t v) override {
        // Only negative numbers (and -0) arrive here.
        return reject("integer `" + std::to_string(v) + "`");
    }
    // Every non-negative integer arrives here; 4294967296 for clip_limit fails with the integer
    // quoted, as does any number for a text or flag field.
    bool number_unsigned(number_unsigned_t v) override {
        const std::string found = "integer `" + std::to_string(v) + "`";
        const SettingField* f = nullptr;
        if (!place(found, f)) return false;
        if (!f) return true;
        if (f->kind != SettingKind::Number || v > 0xFFFFFFFFull) return fail(type_failure(found, *f));
        out_.*(f->number) = static_cast<uint32_t>(v);
        return true;
    }
    bool number_float(number_float_t, const string_t& raw) override {
        // 5.0, 5e0 and numbers beyond 64 bits: never an integer of ours.
        return reject("floating point `" + raw + "`");
    }
    bool string(string_t& v) override {
        const SettingField* f = nullptr;
        if (!place("string", f)) return false;
        if (!f) return true;
        if (f->kind != SettingKind::Text) return fail(type_failure("string", *f));
        out_.*(f->text) = std::move(v);
        return true;
    }
    // Fails wherever it appears, even inside an unknown member.
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    // Objects and arrays share open and close; only the outermost one's kind decides how depth-1
    // values find their field.
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        // Keys of nested objects belong to values that are dropped or rejected anyway.
        if (depth_ != 1) return true;
        auto idx = settings_key_index(k);
        // An unknown key is allowed, and its value, however nested, is then dropped.
        if (!idx) {
            field_ = kUnknown;
            return true;
        }
        // Only known keys are checked for repeats: {"theme":"a","theme":"b"} fails, two unknown
        // keys of one name do not.
        if (present_.test(*idx)) return fail("duplicate field `" + k + "`");
        present_.set(*idx);
        field_ = *idx;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // A message set earlier by a handler stays; returning false stops the parse.
        if (error_.empty()) error_ = ex.what();
        return false;
    }

private:
    static constexpr size_t kUnknown = static_cast<size_t>(-1);

    bool fail(std::string message) {
        // First message wins, so later failures cannot hide the cause.
        if (error_.empty()) error_ = std::move(message);
        return false;
    }
    // Where a value stands. False (with the error set) when it may not stand
    // there; otherwise `f` is its field, or null when the value is dropped
    // (inside an unknown member, or an unknown member itself).
    bool place(const std::string& found, const SettingField*& f) {
        f = nullptr;
        // Depth 0 means a scalar is the whole document.
        if (depth_ == 0) return fail(top_failure(found));
        if (depth_ > 1) return true;
        if (is_object_) {
            if (field_ != kUnknown) f = &kFields[field_];
            return true;
        }
        // In an array each element takes the next field in table order, so the element after the
        // last field fails.
        if (next_element_ >= kSettingsFieldCount) return fail("invalid length 66, expected at most 65 elements");
        f = &kFields[next_element_++];
        return true;
    }

    // A value that no field accepts: fine only where it is dropped.
    bool reject(const std::string& found) {
        // Example: null under theme fails, null under an unknown key is ignored, and in an array
        // it fails against its position's field.
        const SettingField* f = nullptr;
        if (!place(found, f)) return false;
        return f ? fail(type_failure(found, *f)) : true;
    }

    bool open(bool object) {
        // The first container sets the mode: object means keyed fields, array means positional
        // ones.
        if (depth_ == 0) {
            is_object_ = object;
            depth_ = 1;
            return true;
        }
        // A container at depth 1 is a field's value, which no field takes: it fails for a known
        // key or any array position and is walked and dropped under an unknown key.
        if (depth_ == 1 && !reject(object ? "map" : "sequence")) return false;
        // Depth is capped at kMaxJsonDepth before going deeper, so a deeply nested unknown member
        // fails too.
        if (static_cast<size_t>(depth_) >= kMaxJsonDepth) return fail(too_deep_error());
        ++depth_;
        return true;
    }

    bool close() {
        // Closing the top container returns depth to 0; the strict parse lets nothing follow it.
        --depth_;
        return true;
    }

    Settings& out_;
    std::string error_;
    int depth_ = 0;
    bool is_object_ = false;
    // Index of the field the current depth-1 key named, or kUnknown.
    size_t field_ = kUnknown;
    size_t next_element_ = 0;
    // Keys already seen in object mode, one bit per table entry.
    std::bitset<kSettingsFieldCount> present_;
};

// ---- in-memory reader -----------------------------------------------------

Status assign_value(Settings& s, const SettingField& f, const Json& v) {
    // Values of the wrong kind break out to one shared error that names the Json type, e.g.
    // "invalid type: string, expected a boolean for `auto_hide`"; numbers take whatever as_u32
    // accepts.
    switch (f.kind) {
    case SettingKind::Text:
        if (!v.is_string()) break;
        s.*(f.text) = v.get<std::string>();
        return Status::ok();
    case SettingKind::Number:
        if (auto n = as_u32(v)) {
            s.*(f.number) = *n;
            return Status::ok();
        }
        break;
    case SettingKind::Flag:
        if (!v.is_boolean()) break;
        s.*(f.flag) = v.get<bool>();
        return Status::ok();
    }
    return Status::fail("invalid type: " + std::string(v.type_name()) + ", expected " + kind_expectation(f.kind) +
                        " for `" + std::string(f.key) + "`");
}

// ---- writers --------------------------------------------------------------

void append_escaped(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

void append_value(std::string& out, const Settings& s, const SettingField& f) {
    // Numbers are written in decimal and flags as the bare literals true and false.
    switch (f.kind) {
    case SettingKind::Text: append_escaped(out, s.*(f.text)); break;
    case SettingKind::Number: out += std::to_string(s.*(f.number)); break;
    case SettingKind::Flag: out += (s.*(f.flag)) ? "true" : "false"; break;
    }
}

Json json_of(const Settings& s, const SettingField& f) {
    switch (f.kind) {
    case SettingKind::Text: return Json(s.*(f.text));
    case SettingKind::Number: return Json(s.*(f.number));
    case SettingKind::Flag: return Json(s.*(f.flag));
    }
    // Only a kind outside the three enumerators gets here.
    return Json(nullptr);
}

}  // namespace

const std::array<SettingField, kSettingsFieldCount>& settings_fields() { return kFields; }

// Defaults are whatever the Settings member initializers give.
Settings make_default_settings() { return Settings{}; }

std::optional<size_t> settings_key_index(std::string_view key) {
    // Linear, exact and case-sensitive: "Theme" is unknown.
    for (size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].key == key) return i;
    return std::nullopt;
}

Result<Settings> parse_settings_json(std::string_view text) {
    // The parser would skip a byte-order mark; for us it is not white space.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return Result<Settings>::fail("unexpected byte-order mark at line 1, column 1");
    // The parser takes a NUL byte for the end of the text.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return Result<Settings>::fail("unexpected NUL byte at offset " + std::to_string(nul));
    // Starting from defaults means any field the text leaves out keeps its default value.
    Settings s = make_default_settings();
    SettingsReader reader(s);
    bool ok = false;
    try {
        // The last argument asks for a strict parse: the whole text must be one value with only
        // white space after it.
        ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        // A reader message explains more than the exception, so it is preferred.
        return Result<Settings>::fail(reader.error().empty() ? e.what() : reader.error());
    }
    // False with no message falls back to a generic one.
    if (!ok) return Result<Settings>::fail(reader.error().empty() ? "invalid JSON" : reader.error());
    return s;
}

Result<Settings> settings_from_json_value(const Json& value) {
    // Same shapes as the text reader, with defaults for absent fields and unknown keys skipped.
    Settings s = make_default_settings();
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto idx = settings_key_index(it.key());
            if (!idx) continue;
            if (Status st = assign_value(s, kFields[*idx], it.value()); !st) return Result<Settings>::fail(st.message());
        }
        return s;
    }
    if (value.is_array()) {
        // Here the count is checked up front and the message quotes the real size.
        if (value.size() > kSettingsFieldCount)
            return Result<Settings>::fail("invalid length " + std::to_string(value.size()) +
                                          ", expected at most 65 elements");
        for (size_t i = 0; i < value.size(); ++i)
            if (Status st = assign_value(s, kFields[i], value[i]); !st) return Result<Settings>::fail(st.message());
        return s;
    }
    // Any scalar lands here, named by its Json type name, e.g. null or number.
    return Result<Settings>::fail(top_failure(value.type_name()));
}

// Compact, every field in table order; the reserved size is only a first capacity and the string
// grows past it when needed.
std::string settings_to_json(const Settings& s) {
    std::string out;
    out.reserve(1600);
    out.push_back('{');
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (i) out.push_back(',');
        append_escaped(out, kFields[i].key);
        out.push_back(':');
        append_value(out, s, kFields[i]);
    }
    out.push_back('}');
    return out;
}

std::string settings_to_file_text(const Settings& s) {
    std::string out;
    out.reserve(1900);
    // Same members as settings_to_json, one per line indented two spaces, no comma after the last
    // and no newline after the closing brace.
    out += "{\n";
    for (size_t i = 0; i < kFields.size(); ++i) {
        out += "  ";
        append_escaped(out, kFields[i].key);
        out += ": ";
        append_value(out, s, kFields[i]);
        if (i + 1 < kFields.size()) out.push_back(',');
        out.push_back('\n');
    }
    out.push_back('}');
    return out;
}

Json settings_to_json_value(const Settings& s) {
    // Sorts table indexes by key with byte-wise string_view comparison and inserts the members in
    // that order.
    std::array<size_t, kSettingsFieldCount> order{};
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [](size_t a, size_t b) { return kFields[a].key < kFields[b].key; });
    Json out = Json::object();
    for (size_t i : order) out[std::string(kFields[i].key)] = json_of(s, kFields[i]);
    return out;
}

Json settings_to_record_value(const Settings& s) {
    Json out = Json::object();
    for (const auto& f : kFields) out[std::string(f.key)] = json_of(s, f);
    return out;
}

void migrate_settings(Settings& s) {
    // Maps each listed fps_position to one side: "top-right" becomes "right", "top" becomes
    // "left"; other values stay.
    if (s.fps_position == "top" || s.fps_position == "top-left" || s.fps_position == "bottom-left")
        s.fps_position = "left";
    else if (s.fps_position == "top-right" || s.fps_position == "bottom-right")
        s.fps_position = "right";
    // Only this exact shortcut text changes.
    if (s.fps_shortcut == "Alt+F") s.fps_shortcut = "Alt+Shift+F";
    // Opacity outside 30 to 100 resets to 70: 0 and 150 become 70, while 30 and 100 stay.
    if (s.fps_opacity < 30 || s.fps_opacity > 100) s.fps_opacity = 70;
}

}  // namespace dz
