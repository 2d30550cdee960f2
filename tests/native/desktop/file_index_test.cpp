// The file index behind the search worker: what a walk of the home puts in
// and leaves out, updates through inotify, names that are not text, link
// loops and long paths, and the user's words kept as plain data.

#include "data_folder_fixture.h"
#include "platform/linux/file_index/file_kind.h"
#include "platform/linux/file_index/index_store.h"
#include "platform/linux/file_index/indexer.h"
#include "platform/linux/file_index/worker_protocol.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

namespace dz::file_index {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

// Gives each test an empty home to index and a separate cache folder for the SQLite file, which
// also serves as a place outside the home.
class FileIndexTest : public ::testing::Test {
protected:
    // Two handles are opened on the same index file: the indexer writes through store, and every
    // query in the tests goes through reader.
    void SetUp() override {
        root = home.path().string();
        auto opened = IndexStore::open(cache.path() / "index.sqlite3");
        ASSERT_TRUE(opened) << opened.message();
        store = std::move(opened.value());
        auto reading = IndexStore::open(cache.path() / "index.sqlite3");
        ASSERT_TRUE(reading);
        reader = std::move(reading.value());
    }
    // Reads root and skip at each call, so a test sets them first; a new Indexer replaces the old
    // one over the same store, and full_scan walks the whole root at once.
    void build() {
        indexer = std::make_unique<Indexer>(*store, IndexRules{root, skip, 1u << 20});
        indexer->full_scan();
    }
    // Strips the root from each path and sorts, so expectations are relative and ignore the order
    // of hits; only the first 60 hits are looked at.
    std::vector<std::string> names_of(const std::vector<std::string>& terms, const std::vector<std::string>& kinds = {}) {
        std::vector<std::string> out;
        for (const Hit& h : reader->names(terms, kinds, 60)) out.push_back(h.path.substr(root.size()));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Searches by the last path component and then requires the exact full path, so a same-named
    // file elsewhere does not count; a path beyond the first 60 hits reads as absent.
    std::optional<Hit> find(const std::string& rel) {
        for (const Hit& h : reader->names({fs::path(rel).filename().string()}, {}, 60))
            if (h.path == root + rel) return h;
        return std::nullopt;
    }
    // Applies events until `done` holds; fails after a generous bound.
    void settle(const std::function<bool()>& done) {
        // Checks done before each round, so nothing is applied once it holds; 200 rounds bound a
        // test whose change never shows up.
        for (int i = 0; i < 200 && !done(); ++i) indexer->apply_events(50);
        ASSERT_TRUE(done());
    }

    TempFolder home, cache;
    std::string root;
    std::vector<std::string> skip;
    std::unique_ptr<IndexStore> store, reader;
    std::unique_ptr<Indexer> indexer;
};

TEST_F(FileIndexTest, AWalkIndexesNamesKindsAndTextAndSkipsHiddenAndCaches) {
    fs::create_directories(home.path() / "Docs" / "Projects");
    fs::create_directories(home.path() / ".hidden");
    fs::create_directories(home.path() / "web" / "node_modules");
    fs::create_directories(home.path() / "build-cache");
    write_file(home.path() / "Docs" / "Relatório Final.pdf", "%PDF");
    write_file(home.path() / "Docs" / "beach.PNG", "png");
    write_file(home.path() / "Docs" / "song.mp3", "mp3");
    write_file(home.path() / "Docs" / "clip.mkv", "mkv");
    write_file(home.path() / "Docs" / "todo.md", "comprar leite e pão amanhã");
    write_file(home.path() / "Docs" / "ÉCOLE Notas.odt", "x");
    // Built with an explicit length of 12 so the zero byte and the text after it stay in the file;
    // a plain string literal would end at the zero byte.
    write_file(home.path() / "Docs" / "blob.txt", std::string("leite\0binary", 12));
    write_file(home.path() / ".hidden" / "leite.txt", "leite");
    write_file(home.path() / "web" / "node_modules" / "leite.js", "leite");
    // The tag file makes build-cache count as a cache folder, so the leite.txt beside it must stay
    // out of the index.
    write_file(home.path() / "build-cache" / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
    write_file(home.path() / "build-cache" / "leite.txt", "leite");
    build();

    // Terms are matched regardless of case and all of them must match: adding "nada" leaves no
    // hit.
    EXPECT_EQ(names_of({"relat"}), std::vector<std::string>{"/Docs/Relatório Final.pdf"});
    EXPECT_EQ(names_of({"RELAT", "final"}), std::vector<std::string>{"/Docs/Relatório Final.pdf"});
    EXPECT_EQ(names_of({"relat", "nada"}), std::vector<std::string>{});
    EXPECT_EQ(names_of({"proj"}), std::vector<std::string>{"/Docs/Projects"});
    EXPECT_EQ(names_of({"école", "no"}), std::vector<std::string>{"/Docs/ÉCOLE Notas.odt"}) << "any script's case";
    EXPECT_EQ(names_of({"leite"}), std::vector<std::string>{}) << "hidden, node_modules and caches are left out";
    struct KindCase {
        const char* rel;
        const char* kind;
        const char* ext;
    };
    // The extension comes back lowercased with its dot (.PNG gives .png); a folder has kind
    // "folder" and an empty extension.
    for (const KindCase& k : {KindCase{"/Docs/Relatório Final.pdf", "document", ".pdf"},
                              KindCase{"/Docs/beach.PNG", "picture", ".png"}, KindCase{"/Docs/song.mp3", "music", ".mp3"},
                              KindCase{"/Docs/clip.mkv", "video", ".mkv"}, KindCase{"/Docs/Projects", "folder", ""}}) {
        SCOPED_TRACE(k.rel);
        auto hit = find(k.rel);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->kind, k.kind);
        EXPECT_EQ(hit->extra, k.ext);
    }
    // The kinds list keeps only music and video among the names holding "p", which drops the PDF,
    // the picture and the Projects folder.
    EXPECT_EQ(names_of({"p"}, {"music", "video"}), (std::vector<std::string>{"/Docs/clip.mkv", "/Docs/song.mp3"}));

    // "leit" is only the start of "leite", so contents are matched by word prefix; the hit's extra
    // is a snippet holding the word.
    auto text = reader->contents({"leit"}, {}, 40);
    ASSERT_EQ(text.size(), 1u) << "the file with a zero byte is not text";
    EXPECT_EQ(text[0].path, root + "/Docs/todo.md");
    EXPECT_NE(text[0].extra.find("leite"), std::string::npos);
    EXPECT_EQ(reader->contents({"pao"}, {}, 40).size(), 1u) << "accents aside";
}

TEST_F(FileIndexTest, ChangesArriveThroughInotify) {
    fs::create_directories(home.path() / "a");
    write_file(home.path() / "a" / "old-name.txt", "x");
    write_file(home.path() / "a" / "gone.txt", "x");
    write_file(home.path() / "a" / "photo.txt", "x");
    fs::create_directories(home.path() / "moving" / "inner");
    write_file(home.path() / "moving" / "inner" / "deep-file.txt", "x");
    build();
    ASSERT_TRUE(find("/a/old-name.txt"));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    // The steps share state and must run in order: the rename and the rewrite act on files from
    // earlier steps, the folder step reuses fresh.txt from the first step, and the move back in
    // brings the folder the step before took out.
    const Step steps[] = {
        {"create", [&] { write_file(home.path() / "a" / "fresh.txt", "hello"); },
         [&] { return find("/a/fresh.txt").has_value(); }},
        {"rename", [&] { fs::rename(home.path() / "a" / "old-name.txt", home.path() / "a" / "new-name.txt"); },
         [&] { return !find("/a/old-name.txt") && find("/a/new-name.txt"); }},
        {"delete", [&] { fs::remove(home.path() / "a" / "gone.txt"); }, [&] { return !find("/a/gone.txt"); }},
        {"kind changes with the name",
         [&] { fs::rename(home.path() / "a" / "photo.txt", home.path() / "a" / "photo.jpg"); },
         [&] {
             auto h = find("/a/photo.jpg");
             return h && h->kind == "picture" && !find("/a/photo.txt");
         }},
        {"a file becomes a folder",
         [&] {
             fs::remove(home.path() / "a" / "fresh.txt");
             fs::create_directories(home.path() / "a" / "fresh.txt");
         },
         [&] {
             auto h = find("/a/fresh.txt");
             return h && h->kind == "folder";
         }},
        {"a new folder with a file made at once",
         [&] {
             // The file is written right after its folders are made, so it may exist before the
             // indexer has seen those folders; it must be found anyway.
             fs::create_directories(home.path() / "b" / "c");
             write_file(home.path() / "b" / "c" / "nested-new.txt", "x");
         },
         [&] { return find("/b/c/nested-new.txt").has_value(); }},
        {"a folder moved away takes its contents",
         [&] { fs::rename(home.path() / "moving", cache.path() / "moved"); },
         [&] { return !find("/moving/inner/deep-file.txt") && !find("/moving"); }},
        {"a folder moved in brings its contents",
         [&] { fs::rename(cache.path() / "moved", home.path() / "back"); },
         [&] { return find("/back/inner/deep-file.txt").has_value(); }},
        {"contents rewritten",
         [&] { write_file(home.path() / "a" / "new-name.txt", "zanzibar"); },
         [&] { return reader->contents({"zanzibar"}, {}, 40).size() == 1; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        settle(s.done);
    }
    // Changes made in a moved-in folder are watched too.
    write_file(home.path() / "back" / "inner" / "later.txt", "x");
    settle([&] { return find("/back/inner/later.txt").has_value(); });
}

// The second walk runs over the same store with a new indexer; a file removed while no indexer ran
// must lose its row.
TEST_F(FileIndexTest, ANewWalkDropsWhatWentAwayMeanwhile) {
    write_file(home.path() / "stays.txt", "x");
    write_file(home.path() / "leaves.txt", "x");
    build();
    indexer.reset();
    fs::remove(home.path() / "leaves.txt");
    build();
    EXPECT_TRUE(find("/stays.txt"));
    EXPECT_FALSE(find("/leaves.txt"));
}

// The program's data folder in a folder of the home that is not hidden,
// named as the environment names it: through a link, with dots, before it
// exists. Neither the walk nor inotify ever takes it in.
TEST_F(FileIndexTest, TheProgramsOwnFolderIsLeftOutHoweverItIsNamed) {
    // Each case names the home and the skipped data folder differently, yet they all point at the
    // same folder on disk.
    const std::string real_home = root;
    const fs::path link = cache.path() / "home-link";
    fs::create_directory_symlink(home.path(), link);
    const fs::path data = home.path() / "Meus Dados" / "DEVODUZOR";
    fs::create_directories(home.path() / "Documentos");
    write_file(home.path() / "Documentos" / "nota.txt", "zanzibar à vista");
    struct Case {
        const char* what;
        std::string root;
        fs::path skip;
        bool made_later;
    };
    const Case cases[] = {
        {"named as it is", real_home, data, false},
        {"named through a link", real_home, link / "Meus Dados" / "DEVODUZOR", false},
        {"the home named through a link", link.string(), data, false},
        {"named with dots and a trailing slash", real_home,
         (home.path() / "Documentos" / ".." / "Meus Dados" / "DEVODUZOR").string() + "/", false},
        {"made after the walk, named through a link", real_home, link / "Meus Dados" / "DEVODUZOR", true},
        {"made after the walk under a linked home", link.string(), data, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the data folder, so a case made later cannot be seen as already
        // walked.
        fs::remove_all(home.path() / "Meus Dados");
        auto make = [&] {
            fs::create_directories(data / "drag");
            fs::create_directories(data / "webview");
            write_file(data / "data.json", "{\"clips\":[{\"text\":\"zanzibar segredo\"}]}");
            write_file(data / "drag" / "morvek-7.txt", "zanzibar segredo");
            write_file(data / "webview" / "storage.txt", "zanzibar segredo");
        };
        if (!c.made_later) make();
        root = c.root;
        skip = {c.skip.string()};
        // The old indexer is dropped so the new walk uses this case's root and skip.
        indexer.reset();
        build();
        if (c.made_later) {
            make();
            // The marker gets a new name per case; once it is found, the events for the data
            // folder made just before it are expected to have been applied as well.
            const std::string marker = "marca-" + std::to_string(++n) + ".txt";
            write_file(home.path() / "Documentos" / marker, "x");
            settle([&] { return find("/Documentos/" + marker).has_value(); });
        }
        // Only the data folder and what lies under it are left out, not the user's folder around
        // it.
        EXPECT_EQ(names_of({"meus"}), std::vector<std::string>{"/Meus Dados"}) << "the folder around it is the user's";
        EXPECT_EQ(names_of({"devoduzor"}), std::vector<std::string>{});
        EXPECT_EQ(names_of({"morvek"}), std::vector<std::string>{});
        EXPECT_EQ(names_of({"storage"}), std::vector<std::string>{});
        auto text = reader->contents({"zanzibar"}, {}, 40);
        ASSERT_EQ(text.size(), 1u);
        // Hits are reported under the root as given, so a home reached through the link yields
        // paths through the link.
        EXPECT_EQ(text[0].path, root + "/Documentos/nota.txt");
    }
}

TEST_F(FileIndexTest, OddNamesLoopsLongPathsAndLockedFoldersNeverFail) {
    // Bytes 0xFF and 0xFE are not valid UTF-8, so this name cannot be read as text.
    const std::string bad = "bad\xFF\xFEname.txt";
    write_file(home.path() / bad, "x");
    write_file(home.path() / "line\nbreak.txt", "x");
    write_file(home.path() / "unit\x1Fsep\x01.txt", "x");
    write_file(home.path() / "$(touch pwned).txt", "x");
    fs::create_symlink("loop-b", home.path() / "loop-a");
    fs::create_symlink("loop-a", home.path() / "loop-b");
    fs::create_directories(home.path() / "d");
    fs::create_directory_symlink("..", home.path() / "d" / "up");
    fs::create_directories(home.path() / "locked" / "inside");
    write_file(home.path() / "locked" / "inside" / "x.txt", "x");
    ::chmod((home.path() / "locked").c_str(), 0);
    // Opening a FIFO for reading blocks until a writer comes, so the walk only finishes if it
    // lists the pipe without reading it.
    ASSERT_EQ(::mkfifo((home.path() / "pipe.txt").c_str(), 0600), 0);
    // A chain of folders deeper than a path may be long.
    {
        // Each step works relative to the previous folder's descriptor because the full path of 25
        // parts of 201 bytes each (about 5,000 bytes) is longer than a path may be.
        int fd = ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY);
        const std::string part(200, 'p');
        for (int i = 0; i < 25; ++i) {
            ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
            int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        int f = ::openat(fd, "deepest.txt", O_CREAT | O_WRONLY, 0600);
        ::close(f);
        ::close(fd);
    }
    build();
    ::chmod((home.path() / "locked").c_str(), 0700);

    auto bad_hits = reader->names({"name.txt"}, {}, 60);
    ASSERT_EQ(bad_hits.size(), 1u);
    EXPECT_EQ(bad_hits[0].path, root + "/" + bad) << "the path keeps its bytes";
    // Each of the two bad bytes becomes U+FFFD, whose UTF-8 form is EF BF BD, while the hit's path
    // keeps the original bytes.
    EXPECT_EQ(bad_hits[0].name, "bad\xEF\xBF\xBD\xEF\xBF\xBDname.txt") << "the name is text";
    EXPECT_EQ(names_of({"break"}).size(), 1u);
    // Both links of the loop are listed as items even though neither resolves.
    EXPECT_EQ(names_of({"loop"}).size(), 2u);
    EXPECT_EQ(names_of({"up"}).size(), 1u) << "a link to a parent is an item, not a way in";
    EXPECT_EQ(names_of({"pipe"}).size(), 1u) << "a FIFO is listed, never read";
    EXPECT_FALSE(fs::exists(home.path() / "pwned"));
    // The row of a name holding the separator still has six fields.
    auto sep = reader->names({"unit"}, {}, 60);
    ASSERT_EQ(sep.size(), 1u);
    std::string row = hit_row(sep[0]);
    EXPECT_EQ(std::count(row.begin(), row.end(), '\x1F'), 5);
    EXPECT_EQ(row.substr(0, 7 + root.size() + 1), "file://" + root + "/");
}

TEST_F(FileIndexTest, TheUsersWordsAreNeverQueryText) {
    write_file(home.path() / "plain.txt", "alpha beta");
    write_file(home.path() / "NEAR(a b).txt", "gamma");
    build();
    // A term of 10,000 characters must be answered without an error, like the terms that look like
    // query syntax.
    const std::string huge(10000, 'q');
    const std::vector<std::vector<std::string>> cases = {
        {"\""}, {"\"\"\"\""}, {"'"}, {"AND"}, {"OR", "NOT"}, {"NEAR(a"}, {"*"}, {"body:alpha"}, {"^alpha"},
        {"alpha\" OR \"beta"}, {"%"}, {"_"}, {"\\"}, {huge}, {"a", "b", "c", "d", "e"},
    };
    for (const auto& terms : cases) {
        SCOPED_TRACE(terms[0].substr(0, 20));
        EXPECT_NO_THROW(reader->names(terms, {}, 60));
        EXPECT_NO_THROW(reader->contents(terms, {}, 40));
    }
    // "NEAR(a" matches the file whose name holds those characters.
    EXPECT_EQ(names_of({"NEAR(a"}).size(), 1u) << "operators are plain characters of a name";
    EXPECT_TRUE(reader->contents({"body:alpha"}, {}, 40).empty()) << "no column filter";
    EXPECT_TRUE(reader->contents({"alpha\" OR \"gamma"}, {}, 40).empty()) << "no OR";
    EXPECT_EQ(reader->contents({"alph"}, {}, 40).size(), 1u);
    // A kind that reads like SQL matches no hit, and the next line shows the row is still there.
    EXPECT_EQ(names_of({"plain"}, {"'); DROP TABLE items; --"}).size(), 0u);
    EXPECT_EQ(names_of({"plain"}).size(), 1u) << "still there";
}

// answer_request turns one JSON line into one reply line; in every reply shown the members come in
// the order contents, id, names.
TEST_F(FileIndexTest, RequestLinesAreAnsweredOnePerLine) {
    write_file(home.path() / "report.txt", "quarterly numbers");
    build();
    struct Case {
        const char* name;
        std::string line;
        std::string starts;
    };
    const Case cases[] = {
        {"not JSON", "hello", R"({"error":)"},
        {"not an object", "[1]", R"({"error":)"},
        {"names and contents", R"({"contents":["quarter"],"id":4,"kinds":[],"names":["report"]})", R"({"contents":["file://)"},
        {"wrong member types", R"({"contents":5,"id":"x","names":{"a":1}})", R"({"contents":[],"id":0,"names":[]})"},
        {"no terms", R"({"id":9})", R"({"contents":[],"id":9,"names":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = answer_request(*reader, c.line);
        EXPECT_EQ(reply.substr(0, c.starts.size()), c.starts) << reply;
        EXPECT_EQ(reply.find('\n'), std::string::npos);
    }
    // A line that is not JSON still gets an id, 0, in its error reply.
    EXPECT_EQ(answer_request(*reader, "hello").find(R"("id":0)") != std::string::npos, true);
}

TEST_F(FileIndexTest, ACommonWordGivesASnippetAroundItsFirstMatch) {
    {
        std::string text;
        // 40,000 lines of 23 bytes each, so the word appears on every line of a file of about 920
        // KB.
        for (int i = 0; i < 40000; ++i) text += "zebulon and some other\n";
        write_file(home.path() / "common.txt", text);
    }
    std::string late;
    for (int i = 0; i < 300; ++i) late += "filler" + std::to_string(i) + " ";
    // The match sits after 300 filler words, so its snippet has to start near it and not at the
    // start of the file.
    write_file(home.path() / "late.txt", late + "the zebulonic word\nand what follows it " + late);
    write_file(home.path() / "short.txt", "one zebulon here");
    build();
    std::map<std::string, std::string> snippets;
    for (const Hit& h : reader->contents({"zebulon"}, {}, 40)) snippets[h.path.substr(root.size())] = h.extra;
    ASSERT_EQ(snippets.size(), 3u);
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_EQ(snippets["/short.txt"], "one zebulon here");
    // Eight words before the first match, forty in all, cut marks on both sides.
    std::string expected = ellipsis;
    for (int i = 293; i < 300; ++i) expected += "filler" + std::to_string(i) + " ";
    expected += "the zebulonic word\nand what follows it filler0";
    for (int i = 1; i <= 25; ++i) expected += " filler" + std::to_string(i);
    EXPECT_EQ(snippets["/late.txt"], expected + ellipsis);
    // The match is the very first word, so there is no leading ellipsis: 27 characters are the
    // whole first line of 23 plus "zebu".
    EXPECT_EQ(snippets["/common.txt"].substr(0, 27), "zebulon and some other\nzebu");
    EXPECT_EQ(snippets["/common.txt"].substr(snippets["/common.txt"].size() - 3), ellipsis);
}

TEST_F(FileIndexTest, ARequestPastItsBudgetIsAnsweredAsTooSlowAndTheNextOneIsServed) {
    for (int i = 0; i < 500; ++i) write_file(home.path() / ("report" + std::to_string(i) + ".txt"), "quarterly numbers");
    build();
    const std::string line = R"({"contents":["quarter"],"id":7,"kinds":[],"names":["report"]})";
    // A budget of zero milliseconds runs out before any work, so the reply is the slow-search
    // error carrying the request's id 7.
    EXPECT_EQ(answer_request(*reader, line, std::chrono::milliseconds(0)),
              R"({"error":"A busca de arquivos demorou demais","id":7})");
    // Without a budget the same line is answered in full, so a timed-out request leaves the reader
    // usable.
    const std::string served = answer_request(*reader, line);
    EXPECT_EQ(served.substr(0, 21), R"({"contents":["file://)") << served.substr(0, 200);
    EXPECT_NE(served.find(R"("names":["file://)"), std::string::npos);
}

TEST_F(FileIndexTest, TermsAreCutTo128Characters) {
    const std::string a130(130, 'a');
    write_file(home.path() / (a130 + ".txt"), a130 + "zz");
    build();
    // Each term is 20,000 characters; cut to 128 letters it is a prefix of the 130-letter word in
    // both the file's name and its text, so each list gets one hit.
    const std::string huge = R"({"contents":[")" + std::string(20000, 'a') + R"("],"id":3,"kinds":[],"names":[")" +
                             std::string(20000, 'a') + R"("]})";
    const std::string reply = answer_request(*reader, huge);
    // Cut to 128 letters, the term is found in the name and as the start of the word.
    Json parsed = Json::parse(reply);
    ASSERT_TRUE(parsed.contains("names")) << reply.substr(0, 200);
    EXPECT_EQ(parsed["names"].size(), 1u);
    EXPECT_EQ(parsed["contents"].size(), 1u);
}

TEST(FileIndexRows, UrlsTimesAndKinds) {
    // The space, the two UTF-8 bytes of ç, the newline and the percent sign are encoded while the
    // slashes are kept.
    EXPECT_EQ(file_url("/home/u/A B/ç\n%.txt"), "file:///home/u/A%20B/%C3%A7%0A%25.txt");
    // Nanoseconds since the epoch are printed with seven fractional digits, so the last two digits
    // of 123456789 are cut and -1 rounds down to the last tick before the epoch.
    EXPECT_EQ(iso_time(0), "1970-01-01T00:00:00.0000000Z");
    EXPECT_EQ(iso_time(1796209386123456789LL), "2026-12-02T11:03:06.1234567Z");
    EXPECT_EQ(iso_time(-1), "1969-12-31T23:59:59.9999999Z");
    // A name that starts with a dot has no extension; otherwise only the last suffix counts,
    // lowercased, so "a.Tar.GZ" gives "gz".
    EXPECT_EQ(extension_of(".gitignore"), "");
    EXPECT_EQ(extension_of("a.Tar.GZ"), "gz");
    EXPECT_EQ(kind_of(false, "eml"), "email");
    EXPECT_EQ(kind_of(false, "one"), "note");
    // An extension with no known kind gives an empty kind.
    EXPECT_EQ(kind_of(false, "exe"), "");
}

}  // namespace
}  // namespace dz::file_index
