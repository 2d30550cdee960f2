/*
 * Turns each JSON request line into one JSON reply line, and runs the read loop that feeds it.
 * serve_requests splits its input into lines and hands each to answer_request, which bounds the
 * search with a store deadline, runs the content and name searches, and formats every hit with
 * hit_row, file_url, iso_time and field. A failure, including a search stopped by the deadline,
 * becomes an error reply with the request's id rather than ending the loop.
 */
#include "platform/linux/file_index/worker_protocol.h"

#include "util/json.h"
#include "util/utf8_text.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace dz::file_index {

std::string file_url(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string iso_time(int64_t ns) {
    int64_t secs = ns / 1000000000;
    int64_t rest = ns % 1000000000;
    // Division truncates toward zero, so before 1970 the remainder is negative and one second is
    // borrowed: ns = -1 gives secs -1 and rest 999999999.
    if (rest < 0) rest += 1000000000, --secs;
    time_t t = time_t(secs);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    // rest / 100 gives seven digits in 100-nanosecond units: rest 123456789 prints as 1234567.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(rest / 100));
    return buf;
}

namespace {

// The field separator never occurs inside a field.
std::string field(std::string_view text) {
    std::string out = lossy_utf8(text);
    // Every 0x1F byte is replaced by a three-byte sequence, so a name holding the separator cannot
    // split a row into extra fields.
    for (size_t i = 0; (i = out.find('\x1F', i)) != std::string::npos;) out.replace(i, 1, "\xEF\xBF\xBD");
    return out;
}

// A missing key or a non-array yields no terms; non-string and empty entries are skipped without
// counting, and collection stops once `max` terms are kept.
std::vector<std::string> texts_of(const Json& request, const char* key, size_t max) {
    std::vector<std::string> out;
    auto it = request.find(key);
    if (it == request.end() || !it->is_array()) return out;
    for (const Json& v : *it) {
        if (!v.is_string()) continue;
        std::string s = v.get<std::string>();
        if (s.empty()) continue;
        out.push_back(std::string(cut_scalars(s, kTermScalarsMax)));
        if (out.size() == max) break;
    }
    return out;
}

Json rows_of(const std::vector<Hit>& hits) {
    Json rows = Json::array();
    for (const Hit& h : hits) rows.push_back(hit_row(h));
    return rows;
}

}  // namespace

std::string hit_row(const Hit& hit) {
    const std::string sep = "\x1F";
    // The URL and the two numbers cannot hold 0x1F, so they skip field(); the extra text is cut to
    // 1500 UTF-16 units before being escaped.
    return file_url(hit.path) + sep + field(hit.name) + sep + field(hit.kind) + sep + std::to_string(hit.size) +
           sep + iso_time(hit.mtime_ns) + sep + field(std::string(cut_utf16_units(lossy_utf8(hit.extra), 1500)));
}

std::string answer_request(IndexStore& store, std::string_view line, std::chrono::milliseconds budget,
                           const IndexHealth* health) {
    uint64_t id = 0;
    store.set_deadline(std::chrono::steady_clock::now() + budget);
    // The guard's destructor clears the deadline on every exit, thrown ones included, so this
    // request's budget does not outlive it.
    struct NoDeadlineAfter {
        IndexStore& store;
        ~NoDeadlineAfter() { store.set_deadline(std::nullopt); }
    } clear{store};
    try {
        StrictParse parsed = parse_strict(line);
        if (!parsed.value) throw std::runtime_error(parsed.error);
        const Json& request = *parsed.value;
        if (!request.is_object()) throw std::runtime_error("the request is not an object");
        // The id is read before any search so that error replies carry it; a malformed line or a
        // non-numeric id leaves it 0.
        if (auto it = request.find("id"); it != request.end())
            if (auto v = as_u64(*it)) id = *v;
        std::vector<std::string> names = texts_of(request, "names", 4);
        std::vector<std::string> contents = texts_of(request, "contents", 4);
        std::vector<std::string> kinds = texts_of(request, "kinds", 16);
        Json reply = Json::object();
        reply["contents"] = rows_of(store.contents(contents, kinds, kContentHitsMax));
        reply["id"] = id;
        reply["names"] = rows_of(store.names(names, kinds, kNameHitsMax));
        if (health)
            if (std::string why = health->problem(); !why.empty()) reply["incomplete"] = why;
        return dump_compact(reply);
    } catch (const QueryInterrupted&) {
        Json reply = Json::object();
        reply["error"] = kQueryTooSlow;
        reply["id"] = id;
        return dump_compact(reply);
    } catch (const std::exception& e) {
        Json reply = Json::object();
        reply["error"] = lossy_utf8(e.what());
        reply["id"] = id;
        return dump_compact(reply);
    }
}

namespace {

// Loops because write may take only part of the buffer; a zero or failed write other than EINTR
// reports failure.
bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        s.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace

void serve_requests(IndexStore& store, int in_fd, int out_fd, const IndexHealth* health) {
    std::string pending;
    bool discarding = false;  // inside a line longer than the bound
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(in_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending.append(buf, size_t(n));
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string_view line(pending.data() + start, nl - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::string reply;
            // The first line end after an oversized stretch closes that line: it gets a fixed
            // error with id 0, since its id was never read.
            if (discarding) {
                discarding = false;
                reply = R"({"error":"request line too long","id":0})";
            } else {
                reply = answer_request(store, line, kQueryBudget, health);
            }
            // A failed write ends serving, as end of input does.
            if (!write_all(out_fd, reply + "\n")) return;
        }
        pending.erase(0, start);
        // Checked after complete lines are removed, so this is the size of one unfinished line;
        // past kRequestLineMax it is dropped and the rest of that line is discarded.
        if (pending.size() > kRequestLineMax) {
            pending.clear();
            discarding = true;
        }
    }
}

}  // namespace dz::file_index
