// Previews of the launcher's file hits: folders, images, text and the rest,
// with their limits, and items that must not be read.

#include "data_folder_fixture.h"
#include "spotlight/file_preview.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_file;

// Builds the path under the fixture's temp folder. On an error it fails the test and returns an
// empty Json, so later field checks fail instead of reading a missing value.
class FilePreviewTest : public ::testing::Test {
protected:
    Json preview(const std::string& rel) {
        auto r = build_preview((dir.path() / rel).string());
        EXPECT_TRUE(r) << r.message();
        return r ? r.value() : Json();
    }
    TempFolder dir;
};

TEST_F(FilePreviewTest, KindsAndLimits) {
    std::string text30k(30000, 'a');
    // kPreviewTextBytes - 1 ASCII bytes come first, so only the first byte of the two-byte letter
    // fits, and that half is replaced by U+FFFD.
    std::string cut = std::string(kPreviewTextBytes - 1, 'b') + "\xC3\xA7";  // ç split by the limit
    // The NUL sits one byte past kPreviewTextBytes. The binary check only sees the bytes read, so
    // the file stays text, marked truncated.
    std::string zero_late = std::string(kPreviewTextBytes, 'c') + std::string(1, '\0');
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        const char* kind;
        std::optional<bool> truncated = std::nullopt;
        std::optional<std::string> src_prefix = std::nullopt;
    };
    // An upper-case extension still counts. jfif maps to image/jpeg. .gitignore and .env have no
    // extension and are plain files, while rules.gitignore and prod.env preview as text. pdf and
    // extensionless files are plain files.
    const Case cases[] = {
        {"short text", "a.txt", std::string(100, 'x'), "text", false},
        {"long text", "b.md", text30k, "text", true},
        {"zero byte early", "c.json", std::string("{\0}", 3), "file"},
        {"zero byte after the limit", "d.json", zero_late, "text", true},
        {"upper-case image extension", "photo.JPG", "jpegdata", "image", std::nullopt, "data:image/jpeg;base64,"},
        {"jfif", "picture.jfif", "x", "image", std::nullopt, "data:image/jpeg;base64,"},
        {"png", "i.png", "abc", "image", std::nullopt, "data:image/png;base64,YWJj"},
        {"dot name has no extension", ".gitignore", "node_modules", "file"},
        {"env alone", ".env", "A=1", "file"},
        {"named gitignore", "rules.gitignore", "x", "text", false},
        {"named env", "prod.env", "x", "text", false},
        {"pdf", "doc.pdf", "%PDF", "file"},
        {"no extension", "README", "hello", "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path() / c.file, c.bytes);
        Json p = preview(c.file);
        EXPECT_EQ(p["kind"], c.kind);
        EXPECT_EQ(p["size"], c.bytes.size());
        EXPECT_TRUE(p["modified"].is_number_unsigned());
        if (c.truncated) { EXPECT_EQ(p["truncated"], *c.truncated); }
        if (c.src_prefix) { EXPECT_EQ(p["src"].get<std::string>().substr(0, c.src_prefix->size()), *c.src_prefix); }
    }
    write_file(dir.path() / "cut.txt", cut);
    std::string t = preview("cut.txt")["text"];
    EXPECT_EQ(t.substr(t.size() - 3), "\xEF\xBF\xBD") << "a character cut by the limit";
    // The 30000-byte file is trimmed to exactly kPreviewTextBytes.
    EXPECT_EQ(preview("b.md")["text"].get<std::string>().size(), kPreviewTextBytes);
    // kind comes before modified in the compact dump, so keys are emitted in sorted order.
    EXPECT_EQ(dump_compact(preview("i.png")).substr(0, 20), R"({"kind":"image","mod)");
}

TEST_F(FilePreviewTest, ImagesUpTo25MiB) {
    // kPreviewImageMaxBytes is inclusive: exactly that size is an image, and one byte more falls
    // back to file. ftruncate sets the size without writing any data.
    for (uint64_t size : {kPreviewImageMaxBytes, kPreviewImageMaxBytes + 1}) {
        SCOPED_TRACE(size);
        fs::path p = dir.path() / "big.png";
        {
            FILE* f = std::fopen(p.c_str(), "wb");
            ASSERT_EQ(::ftruncate(fileno(f), off_t(size)), 0);
            std::fclose(f);
        }
        Json j = preview("big.png");
        EXPECT_EQ(j["kind"], size == kPreviewImageMaxBytes ? "image" : "file");
        EXPECT_EQ(j["size"], size);
    }
}

