/*
 * Keeps the file index in one SQLite connection and answers searches from it. The indexer wraps
 * its writes in begin and commit: put looks an item up with find, then either only stamps it with
 * mark_seen or rewrites it with write_item, and sweep drops rows whose seen generation is older
 * than the current scan. Triggers keep the name trigram table and the text table in step with
 * items, so deleting an items row also removes its name entry and its text. open sets up the
 * connection: the schema, a snippet function, a unicode61 tokenizer used by fold, and a progress
 * handler that stops statements past deadline_. Prepared statements are cached in statements_ by
 * their SQL text.
 */
#include "platform/linux/file_index/index_store.h"

#include "util/json.h"
#include "util/unicode_lower.h"
#include "util/utf8_text.h"

#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <system_error>

namespace dz::file_index {

namespace {

constexpr int kLayoutVersion = 4;

// The names' trigram index holds each name's folded form (folded_name):
// `folded` keeps it only when it differs from the name itself.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL UNIQUE,
  name TEXT NOT NULL,
  folded TEXT,
  kind TEXT NOT NULL,
  ext TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  seen INTEGER NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS item_names USING fts5(folded, content='', tokenize='trigram');
CREATE VIRTUAL TABLE IF NOT EXISTS item_text USING fts5(body, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS items_added AFTER INSERT ON items BEGIN
  INSERT INTO item_names(rowid, folded) VALUES (new.id, coalesce(new.folded, new.name));
END;
CREATE TRIGGER IF NOT EXISTS items_removed AFTER DELETE ON items BEGIN
  INSERT INTO item_names(item_names, rowid, folded) VALUES ('delete', old.id, coalesce(old.folded, old.name));
  DELETE FROM item_text WHERE rowid = old.id;
END;
)SQL";

// For reads and setup; a null db means the connection could not even be allocated.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Masking with 0xFF leaves the primary result code even if an extended one is reported, which is
// what WriteFailed's code is meant to hold.
[[noreturn]] void fail_write(sqlite3* db, const char* what) {
    throw WriteFailed(db ? sqlite3_errcode(db) & 0xFF : SQLITE_NOMEM,
                      std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Paths are BLOBs compared byte by byte. For "/a/b" the subtree is every path strictly between
// "/a/b/" and "/a/b0": "/a/b/c" falls inside, while "/a/bc" (since 'c' sorts after '0') and
// "/a/b-c" (since '-' sorts before '/') fall outside.
std::string upper_bound_of_tree(const std::string& path) {
    // Every path below `path` starts with path + "/"; '0' follows '/'.
    return path + "0";
}

// ---- the content hit's snippet ----
//
// FTS5's own snippet() weighs every window of the document against every
// match, so its cost grows with the square of the matches: a word found
// 40,000 times in one file took seconds. This one reads only the first
// match of each phrase and tokenizes the text only up to the end of a
// window of kSnippetTokens tokens that starts a few before it.

constexpr int kSnippetTokensBefore = 8;
// Width of the whole window, the kSnippetTokensBefore tokens before the match included.
constexpr int kSnippetTokens = 40;
// Caps the window's bytes when its tokens are unusually long.
constexpr size_t kSnippetBytesMax = 4096;
const char* const kEllipsis = "\xE2\x80\xA6";

// Filled by snippet_token as the tokenizer walks the column; start_byte stays -1 when the text has
// no token at position `from`.
struct SnippetWindow {
    int from = 0;        // first token of the window
    int to = 0;          // one past its last token
    int at = 0;          // tokens seen so far
    // Byte offsets into the column text: the start of token `from` and the end of the last token
    // inside the window.
    int start_byte = -1;
    int end_byte = -1;
    bool more = false;   // a token follows the window
};

// Counts token positions and records the window's bytes. With from = 12 and to = 52, token 12 sets
// start_byte, tokens 12 to 51 each move end_byte forward, and token 52 sets `more` and ends the
// walk.
int snippet_token(void* ctx, int flags, const char*, int, int start, int end) {
    auto* w = static_cast<SnippetWindow*>(ctx);
    // Skipping colocated tokens keeps `at` counting positions the same way the phrase offsets from
    // xPhraseFirst do.
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;  // shares the position of the one before
    const int i = w->at++;
    if (i >= w->to) {
        w->more = true;
        return SQLITE_DONE;  // stops the tokenizer: nothing past the window is read
    }
    if (i == w->from) w->start_byte = start;
    if (i >= w->from) w->end_byte = end;
    return SQLITE_OK;
}

// Finds the earliest first hit over all phrases, then tokenizes column 0 from its start only until
// the window is complete. A first hit at token 20 gives the window 12 to 52; a hit at token 3
// gives 0 to 40.
void first_match_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                         sqlite3_value**) {
    int first = -1;
    for (int p = 0; p < api->xPhraseCount(fts); ++p) {
        Fts5PhraseIter it;
        int col = -1, offset = 0;
        // A phrase with no hit in this row leaves col negative and is passed over; when no phrase
        // has a hit, first stays -1 and the window starts at token 0.
        if (api->xPhraseFirst(fts, p, &it, &col, &offset) != SQLITE_OK || col < 0) continue;
        if (first < 0 || offset < first) first = offset;
    }
    const char* text = nullptr;
    int n = 0;
    if (api->xColumnText(fts, 0, &text, &n) != SQLITE_OK || !text || n <= 0) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    SnippetWindow w;
    w.from = first > kSnippetTokensBefore ? first - kSnippetTokensBefore : 0;
    w.to = w.from + kSnippetTokens;
    int rc = api->xTokenize(fts, text, n, &w, snippet_token);
    // SQLITE_DONE is the callback's own stop at the window's end, not an error.
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    // The text had no token at position `from`: the snippet is empty.
    if (w.start_byte < 0) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    size_t start = size_t(w.start_byte), end = size_t(w.end_byte);
    bool cut = false;
    // The cut lands on a byte, then steps back over UTF-8 continuation bytes (10xxxxxx) so the
    // snippet never ends inside a character; text[end] is still within the column because end
    // stays below end_byte.
    if (end - start > kSnippetBytesMax) {
        end = start + kSnippetBytesMax;
        while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        cut = true;
    }
    std::string out;
    // The leading mark appears whenever the window begins past byte 0 of the text.
    if (start > 0) out += kEllipsis;
    out.append(text + start, end - start);
    if (cut || w.more) out += kEllipsis;
    // SQLITE_TRANSIENT makes SQLite take its own copy, since `out` ends with this call.
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// Fetches the FTS5 API through the documented "SELECT fts5(?1)" call with a pointer bound under
// the type "fts5_api_ptr". The step's result is not checked: on failure api stays null and the
// function returns null, as it does for an API older than version 2.
fts5_api* fts5_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return api && api->iVersion >= 2 ? api : nullptr;
}

// Registered on this connection only, with no user data and no destructor.
bool register_snippet(fts5_api* api) {
    return api->xCreateFunction(api, "first_match_snippet", nullptr, first_match_snippet, nullptr) == SQLITE_OK;
}

// ---- folding names ----
//
// The words of a name go through the contents' own tokenizer (unicode61,
// remove_diacritics 2), which lower-cases them and takes their accents
// off; what lies between words (spaces, _ - . and other marks) is kept as
// it is, so a folded name still reads as the name.

struct FoldRun {
    // The name being folded; `out` collects the result.
    std::string_view text;
    std::string out;
    size_t done = 0;  // bytes of `text` already written
};

// Keeps the bytes between two words, without combining accents
// (U+0300..U+036F: a name written decomposed).
void keep_between(FoldRun& run, size_t until) {
    // The bytes CC 80..CC BF and CD 80..CD AF are the UTF-8 forms of U+0300..U+036F; each such
    // pair is dropped whole, everything else between words is copied.
    std::string_view gap = run.text.substr(run.done, until - run.done);
    for (size_t i = 0; i < gap.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(gap[i]);
        // The i + 1 bound keeps a lone lead byte at the end of the gap from being paired with a
        // byte outside it.
        if (i + 1 < gap.size() && (c == 0xCC || (c == 0xCD && static_cast<unsigned char>(gap[i + 1]) < 0xB0))) {
            ++i;
            continue;
        }
        run.out += gap[i];
    }
    run.done = until;
}

// Writes the gap before the token as it was, then the tokenizer's folded form of the token. For
// "Café_Ünï.txt" the tokens come back as "cafe", "uni" and "txt" and the gaps as "_" and ".",
// giving "cafe_uni.txt".
int fold_token(void* ctx, int flags, const char* token, int n, int start, int end) {
    auto* run = static_cast<FoldRun*>(ctx);
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    // A token that starts inside text already written or ends past the text is ignored, so `done`
    // only moves forward and the substr in keep_between stays in range.
    if (size_t(start) < run->done || size_t(end) > run->text.size()) return SQLITE_OK;
    keep_between(*run, size_t(start));
    run->out.append(token, size_t(n));
    run->done = size_t(end);
    return SQLITE_OK;
}

}  // namespace

// The contents' tokenizer, kept for folding names.
struct IndexStore::Folder {
    fts5_tokenizer api{};
    Fts5Tokenizer* tokenizer = nullptr;
    ~Folder() {
        if (tokenizer) api.xDelete(tokenizer);
    }
};

std::string IndexStore::fold(std::string_view name) const {
    // Turkish dotless ı has no accent to take off: it reads as i, as its
    // dotted capital İ does once its dot is gone.
    std::string text(name);
    // The two-byte sequence becomes the one byte "i"; the search resumes at the same offset, where
    // "i" cannot begin a new match.
    for (size_t at = 0; (at = text.find("\xC4\xB1", at)) != std::string::npos;) text.replace(at, 2, "i");
    FoldRun run{text, {}, 0};
    // Without a tokenizer, or when tokenizing fails, the whole text goes through unicode_lower
    // instead.
    if (!folder_ || folder_->api.xTokenize(folder_->tokenizer, &run, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                           int(text.size()), fold_token) != SQLITE_OK)
        return unicode_lower(text);
    // Copies whatever follows the last token, such as a trailing mark.
    keep_between(run, text.size());
    return run.out;
}

// SQLite's progress handler: returning 1 makes the running statement end with SQLITE_INTERRUPT,
// which finish_search turns into QueryInterrupted; with no deadline set it returns 0 and nothing
// stops.
int IndexStore::past_deadline(void* self) {
    const auto& deadline = static_cast<IndexStore*>(self)->deadline_;
    return deadline && std::chrono::steady_clock::now() >= *deadline ? 1 : 0;
}

// Order matters: the tokenizer instance and the cached statements are released before the
// connection is closed.
IndexStore::~IndexStore() {
    folder_.reset();
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    if (db_) sqlite3_close_v2(db_);
}

// Two attempts: the first may find a file of another layout or one that does not read, delete it
// with its WAL and shared-memory files and start over on a new file. Failing both attempts ends in
// the last error.
Result<std::unique_ptr<IndexStore>> IndexStore::open(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<IndexStore> store(new IndexStore());
        int rc = sqlite3_open_v2(file.c_str(), &store->db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string why = store->db_ ? sqlite3_errmsg(store->db_) : "out of memory";
            return Result<std::unique_ptr<IndexStore>>::fail("cannot open the file index: " + why);
        }
        // Waits up to 5 seconds for a lock held by another connection before a statement gives up
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(store->db_, 5000);
        sqlite3* db = store->db_;
        int version = -1;
        bool readable = true;
        {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                version = sqlite3_column_int(st, 0);
            else
                readable = false;
            sqlite3_finalize(st);
        }
        // user_version 0 marks a new, empty database; the schema is created below.
        bool fresh_file = version == 0;
        if (!readable || (version != kLayoutVersion && !fresh_file)) {
            // Another layout or a damaged file: the index is only a cache of
            // the file system, so it is rebuilt.
            store.reset();
            std::error_code ec;
            // Removal errors are ignored through `ec`; a file that cannot be removed is met again
            // on the second attempt.
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(file.string() + suffix, ec);
            continue;
        }
        fts5_api* fts = fts5_of(db);
        if (!fts || !register_snippet(fts))
            return Result<std::unique_ptr<IndexStore>>::fail("cannot open the file index: no FTS5");
        {
            auto folder = std::make_unique<Folder>();
            void* user = nullptr;
            const char* args[] = {"remove_diacritics", "2"};
            if (fts->xFindTokenizer(fts, "unicode61", &user, &folder->api) != SQLITE_OK ||
                folder->api.xCreate(user, args, 2, &folder->tokenizer) != SQLITE_OK)
                return Result<std::unique_ptr<IndexStore>>::fail("cannot open the file index: no unicode61");
            store->folder_ = std::move(folder);
        }
        // Checked every thousand steps of a statement, so a query that
        // outruns its deadline ends instead of holding up the worker.
        sqlite3_progress_handler(db, 1000, &IndexStore::past_deadline, store.get());
        char* err = nullptr;
        // WAL lets the query loop read while the indexer writes; synchronous=NORMAL syncs less
        // often than the default in WAL mode.
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &err) !=
            SQLITE_OK) {
            std::string why = err ? err : "?";
            sqlite3_free(err);
            return Result<std::unique_ptr<IndexStore>>::fail("cannot open the file index: " + why);
        }
        if (fresh_file) {
            // The tables and user_version are written in one transaction, so a crash leaves either
            // version 0, rebuilt next time, or the full schema.
            std::string schema = std::string("BEGIN;") + kSchema + "PRAGMA user_version=" +
                                 std::to_string(kLayoutVersion) + "; COMMIT;";
            if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
                std::string why = err ? err : "?";
                sqlite3_free(err);
                return Result<std::unique_ptr<IndexStore>>::fail("cannot create the file index: " + why);
            }
        }
        return store;
    }
    return Result<std::unique_ptr<IndexStore>>::fail("cannot create the file index");
}

