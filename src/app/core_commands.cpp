/*
 * Registers the small Sync-mode commands of the core: opening links, opening the maker's profile,
 * reading the battery, acknowledging the page's save before quitting, and playing the alert sound.
 * Links pass through accepted_link before any reach UrlOpener, and open_url turns a refusal into
 * an error without opening anything. Each command looks up its service in app.states on every
 * call.
 */
#include "app/core_commands.h"

#include "app/tray_menu.h"
#include "core/dispatcher.h"
#include "platform/alert_sound.h"
#include "platform/battery.h"
#include "platform/url_opener.h"
#include "util/unicode_space.h"

namespace dz {
namespace {

// Only A–Z are folded. Every other byte, including those of multibyte UTF-8 letters, must match
// exactly, and unequal lengths fail at once. For example, "AbC" equals "abc", but "É" never equals
// "é".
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
    std::string_view link = trim_unicode_space(url);
    // The length is checked after trimming, so surrounding white space does not count toward
    // MAX_LINK_BYTES.
    if (link.size() > MAX_LINK_BYTES) return std::nullopt;
    if (link.starts_with("http://") || link.starts_with("https://") || equals_ascii_nocase(link, STORE_PRODUCT_LINK))
        return std::string(link);
    return std::nullopt;
}

void register_core_commands(CommandTable& t) {
    t.add("open_url", Mode::Sync, [](Call& call) {
        std::optional<std::string> link = accepted_link(call.text("url"));
        if (!link) return Outcome::error("link inválido");
        // A link that was accepted but failed to open gets its own error, distinct from a refused
        // link.
        if (!call.app().states.get<UrlOpener>().open(*link)) return Outcome::error("não foi possível abrir o link");
        return Outcome::null();
    });
    t.add("open_github", Mode::Sync, [](Call& call) {
        if (!call.app().states.get<UrlOpener>().open(std::string(MAKER_PROFILE_URL)))
            return Outcome::error("não foi possível abrir o GitHub");
        return Outcome::null();
    });
    t.add("get_battery", Mode::Sync, [](Call& call) {
        // Reads the battery afresh on each call, independent of the watcher's last kept reading.
        return Outcome::value_of(battery_state_to_json(call.app().states.get<Battery>().read()));
    });
    // The morvek page has written what it held for the quit under way.
    t.add("page_saved_for_quit", Mode::Sync, [](Call& call) {
        page_saved_for_quit(call.app());
        return Outcome::null();
    });
    t.add("play_alert", Mode::Sync, [](Call& call) {
        call.app().states.get<AlertSound>().play();
        return Outcome::null();
    });
}

}  // namespace dz
