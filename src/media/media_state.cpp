#include "media/media_state.h"

namespace dz {

namespace {

std::string text_of(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// A list of texts (the xesam form) or a lone text; anything else is empty.
std::string texts_of(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (!it->is_array()) return {};
    std::string out;
    for (const Json& v : *it) {
        if (!v.is_string()) continue;
        std::string s = v.get<std::string>();
        if (s.empty()) continue;
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

}  // namespace

MediaProperties media_properties_from_report(const PlayerReport& r) {
    MediaProperties p;
    if (r.metadata.is_object()) {
        p.title = text_of(r.metadata, "xesam:title");
        p.artist = texts_of(r.metadata, "xesam:artist");
        p.album = text_of(r.metadata, "xesam:album");
        p.art_url = text_of(r.metadata, "mpris:artUrl");
    }
    p.source = !r.identity.empty() ? r.identity : r.desktop_entry;
    p.desktop_entry = r.desktop_entry;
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
    j["art"] = s.art ? Json(*s.art) : Json(nullptr);
    j["artist"] = s.props.artist;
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
        text = snap->json.with([](std::string& s) { return s; });
    } catch (const PoisonedLock&) {
        return fallback;
    }
    if (text.empty()) return fallback;
    Json v = Json::parse(text, nullptr, false);
    if (v.is_discarded()) return fallback;
    return v;
}

}  // namespace dz
