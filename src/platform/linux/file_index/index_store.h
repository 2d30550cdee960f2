#pragma once
// The file index's database: one SQLite file with the items of the user's
// home (path, name, kind, size, time), a trigram index of the names and a
// full-text index of the contents of text files. One writer (the indexer)
// and any number of readers (the query loop) use connections of their own;
// the database is in WAL mode so reads never wait for the writer.
//
// Every value from outside (paths, names, the user's terms, kind filters)
// goes in as a bound parameter; the statements' text is fixed.

#include "util/status.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dz::file_index {

struct Item {
    std::string path;   // absolute, raw bytes as the file system has them
    std::string name;   // the final name as UTF-8 (invalid bytes as U+FFFD)
    std::string kind;   // kind word, or empty
    std::string ext;    // ".pdf" style item type, or empty
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    std::optional<std::string> text;  // contents of a text file, UTF-8
};

// A reading query that ran past the store's deadline was stopped.
struct QueryInterrupted : std::runtime_error {
    QueryInterrupted() : std::runtime_error("query interrupted") {}
};

// A write to the index failed; `code` is SQLite's primary result code
// (SQLITE_FULL when the disk is full).
struct WriteFailed : std::runtime_error {
    WriteFailed(int code, const std::string& what) : std::runtime_error(what), code(code) {}
    int code;
};

struct Hit {
    std::string path;
    std::string name;
    std::string kind;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    std::string extra;  // item type for a name hit, snippet for a content hit
};

class IndexStore {
public:
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // Opens (creating when needed) the database at `file`. A database of
    // another layout, or one that does not read, is started afresh.
    static Result<std::unique_ptr<IndexStore>> open(const std::filesystem::path& file);

    // Writing, for the indexer. A failed write throws WriteFailed.
    void begin();
    void commit();
    // Drops the open transaction, if any.
    void rollback();
    // Inserts or updates the item; an unchanged item (same size, time and
    // kind) is only marked seen in `generation`. `read_text` is asked for
    // the contents only when they may have changed.
    template <typename ReadText>
    void put(Item item, int64_t generation, ReadText&& read_text);
    void remove_tree(const std::string& path);
    // Removes what lies below `path`, keeping `path` itself.
    void remove_below(const std::string& path);
    // Drops every item not seen in `generation` (gone since the last scan).
    void sweep(int64_t generation);
    int64_t next_generation();

    // Reading. `terms` are plain words (no pattern characters of any query
    // language take effect); `kinds` limits hits to those kind words when
    // not empty.
    std::vector<Hit> names(const std::vector<std::string>& terms, const std::vector<std::string>& kinds,
                           int limit);
    std::vector<Hit> contents(const std::vector<std::string>& terms, const std::vector<std::string>& kinds,
                              int limit);
    size_t item_count();

    // A name as the names are compared: lower case, without accents (a
    // Turkish İ or ı as i); spaces and marks such as _ - . stay.
    std::string fold(std::string_view name) const;

    // Queries stop with QueryInterrupted once `deadline` has passed; none
    // means no limit.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

private:
    IndexStore() = default;
    sqlite3_stmt* prepare(const char* sql);
    sqlite3_stmt* prepare_owned(const std::string& sql);
    struct Existing {
        int64_t id;
        uint64_t size;
        int64_t mtime_ns;
        std::string kind;
    };
    std::optional<Existing> find(const std::string& path);
    void write_item(const Item& item, const std::optional<Existing>& old, int64_t generation);
    void mark_seen(int64_t id, int64_t generation);

    static int past_deadline(void* self);

    struct Folder;
    std::unique_ptr<Folder> folder_;
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

template <typename ReadText>
void IndexStore::put(Item item, int64_t generation, ReadText&& read_text) {
    std::optional<Existing> old = find(item.path);
    if (old && old->size == item.size && old->mtime_ns == item.mtime_ns && old->kind == item.kind) {
        mark_seen(old->id, generation);
        return;
    }
    item.text = read_text();
    write_item(item, old, generation);
}

// The MATCH expression that finds every term as a prefix of a word: each
// term is written as an FTS5 string (quoted, inner quotes doubled), so
// operators and column filters in the user's text stay plain characters.
std::string match_all_prefixes(const std::vector<std::string>& terms);
// The MATCH expression that finds every term as it is (for the trigram
// index of names: anywhere in the name), written the same safe way.
std::string match_all_phrases(const std::vector<std::string>& terms);

}  // namespace dz::file_index
