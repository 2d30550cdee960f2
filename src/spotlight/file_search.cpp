/*
 * Turns a typed query into search terms, sends them as one JSON line to the search worker held in
 * SearchWorkers, and turns its reply rows into hits for the page. spotlight_files reads the
 * settings, records the query's seq as the latest, and builds the terms and the request line.
 * run_file_query then does the exchange under the worker slot's lock, so one request at a time
 * talks to the worker. A request that is no longer the latest when it gets the lock is answered
 * stale without being sent. Reply lines with other ids are skipped until the matching one arrives
 * or the deadline passes.
 */
#include "spotlight/file_search.h"

#include "settings/settings_state.h"
#include "util/file_url.h"
#include "util/unicode_lower.h"
#include "util/unicode_space.h"
#include "util/utf8_text.h"

#include <algorithm>
#include <set>

namespace dz {

namespace {

// Marks of patterns and queries rather than of names: a term ends at one,
// as at a space. `_`, `-` and `.` are parts of names and stay.
bool splits_terms(char c) {
    switch (c) {
        case '"': case '%': case '&': case '\'': case '(': case ')': case '*': case ';':
        case '?': case '[': case ']': case '\\': case '^': case '|': case '~':
            return true;
        default:
            return false;
    }
}

Json empty_result(uint64_t seq, bool stale = false) {
    Json out = Json::object();
    out["hits"] = Json::array();
    out["seq"] = seq;
    if (stale) out["stale"] = true;
    return out;
}

std::string extension_lower(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return unicode_lower(name.substr(dot + 1));
}

}  // namespace

std::vector<std::string> query_terms(std::string_view query) {
    // Invalid UTF-8 is replaced first, so next_scalar only ever walks valid sequences.
    std::string valid = lossy_utf8(query);
    std::vector<std::string> terms;
    std::string piece;
    size_t piece_scalars = 0;
    auto finish = [&] {
        // Runs of separators leave empty pieces, which are dropped: "foo((bar  baz" gives foo, bar
        // and baz.
        if (!piece.empty() && terms.size() < kQueryTermsMax) terms.push_back(piece);
        piece.clear();
        piece_scalars = 0;
    };
    size_t i = 0;
    while (i < valid.size() && terms.size() < kQueryTermsMax) {
        size_t at = i;
        // next_scalar moves i past one whole scalar; at keeps where it began, so the piece copies
        // its full byte sequence.
        char32_t c = next_scalar(valid, i);
        if (is_unicode_space(c) || (c < 0x80 && splits_terms(char(c)))) {
            finish();
            continue;
        }
        // Scalars past the cap are still consumed, so the overlong piece ends at the next
        // separator and does not spill into a new term.
        if (piece_scalars == kQueryTermScalarsMax) continue;  // the rest of a long word is left out
        piece.append(valid, at, i - at);
        ++piece_scalars;
    }
    finish();
    return terms;
}

std::string search_request_line(const std::vector<std::string>& terms, bool contents, uint64_t id) {
    Json request = Json::object();
    Json content_terms = Json::array();
    if (contents)
        for (const std::string& t : terms)
            if (count_scalars(t) >= 2) content_terms.push_back(t);
    request["contents"] = content_terms;
    request["id"] = id;
    request["kinds"] = Json::array();
    Json name_terms = Json::array();
    for (const std::string& t : terms) name_terms.push_back(t);
    request["names"] = name_terms;
    return dump_compact(request);
}

std::optional<FileHit> parse_hit_row(std::string_view row, bool content) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        // Fields are split on the ASCII unit separator, and the last field runs to the end of the
        // row.
        size_t sep = row.find('\x1F', start);
        fields.push_back(row.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    // A row is url, name, kind, size and modified, plus an optional sixth field: the snippet for
    // content rows, a type for name rows. Rows with fewer than five fields are dropped.
    if (fields.size() < 5) return std::nullopt;
    std::string_view url = fields[0];
    std::string_view extra = fields.size() > 5 ? fields[5] : std::string_view();

    // Only local items: file:/path or file:///path (no host part).
    std::optional<std::string> bytes = path_of_file_url(url);
    if (!bytes) return std::nullopt;
    FileHit hit;
    hit.path = lossy_utf8(*bytes);
    // A path shorter than two bytes, such as "/", is dropped.
    if (hit.path.size() < 2) return std::nullopt;
    // The shown path has lost bytes; acting on the file needs them all.
    if (!valid_utf8(*bytes)) hit.url = std::string(url);
    hit.name = std::string(fields[1]);
    hit.kind = std::string(fields[2]);
    hit.size = 0;
    // Size is parsed only when the field is all digits and at most 20 characters. A 20-digit value
    // can still exceed the uint64_t range; stoull then throws, and the size falls back to 0.
    if (!fields[3].empty() && fields[3].size() <= 20 &&
        std::all_of(fields[3].begin(), fields[3].end(), [](char c) { return c >= '0' && c <= '9'; })) {
        try {
            hit.size = std::stoull(std::string(fields[3]));
        } catch (...) {
            hit.size = 0;
        }
    }
    hit.modified = std::string(fields[4]);
    hit.content = content;
    if (content) {
        hit.snippet = std::string(extra);
    } else if (hit.kind.empty() && !extra.empty()) {
        std::string_view type = extra;
        while (!type.empty() && type.front() == '.') type.remove_prefix(1);
        hit.kind = unicode_lower(type);
    }
    return hit;
}

std::vector<FileHit> parse_hit_rows(const Json& reply, const char* member, bool content) {
    std::vector<FileHit> out;
    if (!reply.is_object()) return out;
    auto it = reply.find(member);
    if (it == reply.end() || !it->is_array()) return out;
    for (const Json& row : *it) {
        // Rows that are not strings, or that parse_hit_row rejects, are skipped without an error.
        if (!row.is_string()) continue;
        if (auto hit = parse_hit_row(row.get_ref<const std::string&>(), content)) out.push_back(std::move(*hit));
    }
    return out;
}

std::vector<FileHit> append_content_hits(std::vector<FileHit> names, std::vector<FileHit> contents) {
    static const std::set<std::string> kExcluded = {"js",  "mjs", "cjs",  "map", "log", "dll",
                                                    "pdb", "lock", "tmp", "dat", "db",  "sqlite"};
    // Paths that are not UTF-8 are told apart by their bytes (the URL).
    auto same_file_key = [](const FileHit& h) { return h.url.empty() ? unicode_lower(h.path) : h.url; };
    std::set<std::string> taken;
    for (const FileHit& h : names) taken.insert(same_file_key(h));
    for (FileHit& h : contents) {
        if (taken.count(same_file_key(h))) continue;
        // The extension is taken from the hit's name, lower-cased, so "app.JS" is excluded as
        // well.
        if (kExcluded.count(extension_lower(h.name))) continue;
        names.push_back(std::move(h));
    }
    return names;
}

Json hits_to_json(const std::vector<FileHit>& hits) {
    Json out = Json::array();
    for (const FileHit& h : hits) {
        Json o = Json::object();
        o["content"] = h.content;
        o["kind"] = h.kind;
        o["modified"] = h.modified;
        o["name"] = h.name;
        o["path"] = h.path;
        o["size"] = h.size;
        o["snippet"] = h.snippet;
        if (!h.url.empty()) o["url"] = h.url;
        out.push_back(std::move(o));
    }
    return out;
}

Outcome run_file_query(SearchWorkers& workers, const std::string& line, uint64_t seq, uint64_t id) {
    try {
        return workers.slot.with([&](std::unique_ptr<SearchWorker>& w) -> Outcome {
            // Checked once the lock is held: a newer query that arrived while this one waited
            // makes it stale, with empty hits.
            if (workers.latest_seq.load() != seq) return Outcome::value_of(empty_result(seq, true));
            // A worker reported as retired is dropped here and a new one is started in its place;
            // a failure to start is returned as the error.
            if (w && workers.retired(*w)) w.reset();
            if (!w) {
                auto started = workers.start();
                if (!started) return Outcome::error(started.message());
                w = std::move(started.value());
            }
            if (!w->write_line(line)) {
                // A failed write drops the worker, so the next request starts another one.
                w.reset();
                return Outcome::error(kWorkerStopped);
            }
            // One deadline covers the whole wait, however many unrelated lines arrive before the
            // reply.
            const auto deadline = std::chrono::steady_clock::now() + workers.launch().reply_timeout;
            for (;;) {
                std::optional<std::string> got = w->lines().receive_until(deadline);
                if (!got) {
                    // The worker is dropped on timeout, so the next request begins with a fresh
                    // one.
                    w.reset();
                    return Outcome::error(kSearchTooSlow);
                }
                StrictParse parsed = parse_strict(*got);
                // Lines that are not strict JSON objects, or that carry another id (such as a
                // reply to an earlier request that timed out), are read past.
                if (!parsed.value || !parsed.value->is_object()) continue;
                const Json& reply = *parsed.value;
                auto rid = reply.find("id");
                if (rid == reply.end() || as_u64(*rid) != id) continue;
                if (auto err = reply.find("error"); err != reply.end() && err->is_string())
                    return Outcome::error(err->get<std::string>());
                std::vector<FileHit> hits = append_content_hits(parse_hit_rows(reply, "names", false),
                                                                parse_hit_rows(reply, "contents", true));
                Json out = Json::object();
                out["hits"] = hits_to_json(hits);
                // The index could not be kept current: the hits are what
                // it held, and the page says why the list may lack files.
                if (auto why = reply.find("incomplete"); why != reply.end() && why->is_string())
                    out["incomplete"] = *why;
                out["seq"] = seq;
                return Outcome::value_of(std::move(out));
            }
        });
    } catch (const PoisonedLock&) {
        return Outcome::error(kPoisonedLock);
    }
}

Outcome spotlight_files(App& app, std::string_view query, uint64_t seq) {
    bool on = false, contents = false;
    try {
        app.states.get<SettingsState>().live.with([&](Settings& s) {
            on = s.spotlight && s.spotlight_files;
            contents = s.spotlight_contents;
        });
    } catch (const PoisonedLock&) {
        return Outcome::error(kPoisonedLock);
    }
    // With the search off the answer is empty and latest_seq is left as it was.
    if (!on) return Outcome::value_of(empty_result(seq));
    SearchWorkers* workers = app.states.try_get<SearchWorkers>();
    // Stored before the terms are checked, so even an empty query overtakes older requests still
    // waiting for the lock.
    if (workers) workers->latest_seq.store(seq);
    std::vector<std::string> terms = query_terms(query);
    if (terms.empty()) return Outcome::value_of(empty_result(seq));
    if (!workers) return Outcome::error(kWorkerNotReady);
    // fetch_add returns the previous count, so each request gets a new id one above it.
    uint64_t id = workers->request_id.fetch_add(1) + 1;
    return run_file_query(*workers, search_request_line(terms, contents, id), seq, id);
}

}  // namespace dz
