/*
 * Runs scripted behaviours of the file search worker protocol on stdin and stdout. Requests arrive
 * as JSON lines ended by a newline. After a ready line, each mode either echoes the request's id
 * with one row per term or breaks the protocol in a chosen way: no ready line, garbage, invalid
 * UTF-8, a reply cut off, replies for other ids, or an error object.
 */
#include "platform/linux/file_index/fake_worker.h"

#include "util/json.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace dz::file_index {

namespace {

// Writes all of s, retrying after EINTR and short writes; any other write failure ends the process
// with exit code 1.
void put(std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(1, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(1);
        s.remove_prefix(size_t(n));
    }
}

// Next request line, or false at the end of the input.
bool next_line(std::string& buffer, std::string& line) {
    for (;;) {
        if (size_t nl = buffer.find('\n'); nl != std::string::npos) {
            line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return true;
        }
        char buf[4096];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(buf, size_t(n));
    }
}

// The request's numeric id, or 0 when the line is not a JSON object with an id that as_u64
// accepts.
uint64_t id_of(const std::string& line) {
    StrictParse p = parse_strict(line);
    if (p.value && p.value->is_object() && p.value->contains("id"))
        if (auto v = as_u64((*p.value)["id"])) return *v;
    return 0;
}

// A reply naming one file per term: /fake/<term>.txt by name, /fake/<term>.md
// by contents.
std::string echo_reply(const std::string& line, uint64_t id) {
    Json reply = Json::object();
    Json names = Json::array();
    Json contents = Json::array();
    StrictParse p = parse_strict(line);
    if (p.value && p.value->is_object()) {
        for (const char* key : {"names", "contents"}) {
            if (!p.value->contains(key) || !(*p.value)[key].is_array()) continue;
            for (const Json& t : (*p.value)[key]) {
                if (!t.is_string()) continue;
                std::string term = t.get<std::string>();
                const bool name = key[0] == 'n';
                const std::string file = term + (name ? ".txt" : ".md");
                std::string row = "file:///fake/" + file + "\x1F" + file + "\x1F" + "document\x1F" + "12\x1F" +
                                  "2026-12-14T11:00:00.0000000Z\x1F" + (name ? ".txt" : "about " + term);
                (key[0] == 'n' ? names : contents).push_back(row);
            }
        }
    }
    reply["contents"] = contents;
    reply["id"] = id;
    reply["names"] = names;
    return dump_compact(reply) + "\n";
}

void drain() {
    std::string buffer, line;
    while (next_line(buffer, line)) {
    }
}

}  // namespace

int run_fake_worker(std::string_view mode) {
    if (mode == "never-ready") {
        drain();
        return 0;
    }
    if (mode == "garbage") {
        put("hello there\n");
        drain();
        return 0;
    }
    if (mode == "silent-exit") return 0;
    const bool known = mode == "echo" || mode == "ready-bom" || mode == "bad-utf8" || mode == "crash" ||
                       mode == "stale" || mode == "stale-only" || mode == "error" || mode == "once";
    if (!known) return 2;
    // ready-bom puts a UTF-8 byte order mark before the ready line and ends it with CRLF.
    put(mode == "ready-bom" ? "\xEF\xBB\xBF{\"ready\":true}\r\n" : "{\"ready\":true}\n");
    std::string buffer, line;
    while (next_line(buffer, line)) {
        uint64_t id = id_of(line);
        if (mode == "bad-utf8") {
            put("{\"id\":" + std::to_string(id) + ",\"names\":[\"\xFF\xFE\"]}\n");
            put(echo_reply(line, id));
        } else if (mode == "crash") {
            // Half a reply with no newline, then exit code 3.
            put("{\"contents\":[],\"id\":" + std::to_string(id) + ",\"na");
            ::_exit(3);
        } else if (mode == "stale") {
            // A reply for id+1000, two lines that are not reply objects, then the real reply, so
            // the reader must skip stale and malformed lines.
            put(echo_reply(line, id + 1000));
            put("not json at all\n");
            put("[1,2,3]\n");
            put(echo_reply(line, id));
        } else if (mode == "stale-only") {
            put(echo_reply(line, id + 1000));
        } else if (mode == "error") {
            put("{\"error\":\"o índice falhou\",\"id\":" + std::to_string(id) + "}\n");
        } else {
            put(echo_reply(line, id));
            if (mode == "once") return 0;
        }
    }
    return 0;
}

}  // namespace dz::file_index
