// The settings reader on arbitrary bytes: it must never crash, and what it
// accepts must write back to text that reads as the same record.

#include "settings/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    dz::Result<dz::Settings> parsed = dz::parse_settings_json(text);
    if (!parsed) return 0;
    const dz::Settings& s = parsed.value();

    dz::Result<dz::Settings> compact = dz::parse_settings_json(dz::settings_to_json(s));
    if (!compact || !(compact.value() == s)) std::abort();
    dz::Result<dz::Settings> file = dz::parse_settings_json(dz::settings_to_file_text(s));
    if (!file || !(file.value() == s)) std::abort();
    dz::Result<dz::Settings> value = dz::settings_from_json_value(dz::settings_to_json_value(s));
    if (!value || !(value.value() == s)) std::abort();

    dz::Settings migrated = s;
    dz::migrate_settings(migrated);
    return 0;
}
