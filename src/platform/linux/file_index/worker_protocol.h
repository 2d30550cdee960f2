#pragma once
// The file search worker's side of its line protocol with the program: one
// ready line, then for each request line one reply line.
//
//   ready:   {"ready":true}
//   request: {"contents":[terms],"id":N,"kinds":[kind words],"names":[terms]}
//   reply:   {"contents":[rows],"id":N,"names":[rows]}  or  {"error":"text","id":N}
//
// A row is six fields joined by U+001F: item URL (file:/// and the path,
// percent-encoded), name, kind, size, modification time (ISO 8601, UTC,
// seven decimals), and the item type (".pdf") for a name hit or a snippet
// for a content hit.

#include "platform/linux/file_index/index_store.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dz::file_index {

inline constexpr int kNameHitsMax = 60;
inline constexpr int kContentHitsMax = 40;
inline constexpr size_t kRequestLineMax = 1u << 20;
// A term longer than this many characters is cut to it: the index's time
// and memory grow with a term's length.
inline constexpr size_t kTermScalarsMax = 128;
// How long one request may search before it is stopped and answered with
// kQueryTooSlow: well within the time the program waits for the reply, so a
// slow query never costs the worker its life.
inline constexpr std::chrono::milliseconds kQueryBudget{1500};
inline constexpr const char* kQueryTooSlow = "A busca de arquivos demorou demais";

// "file:///" and `path` with every byte outside A-Z a-z 0-9 - . _ ~ / as %XX.
std::string file_url(std::string_view path);

// Nanoseconds since 1970 as 2026-12-14T11:23:06.1234567Z.
std::string iso_time(int64_t ns);

// One hit as a row.
std::string hit_row(const Hit& hit);

// The reply line (without its line feed) for one request line, searched
// within `budget`.
std::string answer_request(IndexStore& store, std::string_view line,
                           std::chrono::milliseconds budget = kQueryBudget);

// Serves requests from `in_fd` until it ends, writing replies to `out_fd`.
void serve_requests(IndexStore& store, int in_fd, int out_fd);

}  // namespace dz::file_index
