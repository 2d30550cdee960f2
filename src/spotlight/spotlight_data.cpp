#include "spotlight/spotlight_data.h"

#include "settings/settings_state.h"
#include "spotlight/scalar_prefix.h"
#include "util/unicode_space.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace dz {

namespace {

// One scalar value of UTF-8 text at `i`, advancing past it; U+FFFD for a
// byte that starts none.
char32_t next_scalar(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Length comes from the lead byte: for example, 0xC3 gives 2 and 0xE2 gives 3. Continuation
    // bytes and bytes from 0xF8 up give 0. The following bytes are not checked, only counted.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut short by the end of the text also yields U+FFFD and advances one byte.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += size_t(len);
    return v;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The scan skips past the inserted text, so a replacement that contains `from` is not
        // scanned again.
        pos += to.size();
    }
}

Json copied(const Json& o, const char* key) {
    auto it = o.find(key);
    // A missing key becomes JSON null, so each output object always has that member.
    return it == o.end() ? Json(nullptr) : *it;
}

bool is_true(const Json& o, const char* key) {
    auto it = o.find(key);
    // Only a boolean true counts; a string "true" or the number 1 reads as false.
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

const Json* array_member(const Json& root, const char* key) {
    if (!root.is_object()) return nullptr;
    auto it = root.find(key);
    return it != root.end() && it->is_array() ? &*it : nullptr;
}

Json todos_of(const Json& root) {
    Json out = Json::array();
    const Json* list = array_member(root, "todos");
    if (!list) return out;
    for (const Json& e : *list) {
        // The cap counts kept entries, so malformed entries that are skipped do not use up the
        // limit.
        if (out.size() >= kDataTodosMax) break;
        if (!e.is_object()) continue;
        auto text = e.find("text");
        if (text == e.end() || !text->is_string()) continue;
        Json t = Json::object();
        t["date"] = copied(e, "date");
        t["done"] = is_true(e, "done");
        t["text"] = first_scalars(text->get_ref<const std::string&>(), kTodoTextMax);
        t["time"] = copied(e, "time");
        out.push_back(std::move(t));
    }
    return out;
}

Json notes_of(const Json& root) {
    Json out = Json::array();
    const Json* list = array_member(root, "notes");
    if (!list) return out;
    for (const Json& e : *list) {
        if (out.size() >= kDataNotesMax) break;
        if (!e.is_object()) continue;
        auto html = e.find("html");
        if (html == e.end() || !html->is_string()) continue;
        auto title = e.find("title");
        Json n = Json::object();
        n["text"] = first_scalars(html_to_text(html->get_ref<const std::string&>()), kNoteTextMax);
        // A missing or non-string title becomes an empty string.
        n["title"] = title != e.end() && title->is_string() ? title->get<std::string>() : std::string();
        n["updated"] = copied(e, "updated");
        out.push_back(std::move(n));
    }
    return out;
}

uint64_t clip_key(const Json& e) {
    auto ts = e.find("ts");
    if (ts == e.end()) return 0;
    if (ts->is_number_unsigned()) return ts->get<uint64_t>();
    // A negative, fractional or non-numeric ts gives key 0, which sorts such clips last.
    if (ts->is_number_integer()) return ts->get<int64_t>() > 0 ? uint64_t(ts->get<int64_t>()) : 0;
    return 0;
}

Json clips_of(const Json& root) {
    Json out = Json::array();
    const Json* list = array_member(root, "clips");
    if (!list) return out;
    std::vector<const Json*> kept;
    for (const Json& e : *list) {
        if (!e.is_object()) continue;
        auto type = e.find("type");
        auto text = e.find("text");
        if (type == e.end() || !type->is_string() || text == e.end() || !text->is_string()) continue;
        const std::string& t = type->get_ref<const std::string&>();
        if (t != "color" && t != "text" && t != "link") continue;
        if (trim_unicode_space(text->get_ref<const std::string&>()).empty()) continue;
        kept.push_back(&e);
    }
    // Sorting happens before the cap, so the newest kDataClipsMax clips are kept. The stable sort
    // keeps file order among clips with equal timestamps.
    std::stable_sort(kept.begin(), kept.end(), [](const Json* a, const Json* b) { return clip_key(*a) > clip_key(*b); });
    for (const Json* e : kept) {
        if (out.size() >= kDataClipsMax) break;
        Json c = Json::object();
        c["fav"] = is_true(*e, "fav");
        c["text"] = first_scalars((*e)["text"].get_ref<const std::string&>(), kClipTextMax);
        c["ts"] = copied(*e, "ts");
        c["type"] = (*e)["type"];
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<int64_t> last_write(const std::filesystem::path& file) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // The count is in the file clock's own unit and serves only as an equality stamp for the
    // cache.
    return int64_t(t.time_since_epoch().count());
}

bool both_switches_on(App& app) {
    auto* settings = app.states.try_get<SettingsState>();
    if (!settings) return false;
    try {
        // A missing settings state or a poisoned lock counts as switched off.
        return settings->live.with([](const Settings& s) { return s.spotlight && s.spotlight_morvek_data; });
    } catch (const PoisonedLock&) {
        return false;
    }
}

}  // namespace

SpotlightDataCache& spotlight_data_cache() {
    static SpotlightDataCache cache;
    return cache;
}

void reset_spotlight_data_cache_for_test() {
    // Empties the cached stamp and lists, so the next spotlight_data call reads the file again.
    spotlight_data_cache().slot.with_even_poisoned([](auto& s) { s.reset(); });
}

Json empty_spotlight_data() {
    Json out = Json::object();
    out["clips"] = Json::array();
    out["notes"] = Json::array();
    out["todos"] = Json::array();
    return out;
}

std::string html_to_text(std::string_view html) {
    std::string plain;
    plain.reserve(html.size());
    bool in_tag = false;
    for (char c : html) {
        if (c == '<') {
            // The space keeps words apart: "a<br>b" gives "a b", not "ab".
            plain += ' ';
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            plain += c;
        }
    }
    replace_all(plain, "&nbsp;", " ");
    replace_all(plain, "&lt;", "<");
    replace_all(plain, "&gt;", ">");
    replace_all(plain, "&quot;", "\"");
    replace_all(plain, "&#39;", "'");
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    replace_all(plain, "&amp;", "&");

    std::string out;
    out.reserve(plain.size());
    bool pending_space = false;
    size_t i = 0;
    while (i < plain.size()) {
        const size_t start = i;
        const char32_t c = next_scalar(plain, i);
        if (is_unicode_space(c)) {
            // Space before any text never sets the flag, and a trailing flag is never written, so
            // the ends are trimmed: "  a \n b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(plain, start, i - start);
    }
    return out;
}

Json build_spotlight_data(const Json& root) {
    Json out = Json::object();
    out["clips"] = clips_of(root);
    out["notes"] = notes_of(root);
    out["todos"] = todos_of(root);
    return out;
}

Json spotlight_data(App& app, const std::filesystem::path& dir) {
    if (!both_switches_on(app)) return empty_spotlight_data();
    const std::filesystem::path file = dir / "data.json";
    // Without a stamp (for example, the file is missing), the cache is neither read nor written,
    // and each call reads the file.
    const std::optional<int64_t> stamp = last_write(file);
    SpotlightDataCache& cache = spotlight_data_cache();
    if (stamp) {
        try {
            std::optional<Json> hit = cache.slot.with([&](std::optional<std::pair<int64_t, Json>>& s) {
                return s && s->first == *stamp ? std::optional<Json>(s->second) : std::nullopt;
            });
            if (hit) return *hit;
        } catch (const PoisonedLock&) {
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return empty_spotlight_data();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only bad() counts as failure here; the flags set by reading to end of file are normal.
    if (in.bad()) return empty_spotlight_data();
    ReadRules rules;
    rules.last_member_wins = true;
    StrictParse parsed = parse_json(bytes.str(), rules);
    if (!parsed.value) return empty_spotlight_data();
    Json result = build_spotlight_data(*parsed.value);
    if (stamp) {
        try {
            // A fresh reduction replaces whatever the cache held before.
            cache.slot.with([&](std::optional<std::pair<int64_t, Json>>& s) { s.emplace(*stamp, result); });
        } catch (const PoisonedLock&) {
        }
    }
    return result;
}

}  // namespace dz