// The same cache as prepare, for SQL built at run time. names() builds at most 9 shapes: with or
// without trigram terms, times zero to four LIKE terms, less the case where both are absent, which
// returns early.
sqlite3_stmt* IndexStore::prepare_owned(const std::string& sql) {
    for (sqlite3_stmt* s : statements_)
        if (sqlite3_sql(s) == sql) {
            // Reset and clear bindings so a statement from an earlier call starts over with every
            // parameter NULL.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            return s;
        }
    return prepare(sql.c_str());
}

sqlite3_stmt* IndexStore::prepare(const char* sql) {
    // Statements are kept for the connection's life, found by their text.
    for (sqlite3_stmt* s : statements_)
        if (sqlite3_sql(s) == std::string_view(sql)) {
            sqlite3_reset(s);
            // Clearing matters for the insert in write_item: ?8 is bound only when the folded name
            // differs, so an unbound ?8 stores NULL, and coalesce in the triggers and in names()
            // falls back to the name.
            sqlite3_clear_bindings(s);
            return s;
        }
    sqlite3_stmt* st = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail(db_, "prepare");
    statements_.push_back(st);
    return st;
}

namespace {

// SQLITE_TRANSIENT: SQLite copies the bytes, so `v` may be a temporary.
void bind_blob(sqlite3_stmt* st, int i, const std::string& v) {
    sqlite3_bind_blob(st, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}
void bind_text(sqlite3_stmt* st, int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}
// Reads TEXT and BLOB columns alike; a NULL column gives an empty string.
std::string column_bytes(sqlite3_stmt* st, int i) {
    const void* p = sqlite3_column_blob(st, i);
    int n = sqlite3_column_bytes(st, i);
    return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
}

// Resets before any throw, so the cached statement is not left half run; a row result counts as
// success too.
void step_done(sqlite3* db, sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail_write(db, "write");
}

}  // namespace

void IndexStore::begin() {
    // IMMEDIATE takes the write lock at once, so a lock conflict surfaces here, after the busy
    // timeout, rather than at the first write.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail_write(db_, "begin");
}

void IndexStore::commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail_write(db_, "commit");
}

