#pragma once
// File search for the launcher: what the user typed becomes at most four
// terms, sent to the search worker as data; its rows come back as hits,
// name hits first, then the content hits that add something. Requests
// overtaken by a newer one are answered as stale without reaching the
// worker.

#include "core/command.h"
#include "spotlight/search_worker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr size_t kQueryTermsMax = 4;
// A longer term is cut to its first 128 characters: the index's time and
// memory grow with a term's length, and more of a word finds no more.
inline constexpr size_t kQueryTermScalarsMax = 128;
inline constexpr const char* kWorkerStopped = "O índice de arquivos parou de responder";
inline constexpr const char* kSearchTooSlow = "A busca de arquivos demorou demais";

struct FileHit {
    std::string path;
    std::string name;
    std::string kind;
    uint64_t size = 0;
    std::string modified;
    std::string snippet;
    bool content = false;
    // Only for a path that is not UTF-8 (`path` shows it with U+FFFD): its
    // bytes as a file URL, which the page hands back to act on the file.
    std::string url;
};

// The query's search terms: pieces between Unicode white space and the
// characters " % & ' ( ) * ; ? [ ] \ ^ | ~ (`_`, `-` and `.` stay in a
// term), the empty ones skipped, the first four kept, each cut to
// kQueryTermScalarsMax characters.
std::vector<std::string> query_terms(std::string_view query);

// The request line: the terms for the names, the terms of at least two
// characters for the contents (none when `contents` is off), no kind
// filter, and the id.
std::string search_request_line(const std::vector<std::string>& terms, bool contents, uint64_t id);

// One row of a worker reply, or none when it does not read.
std::optional<FileHit> parse_hit_row(std::string_view row, bool content);
// The rows of the reply's `member` ("names" or "contents").
std::vector<FileHit> parse_hit_rows(const Json& reply, const char* member, bool content);
// Name hits, then the content hits whose path is not among them (letter
// case aside) and whose extension is not a noisy one.
std::vector<FileHit> append_content_hits(std::vector<FileHit> names, std::vector<FileHit> contents);
Json hits_to_json(const std::vector<FileHit>& hits);

// The part that runs with the worker: one request line, one reply. The
// reply is {hits, seq}, with `incomplete` (why, in Portuguese) when the
// worker could not keep its index current.
Outcome run_file_query(SearchWorkers& workers, const std::string& line, uint64_t seq, uint64_t id);

// The command: settings, terms, request, worker.
Outcome spotlight_files(App& app, std::string_view query, uint64_t seq);

}  // namespace dz
