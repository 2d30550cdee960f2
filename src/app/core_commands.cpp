#include "app/core_commands.h"

#include "app/command_registry.h"
#include "app/dispatcher.h"
#include "platform/alert_sound.h"
#include "platform/battery.h"
#include "platform/url_opener.h"

#include <cstdint>

namespace dz {
namespace {

// Length in bytes of a Unicode White_Space character at the start of `s`,
// or 0.
size_t space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (s.size() >= 3) {
        uint32_t cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if ((b(0) & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
        if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
            cp == 0x205F || cp == 0x3000)
            return 3;
    }
    return 0;
}

// Length in bytes of a Unicode White_Space character at the end of `s`, or 0.
size_t space_at_end(std::string_view s) {
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_at_start(s.substr(s.size() - n)) == n) return n;
    return 0;
}

std::string_view trim(std::string_view s) {
    while (size_t n = space_at_start(s)) s.remove_prefix(n);
    while (size_t n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> accepted_link(std::string_view url) {
    std::string_view link = trim(url);
    if (link.size() > MAX_LINK_BYTES) return std::nullopt;
    if (link.starts_with("http://") || link.starts_with("https://") || equals_ascii_nocase(link, STORE_PRODUCT_LINK))
        return std::string(link);
    return std::nullopt;
}

void register_core_commands(CommandTable& t) {
    t.add("open_url", Mode::Sync, [](Call& call) {
        std::optional<std::string> link = accepted_link(call.text("url"));
        if (!link) return Outcome::error("link inválido");
        if (!call.app().states.get<UrlOpener>().open(*link)) return Outcome::error("não foi possível abrir o link");
        return Outcome::null();
    });
    t.add("open_github", Mode::Sync, [](Call& call) {
        if (!call.app().states.get<UrlOpener>().open(std::string(MAKER_PROFILE_URL)))
            return Outcome::error("não foi possível abrir o GitHub");
        return Outcome::null();
    });
    t.add("get_battery", Mode::Sync, [](Call& call) {
        return Outcome::value_of(battery_state_to_json(call.app().states.get<Battery>().read()));
    });
    t.add("play_alert", Mode::Sync, [](Call& call) {
        call.app().states.get<AlertSound>().play();
        return Outcome::null();
    });
}

}  // namespace dz
