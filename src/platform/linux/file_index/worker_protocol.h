#pragma once
// The file search worker's side of its line protocol with the program: one
// ready line, then for each request line one reply line.
//
//   ready:   {"ready":true}
//   request: {"contents":[terms],"id":N,"kinds":[kind words],"names":[terms]}
//   reply:   {"contents":[rows],"id":N,"names":[rows]}  or  {"error":"text","id":N}
//
// A reply also carries "incomplete":"why" while the index cannot be written
// (its hits then come from what had been indexed before).
//
// A row is six fields joined by U+001F: item URL (file:/// and the path,
// percent-encoded), name, kind, size, modification time (ISO 8601, UTC,
// seven decimals), and the item type (".pdf") for a name hit or a snippet
// for a content hit.

#include "platform/linux/file_index/index_store.h"

#include <chrono>
#include <cstdint>
#include <mutex>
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

inline constexpr const char* kIndexDiskFull = "Falta espaço em disco para o índice de arquivos";
inline constexpr const char* kIndexNotWritable = "O índice de arquivos não pode ser gravado";

// Why the index is not kept current, shared by the indexing thread and the
// query loop: empty while its writes succeed.
class IndexHealth {
public:
    void set_problem(std::string why) {
        std::lock_guard<std::mutex> hold(mutex_);
        problem_ = std::move(why);
    }
    std::string problem() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return problem_;
    }

private:
    mutable std::mutex mutex_;
    std::string problem_;
};

// "file:///" and `path` with every byte outside A-Z a-z 0-9 - . _ ~ / as %XX.
std::string file_url(std::string_view path);

// Nanoseconds since 1970 as 2026-12-14T11:23:06.1234567Z.
std::string iso_time(int64_t ns);

// One hit as a row.
std::string hit_row(const Hit& hit);

// The reply line (without its line feed) for one request line, searched
// within `budget`; `health`, when given, adds why the index is incomplete.
std::string answer_request(IndexStore& store, std::string_view line,
                           std::chrono::milliseconds budget = kQueryBudget, const IndexHealth* health = nullptr);

// Serves requests from `in_fd` until it ends, writing replies to `out_fd`.
void serve_requests(IndexStore& store, int in_fd, int out_fd, const IndexHealth* health = nullptr);

}  // namespace dz::file_index