void IndexStore::rollback() {
    // Does nothing when no transaction is open, and its own errors are ignored.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::optional<IndexStore::Existing> IndexStore::find(const std::string& path) {
    sqlite3_stmt* st = prepare("SELECT id, size, mtime, kind FROM items WHERE path = ?1");
    bind_blob(st, 1, path);
    std::optional<Existing> out;
    if (sqlite3_step(st) == SQLITE_ROW)
        out = Existing{sqlite3_column_int64(st, 0), uint64_t(sqlite3_column_int64(st, 1)),
                       sqlite3_column_int64(st, 2), column_bytes(st, 3)};
    sqlite3_reset(st);
    return out;
}

void IndexStore::mark_seen(int64_t id, int64_t generation) {
    sqlite3_stmt* st = prepare("UPDATE items SET seen = ?2 WHERE id = ?1");
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int64(st, 2, generation);
    step_done(db_, st);
}

// An update leaves path, name and folded untouched, since the row is found by its unchanged path.
// The old text is deleted either way, so a file whose new contents are not read, or are empty,
// drops out of the content index.
void IndexStore::write_item(const Item& item, const std::optional<Existing>& old, int64_t generation) {
    int64_t id;
    if (old) {
        id = old->id;
        sqlite3_stmt* st = prepare("UPDATE items SET kind = ?2, ext = ?3, size = ?4, mtime = ?5, seen = ?6 WHERE id = ?1");
        sqlite3_bind_int64(st, 1, id);
        bind_text(st, 2, item.kind);
        bind_text(st, 3, item.ext);
        sqlite3_bind_int64(st, 4, int64_t(item.size));
        sqlite3_bind_int64(st, 5, item.mtime_ns);
        sqlite3_bind_int64(st, 6, generation);
        step_done(db_, st);
        sqlite3_stmt* del = prepare("DELETE FROM item_text WHERE rowid = ?1");
        sqlite3_bind_int64(del, 1, id);
        step_done(db_, del);
    } else {
        sqlite3_stmt* st = prepare(
            "INSERT INTO items(path, name, folded, kind, ext, size, mtime, seen) "
            "VALUES (?1, ?2, ?8, ?3, ?4, ?5, ?6, ?7)");
        bind_blob(st, 1, item.path);
        bind_text(st, 2, item.name);
        if (std::string folded = fold(item.name); folded != item.name) bind_text(st, 8, folded);
        bind_text(st, 3, item.kind);
        bind_text(st, 4, item.ext);
        sqlite3_bind_int64(st, 5, int64_t(item.size));
        sqlite3_bind_int64(st, 6, item.mtime_ns);
        sqlite3_bind_int64(st, 7, generation);
        step_done(db_, st);
        // The new row's id, also used by the insert trigger as the trigram row's rowid.
        id = sqlite3_last_insert_rowid(db_);
    }
    // item_text rows share the item's id as rowid: contents() joins on it and the delete trigger
    // removes it.
    if (item.text && !item.text->empty()) {
        sqlite3_stmt* st = prepare("INSERT INTO item_text(rowid, body) VALUES (?1, ?2)");
        sqlite3_bind_int64(st, 1, id);
        bind_text(st, 2, *item.text);
        step_done(db_, st);
    }
}

