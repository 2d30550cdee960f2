/*
 * Turns a player's report into bounded display texts and the JSON the page draws, and answers
 * get_media_state from the watcher's snapshot. player_text limits every player text in UTF-16
 * units, texts_of joins artist lists, and art addresses over their scheme's limit are dropped. The
 * meter flag and its wake signal are function-local statics shared by every thread that calls
 * them.
 */
#include "media/media_state.h"

#include "util/utf8_text.h"

#include <algorithm>

namespace dz {

namespace {

// The view points into `m` and is valid only while it lives; a missing or non-string key gives an
// empty view.
std::string_view text_of(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

// A list of texts (the xesam form) or a lone text; anything else is empty.
std::string texts_of(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end()) return {};
    if (it->is_string()) return player_text(it->get_ref<const std::string&>());
    if (!it->is_array()) return {};
    std::string out;
    for (const Json& v : *it) {
        if (!v.is_string()) continue;
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty()) continue;
        if (!out.empty()) out += ", ";
        // Each entry adds at most 2048 bytes (kPlayerTextMax * 4), and empty entries are skipped
        // so no ", , " appears.
        out += std::string_view(s).substr(0, kPlayerTextMax * 4);
        if (out.size() > kPlayerTextMax * 4) break;  // already longer than is kept
    }
    return player_text(out);
}

// Only `s` is lower-cased, and only ASCII, so `prefix` must already be lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string player_text(std::string_view text) {
    if (text.size() <= kPlayerTextMax) return std::string(text);  // bytes bound the units
    // Only a head is decoded: four bytes per unit hold more than is kept, so
    // a character cut at its end always lies past the cut.
    std::string head = lossy_utf8(text.substr(0, std::min(text.size(), kPlayerTextMax * 4)));
    // The head is returned whole only when it holds all of `text` and fits in 512 units. Otherwise
    // 511 units are kept and "…" adds one, e.g. 600 ASCII bytes give 511 letters plus "…".
    if (text.size() <= kPlayerTextMax * 4 && cut_utf16_units(head, kPlayerTextMax).size() == head.size()) return head;
    std::string out(cut_utf16_units(head, kPlayerTextMax - 1));
    out += "\u2026";
    return out;
}

bool valid_desktop_id(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.front() == '.' || id.front() == '-') return false;
    for (char c : id) {
        // Bytes outside ASCII fail every range here, so any non-ASCII id is refused.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

MediaProperties media_properties_from_report(const PlayerReport& r) {
    MediaProperties p;
    if (r.metadata.is_object()) {
        p.title = player_text(text_of(r.metadata, "xesam:title"));
        p.artist = texts_of(r.metadata, "xesam:artist");
        p.album = player_text(text_of(r.metadata, "xesam:album"));
        std::string_view url = text_of(r.metadata, "mpris:artUrl");
        // "DATA:" counts as data: too; such an address may be up to 4000256 bytes and any other up
        // to 8192, and past that art_url stays empty.
        if (url.size() <= (starts_with_nocase(url, "data:") ? kArtDataUrlMax : kArtUrlMax)) p.art_url = url;
    }
    // The source falls back to the desktop entry even when that is not a valid id; only
    // desktop_entry itself is filtered.
    p.source = player_text(!r.identity.empty() ? r.identity : r.desktop_entry);
    if (valid_desktop_id(r.desktop_entry)) p.desktop_entry = r.desktop_entry;
    return p;
}

Json media_state_to_json(const MediaState& s) {
    Json j = Json::object();
    if (!s.active) {
        j["active"] = false;
        j["pill_enabled"] = s.pill_enabled;
        j["playing"] = false;
        return j;
    }
    j["active"] = true;
    j["album"] = s.props.album;
    // Missing art or site goes out as JSON null, so the key is always present in the active form.
    j["art"] = s.art ? Json(*s.art) : Json(nullptr);
    j["artist"] = s.props.artist;
    j["desktop_entry"] = s.props.desktop_entry;
    j["pill_enabled"] = s.pill_enabled;
    j["playing"] = s.playing;
    j["site"] = s.site ? Json(*s.site) : Json(nullptr);
    j["source"] = s.props.source;
    j["title"] = s.props.title;
    return j;
}

std::atomic<bool>& meter_wanted() {
    static std::atomic<bool> flag{false};
    return flag;
}

WakeSignal& meter_wake() {
    static WakeSignal wake;
    return wake;
}

Json media_state_reply(MediaSnapshot* snap) {
    Json fallback = Json::object();
    fallback["playing"] = false;
    if (!snap) return fallback;
    std::string text;
    try {
        // The text is copied while the guard is held; a poisoned lock answers the fallback.
        text = snap->json.with([](std::string& s) { return s; });
    } catch (const PoisonedLock&) {
        return fallback;
    }
    if (text.empty()) return fallback;
    // Parsing with exceptions off turns unreadable text into a discarded value instead of a throw.
    Json v = Json::parse(text, nullptr, false);
    if (v.is_discarded()) return fallback;
    return v;
}

}  // namespace dz