// 95 files, 3 folders, Émile.txt and the link make 100. With .hidden and .git the folder holds
// 102, so total 100 shows dot entries are skipped. Folders sort first, ignoring case (Alpha, beta,
// zeta). file100.txt at index 3 shows the link is not counted as a folder.
TEST_F(FilePreviewTest, FoldersListFoldersFirstByNameUpToForty) {
    fs::create_directories(dir.path() / "f");
    for (int i = 0; i < 95; ++i) write_file(dir.path() / "f" / ("file" + std::to_string(100 + i) + ".txt"), "");
    fs::create_directories(dir.path() / "f" / "zeta");
    fs::create_directories(dir.path() / "f" / "Alpha");
    fs::create_directories(dir.path() / "f" / "beta");
    write_file(dir.path() / "f" / "Émile.txt", "");
    fs::create_directory_symlink(dir.path() / "f" / "zeta", dir.path() / "f" / "link-to-folder");
    write_file(dir.path() / "f" / ".hidden", "");
    fs::create_directories(dir.path() / "f" / ".git");
    Json p = preview("f");
    EXPECT_EQ(p["kind"], "folder");
    EXPECT_EQ(p["total"], 100);
    ASSERT_EQ(p["entries"].size(), kPreviewFolderEntries);
    EXPECT_EQ(dump_compact(p["entries"][0]), R"({"dir":true,"name":"Alpha"})");
    EXPECT_EQ(p["entries"][1]["name"], "beta");
    EXPECT_EQ(p["entries"][2]["name"], "zeta");
    EXPECT_EQ(p["entries"][3]["name"], "file100.txt");

    // A link to a folder, given as the path, is that folder.
    EXPECT_EQ(preview("f/link-to-folder")["kind"], "folder");
    fs::create_directories(dir.path() / "empty");
    Json e = preview("empty");
    EXPECT_EQ(dump_compact(e["entries"]), "[]");
    EXPECT_EQ(e["total"], 0);
}

// Inside a listing, a link to a folder is reported with dir false and sorted after the real
// folder.
TEST_F(FilePreviewTest, LinksInsideAListingAreNotFolders) {
    fs::create_directories(dir.path() / "g" / "real");
    fs::create_directory_symlink(dir.path() / "g" / "real", dir.path() / "g" / "alias");
    Json p = preview("g");
    ASSERT_EQ(p["entries"].size(), 2u);
    EXPECT_EQ(dump_compact(p["entries"][0]), R"({"dir":true,"name":"real"})");
    EXPECT_EQ(dump_compact(p["entries"][1]), R"({"dir":false,"name":"alias"})");
}

// The FIFOs, the socket and /dev/zero are each reported as kind file with size 0, even where the
// name suggests text or an image.
TEST_F(FilePreviewTest, PipesSocketsAndDevicesAreDescribedNeverRead) {
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string sock = (dir.path() / "s.log").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // Binding creates the socket file, whose .log name would otherwise suggest text.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A FIFO with no writer would block a reader for ever; these return.
    for (const std::string& path :
         {(dir.path() / "pipe.txt").string(), (dir.path() / "pipe.png").string(), sock, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        auto r = build_preview(path);
        ASSERT_TRUE(r) << r.message();
        EXPECT_EQ(r.value()["kind"], "file");
        EXPECT_EQ(r.value()["size"], 0);
    }
    ::close(s);
}

TEST_F(FilePreviewTest, MissingItemsAndBadPaths) {
    // A missing item, the empty path, an embedded NUL, a 5000-byte name and a self-referencing
    // link all fail with the same kItemGone text.
    for (const std::string& path : {(dir.path() / "nope").string(), std::string(), std::string("a\0b", 3),
                                    std::string(5000, 'x'), (dir.path() / "loop").string()}) {
        // The link points at its own name, so resolving it loops. It is made just before its turn.
        if (path == (dir.path() / "loop").string()) fs::create_symlink("loop", path);
        auto r = build_preview(path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), kItemGone);
    }
}

}  // namespace
}  // namespace dz