void IndexStore::remove_tree(const std::string& path) {
    sqlite3_stmt* st = prepare("DELETE FROM items WHERE path = ?1 OR (path > ?2 AND path < ?3)");
    bind_blob(st, 1, path);
    bind_blob(st, 2, path + "/");
    bind_blob(st, 3, upper_bound_of_tree(path));
    step_done(db_, st);
}

// Keeps `path` itself: used when something that is not a folder now stands where a folder's
// entries may still be listed.
void IndexStore::remove_below(const std::string& path) {
    sqlite3_stmt* st = prepare("DELETE FROM items WHERE path > ?1 AND path < ?2");
    bind_blob(st, 1, path + "/");
    bind_blob(st, 2, upper_bound_of_tree(path));
    step_done(db_, st);
}

// Items kept by mark_seen or write_item carry the current generation, so only those the scan did
// not reach are removed, and the triggers take their names and texts with them.
void IndexStore::sweep(int64_t generation) {
    sqlite3_stmt* st = prepare("DELETE FROM items WHERE seen < ?1");
    sqlite3_bind_int64(st, 1, generation);
    step_done(db_, st);
}

// Upsert with RETURNING: the first call stores and returns 1, each later one adds 1 and returns
// the new value. The statement is reset before a failure throws.
int64_t IndexStore::next_generation() {
    sqlite3_stmt* st = prepare(
        "INSERT INTO counters(name, value) VALUES ('generation', 1) "
        "ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value");
    int rc = sqlite3_step(st);
    int64_t g = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW) fail_write(db_, "generation");
    return g;
}

size_t IndexStore::item_count() {
    sqlite3_stmt* st = prepare("SELECT count(*) FROM items");
    size_t n = 0;
    if (sqlite3_step(st) == SQLITE_ROW) n = size_t(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    return n;
}

namespace {

// Wraps the term as an FTS5 string with inner quotes doubled: ab"c becomes "ab""c".
std::string fts_string(const std::string& term) {
    std::string out = "\"";
    for (char c : term) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// {"foo", "b"} becomes "foo"* AND "b"*.
std::string match_all_prefixes(const std::vector<std::string>& terms) {
    std::string out;
    for (const std::string& t : terms) {
        if (!out.empty()) out += " AND ";
        out += fts_string(t) + "*";
    }
    return out;
}

std::string match_all_phrases(const std::vector<std::string>& terms) {
    std::string out;
    for (const std::string& t : terms) {
        if (!out.empty()) out += " AND ";
        out += fts_string(t);
    }
    return out;
}

namespace {

// A search that ended with an error throws it; one stopped by the deadline
// throws QueryInterrupted. Rows read before are not answered.
void finish_search(sqlite3* db, int rc) {
    // SQLITE_INTERRUPT comes from past_deadline.
    if (rc == SQLITE_DONE) return;
    if (rc == SQLITE_INTERRUPT) throw QueryInterrupted();
    throw std::runtime_error(std::string("search: ") + sqlite3_errmsg(db));
}

// The kind filter travels as one bound JSON array, read by json_each.
std::string kinds_json(const std::vector<std::string>& kinds) {
    // The SQL treats exactly '[]' as no filter, so an empty `kinds` searches every kind.
    Json list = Json::array();
    for (const std::string& k : kinds) list.push_back(lossy_utf8(k));
    return dump_compact(list);
}

}  // namespace

namespace {

// A LIKE pattern that finds `text` anywhere, its own % _ and \ taken as
// themselves (ESCAPE '\').
std::string like_anywhere(const std::string& text) {
    // "50%" becomes "%50\%%", so the user's % matches only a percent sign.
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

}  // namespace

std::vector<Hit> IndexStore::names(const std::vector<std::string>& terms, const std::vector<std::string>& kinds,
                                   int limit) {
    // Names and terms are compared folded (letter case and accents aside).
    // Terms of three characters or more are found through the trigram
    // index; shorter ones, which it cannot answer, by LIKE. The statement
    // is made of fixed pieces: which pieces depends only on how many terms
    // of each sort there are.
    std::vector<std::string> long_terms, short_terms;
    for (const std::string& t : terms) {
        std::string folded = fold(t);
        if (folded.empty()) continue;
        // Counts code points by skipping UTF-8 continuation bytes: "résumé" has 6 and goes to the
        // trigram index, "ab" has 2 and goes to LIKE.
        size_t scalars = 0;
        for (unsigned char c : folded) scalars += (c & 0xC0) != 0x80;
        (scalars >= 3 ? long_terms : short_terms).push_back(std::move(folded));
    }
    std::vector<Hit> out;
    if (long_terms.empty() && short_terms.empty()) return out;
    std::string sql = "SELECT i.path, i.name, i.kind, i.size, i.mtime, i.ext FROM ";
    // item_names keeps no content, so its rowid is joined to items to get the row back.
    sql += long_terms.empty() ? "items i WHERE" : "item_names n JOIN items i ON i.id = n.rowid WHERE item_names MATCH ?3 AND";
    sql += " (?1 = '[]' OR i.kind IN (SELECT value FROM json_each(?1)))";
    static const char* const kLike[] = {
        " AND coalesce(i.folded, i.name) LIKE ?4 ESCAPE '\\'", " AND coalesce(i.folded, i.name) LIKE ?5 ESCAPE '\\'",
        " AND coalesce(i.folded, i.name) LIKE ?6 ESCAPE '\\'", " AND coalesce(i.folded, i.name) LIKE ?7 ESCAPE '\\'"};
    // Only the first four short terms are turned into conditions; any further short terms add
    // none.
    for (size_t i = 0; i < short_terms.size() && i < 4; ++i) sql += kLike[i];
    // Newest first by modification time.
    sql += " ORDER BY i.mtime DESC LIMIT ?2";
    sqlite3_stmt* st = prepare_owned(sql);
    bind_text(st, 1, kinds_json(kinds));
    sqlite3_bind_int(st, 2, limit);
    if (!long_terms.empty()) bind_text(st, 3, match_all_phrases(long_terms));
    // Binds ?4 to ?7 in the same order the kLike pieces were added.
    for (size_t i = 0; i < short_terms.size() && i < 4; ++i) bind_text(st, int(4 + i), like_anywhere(short_terms[i]));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out.push_back(Hit{column_bytes(st, 0), column_bytes(st, 1), column_bytes(st, 2),
                          uint64_t(sqlite3_column_int64(st, 3)), sqlite3_column_int64(st, 4), column_bytes(st, 5)});
    // Reset before finish_search, which may throw, so the cached statement is idle either way.
    sqlite3_reset(st);
    finish_search(db_, rc);
    return out;
}

std::vector<Hit> IndexStore::contents(const std::vector<std::string>& terms, const std::vector<std::string>& kinds,
                                      int limit) {
    std::vector<Hit> out;
    // Terms are not folded here: item_text's unicode61 tokenizer with remove_diacritics
    // lower-cases and strips accents from the query as well as from the contents.
    if (terms.empty()) return out;
    sqlite3_stmt* st = prepare(
        "SELECT i.path, i.name, i.kind, i.size, i.mtime, first_match_snippet(item_text) "
        "FROM item_text t JOIN items i ON i.id = t.rowid WHERE item_text MATCH ?1 "
        "AND (?2 = '[]' OR i.kind IN (SELECT value FROM json_each(?2))) ORDER BY t.rank LIMIT ?3");
    bind_text(st, 1, match_all_prefixes(terms));
    bind_text(st, 2, kinds_json(kinds));
    sqlite3_bind_int(st, 3, limit);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out.push_back(Hit{column_bytes(st, 0), column_bytes(st, 1), column_bytes(st, 2),
                          uint64_t(sqlite3_column_int64(st, 3)), sqlite3_column_int64(st, 4), column_bytes(st, 5)});
    sqlite3_reset(st);
    finish_search(db_, rc);
    return out;
}

}  // namespace dz::file_index
