// The quick-file commands and the drag commands on a real fixture tree that
// holds the awkward things a user's folders may hold: a named pipe, a link
// that loops, names that already exist, names with line breaks.

#include "files/drag_file.h"
#include "files/file_info.h"
#include "files/files_commands.h"
#include "files/image_preview.h"
#include "files/item_edits.h"
#include "files/item_path.h"
#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "platform/fake/fake_drag_source.h"
#include "platform/fake/fake_file_opener.h"
#include "util/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// item_file_name ignores trailing slashes and "." parts, but gives nothing for the root or for a
// path ending in "..". item_parent of a bare name is empty.
TEST(ItemPath, NamesParentsStemsAndExtensions) {
    struct Case {
        std::string path;
        std::optional<std::string> name, parent;
    };
    const Case cases[] = {
        {"/a/b", "b", "/a"},
        {"/a/b/", "b", "/a"},
        {"/a/b/.", "b", "/a"},
        {"/a/b/./", "b", "/a"},
        {"/b", "b", "/"},
        {"/", std::nullopt, std::nullopt},
        {"//", std::nullopt, std::nullopt},
        {"/a/..", std::nullopt, "/a"},
        {"b", "b", ""},
        {"/a/line\nbreak.txt", "line\nbreak.txt", "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(item_file_name(c.path), c.name);
        EXPECT_EQ(item_parent(c.path), c.parent);
    }
    struct Ext {
        std::string name;
        std::optional<std::string> ext;
        std::string stem;
    };
    const Ext exts[] = {
        {"a.tar.gz", "gz", "a.tar"}, {".gitignore", std::nullopt, ".gitignore"}, {"name.", "", "name"},
        {"plain", std::nullopt, "plain"}, {"Fotos 2024.01", "01", "Fotos 2024"},
    };
    // Only the last dot starts an extension. A leading dot does not, and a trailing dot gives an
    // empty extension, so "name." has stem "name".
    for (const auto& e : exts) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(item_extension(e.name), e.ext);
        EXPECT_EQ(item_stem(e.name), e.stem);
    }
    // No second slash is added after the root, and none is added after an empty parent.
    EXPECT_EQ(join_item_path("/", "x"), "/x");
    EXPECT_EQ(join_item_path("/a", "x"), "/a/x");
    EXPECT_EQ(join_item_path("", "x"), "x");
    // The suffix goes between stem and extension. Count 1 has no number, and higher counts add it,
    // so "Cópia 3" is the third. The empty extension of "name." keeps its dot after the suffix.
    EXPECT_EQ(copy_name("relatório.pdf", 1), "relatório - Cópia.pdf");
    EXPECT_EQ(copy_name("relatório.pdf", 3), "relatório - Cópia 3.pdf");
    EXPECT_EQ(copy_name("Fotos", 2), "Fotos - Cópia 2");
    EXPECT_EQ(copy_name("name.", 1), "name - Cópia.");
}

// Nanoseconds are cut down to whole milliseconds, so 999999 ns adds nothing and 1 s gives 1000. A
// time before the epoch, here -1 s, gives nullopt.
TEST(FileInfo, TimesBeforeNineteenSeventyAreNullAndMillisecondsAreCut) {
    EXPECT_EQ(unix_time_to_ms(-1, 999999999), std::nullopt);
    EXPECT_EQ(unix_time_to_ms(0, 0), 0u);
    EXPECT_EQ(unix_time_to_ms(1, 999999), 1000u);
    EXPECT_EQ(unix_time_to_ms(1700000000, 123456789), 1700000000123u);
}

// The fixture tree: files, a folder, a pipe, a loop of links, a dangling
// link, a link to a folder and a name with a line break.
class FilesTree : public ::testing::Test {
protected:
    // Each test gets a fresh tree. "nota - Cópia.txt" already holds the first copy name, so copies
    // of nota.txt begin at "Cópia 2". loop-a and loop-b point at each other, so following them
    // fails. No one writes to the fifo, so reading it would block.
    void SetUp() override {
        root = dir.path() / "t";
        fs::create_directories(root / "Fotos" / "inner");
        write_file(root / "nota.txt", "nota");
        write_file(root / "nota - Cópia.txt", "old copy");
        write_file(root / ".env", "A=1");
        write_file(root / "Fotos" / "a.png", "png bytes");
        write_file(root / "Fotos" / "inner" / "b.txt", "inner");
        write_file(root / "line\nbreak.txt", "lines");
        // Later tests depend on the fifo, so a failure to make it ends the test here.
        ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
        fs::create_symlink("loop-b", root / "loop-a");
        fs::create_symlink("loop-a", root / "loop-b");
        fs::create_symlink("missing-target", root / "dangling");
        fs::create_symlink("Fotos", root / "fotos-link");
    }
    // Turns a path relative to the tree into a full string. A trailing slash, as in p("Fotos/"),
    // is kept, and several cases rely on it.
    std::string p(const std::string& rel) const { return (root / rel).string(); }

    test::TempFolder dir;
    fs::path root;
};

TEST_F(FilesTree, InspectAnswersEachPathInOrderWithoutWaitingOnThePipe) {
    ::utimensat(AT_FDCWD, p("nota.txt").c_str(),
                std::array<timespec, 2>{timespec{0, 0}, timespec{1700000000, 5000000}}.data(), 0);
    // The result holds one entry per input in input order, whether the path is missing, loops,
    // dangles or is a fifo.
    auto infos = inspect_files({"/", p("gone.txt"), p("nota.txt"), p("pipe.png"), p("loop-a"), p("dangling"),
                                p("fotos-link"), p("line\nbreak.txt"), p("Fotos/")});
    ASSERT_EQ(infos.size(), 9u);
    EXPECT_EQ(file_info_to_json(infos[0])["name"], "/");
    EXPECT_TRUE(infos[0].exists && infos[0].is_directory);
    // A missing path still gets a full entry: its name, exists false, size 0 and both times null.
    EXPECT_EQ(file_info_to_json(infos[1]).dump(),
              R"({"path":")" + p("gone.txt") +
                  R"(","name":"gone.txt","exists":false,"isDirectory":false,"size":0,"createdAtMs":null,"modifiedAtMs":null})");
    EXPECT_TRUE(infos[2].exists);
    EXPECT_EQ(infos[2].size, 4u);
    EXPECT_EQ(infos[2].modified_at_ms, 1700000000005u);
    EXPECT_TRUE(infos[2].created_at_ms.has_value());
    EXPECT_TRUE(infos[3].exists);
    EXPECT_FALSE(infos[3].is_directory);
    EXPECT_EQ(infos[3].size, 0u) << "a pipe has no length of its own";
    EXPECT_FALSE(infos[4].exists) << "a loop of links";
    EXPECT_FALSE(infos[5].exists) << "a link whose target is missing";
    EXPECT_TRUE(infos[6].is_directory) << "a link to a folder";
    EXPECT_EQ(infos[7].name, "line\nbreak.txt");
    // The trailing slash is dropped from the name, and a folder reports size 0.
    EXPECT_EQ(infos[8].name, "Fotos");
    EXPECT_EQ(infos[8].size, 0u);
}

// Each call succeeds; the optional inside holds a data URL only when the file is taken. A regular
// file of at most IMAGE_PREVIEW_MAX_BYTES with a png or svg extension is taken, whatever the
// extension's letter case. A file one byte over, a folder named x.png, a .ico file, the fifo, a
// looping link, a missing file and a text file all give nothing.
TEST_F(FilesTree, ImagePreviewTakesSmallRegularImagesOnly) {
    // Exactly the limit is still accepted.
    write_file(root / "foto.PNG", std::string(IMAGE_PREVIEW_MAX_BYTES, 'x'));
    write_file(root / "big.png", std::string(IMAGE_PREVIEW_MAX_BYTES + 1, 'x'));
    write_file(root / "icone.ico", "ico");
    write_file(root / "tiny.svg", "<svg/>");
    fs::create_directory(root / "x.png");
    fs::create_symlink("loop-png-b.png", root / "loop-png-a.png");
    fs::create_symlink("loop-png-a.png", root / "loop-png-b.png");
    struct Case {
        const char* rel;
        std::optional<std::string> starts;  // none: null
    };
    const Case cases[] = {
        {"foto.PNG", "data:image/png;base64,eHh4"},
        {"tiny.svg", "data:image/svg+xml;base64,PHN2Zy8+"},
        {"big.png", std::nullopt},
        {"x.png", std::nullopt},
        {"icone.ico", std::nullopt},
        {"pipe.png", std::nullopt},
        {"loop-png-a.png", std::nullopt},
        {"gone.png", std::nullopt},
        {"nota.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        auto r = read_file_image_preview(p(c.rel));
        ASSERT_TRUE(r.is_ok()) << r.message();
        if (!c.starts) {
            EXPECT_FALSE(r->has_value());
            continue;
        }
        ASSERT_TRUE(r->has_value());
        EXPECT_TRUE((*r)->starts_with(*c.starts)) << (*r)->substr(0, 40);
    }
    // For the small svg the whole data URL is checked, not only its start.
    EXPECT_EQ(**read_file_image_preview(p("tiny.svg")), "data:image/svg+xml;base64,PHN2Zy8+");
}

// Bad names are refused before the source is looked up, so a missing source with a slash in the
// new name still gets the name error. Names that trim to empty, ".", ".." or that hold a slash,
// backslash or NUL are bad. An entry already under the new name blocks the rename even when it is
// a dangling link or a fifo.
TEST_F(FilesTree, RenameRefusesBadNamesTakenNamesAndNeverReplaces) {
    struct Case {
        const char* name;
        std::string path;
        std::string new_name;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"slash in the name", p("gone"), "a/b", "nome inválido"},
        {"dot dot", p("gone"), "..", "nome inválido"},
        {"dot", p("nota.txt"), " . ", "nome inválido"},
        {"only spaces", p("nota.txt"), " \u00A0 ", "nome inválido"},
        {"backslash", p("nota.txt"), "a\\b", "nome inválido"},
        {"NUL", p("nota.txt"), std::string("a\0b", 3), "nome inválido"},
        {"missing item", p("gone.txt"), "x.txt", "item não encontrado"},
        {"loop of links", p("loop-a"), "x", "item não encontrado"},
        {"the root", "/", "x", "pasta original inválida"},
        {"existing name", p("nota.txt"), ".env", "já existe um item com esse nome"},
        {"a dangling link is in the way", p("nota.txt"), "dangling", "já existe um item com esse nome"},
        {"a pipe is in the way", p("nota.txt"), "pipe.png", "já existe um item com esse nome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rename_item(c.path, c.new_name);
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.message(), *c.error);
    }
    // Neither file changed, so none of the refused renames moved or replaced anything.
    EXPECT_EQ(read_file(root / "nota.txt"), "nota");
    EXPECT_EQ(read_file(root / ".env"), "A=1");

    // Spaces and the line feed at the ends of the new name are trimmed, and the reply is the new
    // full path.
    auto r = rename_item(p("nota.txt"), "  novo.txt \n");
    ASSERT_TRUE(r.is_ok()) << r.message();
    EXPECT_EQ(*r, p("novo.txt"));
    EXPECT_EQ(read_file(root / "novo.txt"), "nota");
    EXPECT_FALSE(fs::exists(root / "nota.txt"));

    // A line break inside a name is kept; only the ends are trimmed.
    auto lines = rename_item(p("line\nbreak.txt"), "two\nlines.txt");
    ASSERT_TRUE(lines.is_ok()) << lines.message();
    EXPECT_EQ(read_file(root / "two\nlines.txt"), "lines");

    // A source with a trailing slash names the folder itself, and its nested contents move with
    // it.
    auto folder = rename_item(p("Fotos/"), "Imagens");
    ASSERT_TRUE(folder.is_ok()) << folder.message();
    EXPECT_TRUE(fs::is_regular_file(root / "Imagens" / "inner" / "b.txt"));
}

// Each call takes the lowest copy name not in use. Because "Fotos" and "Fotos/" name the same
// folder, the second copy is "Cópia 2". ".env" has no extension, so its suffix goes at the end.
TEST_F(FilesTree, DuplicateTakesTheFirstFreeNameAndCopiesEverything) {
    ::chmod(p("Fotos/inner/b.txt").c_str(), 0751);
    struct Case {
        const char* from;
        const char* copy;
    };
    const Case cases[] = {
        {"nota.txt", "nota - Cópia 2.txt"},
        {"nota.txt", "nota - Cópia 3.txt"},
        {".env", ".env - Cópia"},
        {"Fotos", "Fotos - Cópia"},
        {"Fotos/", "Fotos - Cópia 2"},
        {"line\nbreak.txt", "line\nbreak - Cópia.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        auto r = duplicate_item(p(c.from));
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(*r, p(c.copy));
    }
    EXPECT_EQ(read_file(root / "nota - Cópia.txt"), "old copy") << "an existing copy is kept";
    EXPECT_EQ(read_file(root / "nota - Cópia 2.txt"), "nota");
    EXPECT_EQ(read_file(root / "Fotos - Cópia" / "inner" / "b.txt"), "inner");
    EXPECT_EQ(test::mode_of(root / "Fotos - Cópia" / "inner" / "b.txt"), 0751u);
    EXPECT_EQ(read_file(root / "line\nbreak - Cópia.txt"), "lines");

    // The ".01" counts as an extension even on a folder, so the suffix goes before it.
    fs::create_directory(root / "Fotos 2024.01");
    EXPECT_EQ(*duplicate_item(p("Fotos 2024.01")), p("Fotos 2024 - Cópia.01"));
}

TEST_F(FilesTree, DuplicateNeverTouchesWhatItDidNotMake) {
    // Whatever holds a copy name already, even a link to elsewhere or a
    // link to nothing, is passed over and left exactly as it was.
    write_file(dir.path() / "outside.txt", "outside");
    fs::create_symlink(dir.path() / "outside.txt", root / ".env - Cópia");
    fs::create_symlink("nowhere", root / ".env - Cópia 2");
    auto r = duplicate_item(p(".env"));
    ASSERT_TRUE(r.is_ok()) << r.message();
    // Both taken names are passed over, so the count reaches 3.
    EXPECT_EQ(*r, p(".env - Cópia 3"));
    EXPECT_EQ(read_file(dir.path() / "outside.txt"), "outside");
    EXPECT_TRUE(fs::is_symlink(root / ".env - Cópia 2"));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string from;
        std::string error;
        std::string copy;  // must not exist afterwards
    };
    // The arrange steps run in order and change the tree for later cases: the link made for the
    // first folder case stays until the second case removes it.
    const Case cases[] = {
        {"a folder holding a link", [&] { fs::create_symlink("../nota.txt", root / "Fotos" / "inner" / "l"); },
         p("Fotos"), "atalhos simbólicos não podem ser duplicados", p("Fotos - Cópia")},
        {"a folder holding a pipe",
         [&] {
             // With the link gone, the fifo is the only entry that blocks the folder copy.
             fs::remove(root / "Fotos" / "inner" / "l");
             ::mkfifo((root / "Fotos" / "inner" / "p").c_str(), 0600);
         },
         p("Fotos"), "só arquivos e pastas podem ser duplicados", p("Fotos - Cópia")},
        {"a pipe", [] {}, p("pipe.png"), "só arquivos e pastas podem ser duplicados", p("pipe - Cópia.png")},
        {"a link to a folder", [] {}, p("fotos-link"), "atalhos simbólicos não podem ser duplicados",
         p("fotos-link - Cópia")},
        {"a loop of links", [] {}, p("loop-a"), "item não encontrado", p("loop-a - Cópia")},
        {"a missing item", [] {}, p("gone.txt"), "item não encontrado", p("gone - Cópia.txt")},
        {"the root", [] {}, "/", "pasta original inválida", "/ - Cópia"},
        {"a path ending in ..", [] {}, p("Fotos/.."), "nome original inválido", p("Fotos/.. - Cópia")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto d = duplicate_item(c.from);
        ASSERT_FALSE(d.is_ok());
        EXPECT_EQ(d.message(), c.error);
        // symlink_status does not follow links, so even a dangling link left under the copy name
        // would count here.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.copy))) << "no partial copy is left";
    }
    // After two refused folder copies, the file nested in the original still holds its bytes.
    EXPECT_EQ(read_file(root / "Fotos" / "inner" / "b.txt"), "inner") << "the original is whole";
}

// Lowers the soft limit on open files while it lives. The limit is the
// process's: the test leaves a small fixed room above what is open now.
class FewOpenFiles {
public:
    // Counts the entries of /proc/self/fd as the descriptors open now and sets the soft limit
    // `room` above that count.
    explicit FewOpenFiles(rlim_t room) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlim_t open_now = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open_now;
        struct rlimit low = saved_;
        // The soft limit may not exceed the hard limit, so the smaller of the two is used.
        low.rlim_cur = std::min(saved_.rlim_max, open_now + room);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    // Puts back the limit read in the constructor, so later tests run with the normal limit.
    ~FewOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    struct rlimit saved_ {};
};

// Every entry below `root` by its path there: files with their bytes,
// folders marked with a slash.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    // Keys are paths relative to `root`, so a source tree and its copy can be compared as equal
    // maps.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? "/" : read_file(e.path());
    }
    return out;
}

// duplicate_item must copy a chain 300 folders deep, 400 sibling folders and a 20 by 20 grid while
// only 24 more descriptors may be opened. A copy that kept a descriptor open for every level or
// every sibling would run out.
TEST(DuplicateItem, HoldsAFewDescriptorsWhateverTheTreesShape) {
    test::TempFolder t;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } shapes[] = {
        {"a chain 300 folders deep",
         [](const fs::path& top) {
             fs::path p = top;
             for (int i = 0; i < 300; ++i) p /= "d";
             fs::create_directories(p);
             write_file(p / "bottom.txt", "bottom");
             write_file(top / "d" / "first.txt", "first");
         }},
        {"400 folders side by side",
         [](const fs::path& top) {
             for (int i = 0; i < 400; ++i) {
                 fs::create_directories(top / std::to_string(i));
                 write_file(top / std::to_string(i) / "f.txt", std::to_string(i));
             }
         }},
        {"20 folders of 20 folders, files at each level",
         [](const fs::path& top) {
             for (int i = 0; i < 20; ++i)
                 for (int j = 0; j < 20; ++j) {
                     const fs::path leaf = top / ("a" + std::to_string(i)) / ("b" + std::to_string(j));
                     fs::create_directories(leaf);
                     write_file(leaf / "h.h", std::to_string(i * 20 + j));
                     write_file(leaf.parent_path() / "g.h", "g");
                 }
         }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const fs::path top = t.path() / shape.name;
        shape.make(top);
        // The lambda keeps the low limit to the duplicate call alone, so tree_of and the checks
        // run with the usual limit.
        Result<std::string> r = [&] {
            FewOpenFiles limit(24);
            return duplicate_item(top.string());
        }();
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(*r, top.string() + " - Cópia");
        // The copy must match the source entry for entry, with the same bytes in each file.
        EXPECT_EQ(tree_of(*r), tree_of(top));
    }

    // A failure at the bottom of a deep chain takes the whole copy back.
    const fs::path deep = t.path() / "deep";
    fs::path bottom = deep;
    for (int i = 0; i < 300; ++i) bottom /= "d";
    fs::create_directories(bottom);
    write_file(deep / "d" / "first.txt", "first");
    // The fifo sits under 300 folders, so whatever was copied before it is reached must be taken
    // away again.
    ASSERT_EQ(::mkfifo((bottom / "pipe").c_str(), 0600), 0);
    Result<std::string> r = [&] {
        FewOpenFiles limit(24);
        return duplicate_item(deep.string());
    }();
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.message(), "só arquivos e pastas podem ser duplicados");
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "deep - Cópia"))) << "no partial copy is left";
}

// Each kind is written as drag/morvek-<id>.<ext> under the data folder. A link is trimmed and
// written as an internet shortcut with CRLF line ends. A link that holds CR, LF or NUL inside is
// refused. Text and colour are written unchanged as .txt.
TEST(DragFile, WritesEachKindPrivatelyAndRefusesBadContent) {
    test::TempFolder data;
    struct Case {
        const char* name;
        std::string kind, content;
        std::string file;      // empty: refused
        std::string written;   // the file's bytes, or the error text
    };
    const Case cases[] = {
        {"link trimmed", "link", " \n https://example.com/a b \r\n", "morvek-42.url",
         "[InternetShortcut]\r\nURL=https://example.com/a b\r\n"},
        {"link with a line feed inside", "link", "https://a\nURL=file:///etc", "", "link inválido"},
        {"link with a carriage return inside", "link", "https://a\rx", "", "link inválido"},
        {"link with a NUL inside", "link", std::string("https://a\0x", 11), "", "link inválido"},
        {"text unchanged", "text", " dois\nlinhas ", "morvek-42.txt", " dois\nlinhas "},
        {"colour", "color", "#ff0000", "morvek-42.txt", "#ff0000"},
        {"png", "image", "data:image/png;base64,iVBORw==", "morvek-42.png", "\x89PNG"},
        {"webp", "image", "data:image/webp;base64,UklGRg==", "morvek-42.webp", "RIFF"},
        {"gif becomes jpg", "image", "data:image/gif;base64,R0lGOA==", "morvek-42.jpg", "GIF8"},
        {"no comma", "image", "data:image/png;base64", "", "imagem inválida"},
        {"nothing after the comma", "image", "data:image/png;base64,", "", "imagem inválida ou muito grande"},
        {"malformed base64", "image", "data:image/png;base64,@@@@", "", base64_decode("@@@@").message()},
        {"unpadded base64", "image", "data:image/png;base64,iVBORw", "", base64_decode("iVBORw").message()},
        {"file items", "file", "/etc/passwd", "", "tipo de item não suportado"},
        {"letter case counts", "Text", "x", "", "tipo de item não suportado"},
    };
    // An image must be a base64 data URL; png and webp keep their extension, and gif bytes go
    // under a .jpg name. A base64 error comes back as base64_decode's own message. Other kinds are
    // refused, and so is a known kind in another letter case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = prepare_drag_file(data.path(), c.kind, 42, c.content);
        // The drag folder and its 0700 mode are checked after refused calls too.
        EXPECT_TRUE(fs::is_directory(data.path() / "drag")) << "the folder is made on every call";
        EXPECT_EQ(test::mode_of(data.path() / "drag"), 0700u);
        if (c.file.empty()) {
            ASSERT_FALSE(r.is_ok());
            EXPECT_EQ(r.message(), c.written);
            continue;
        }
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(*r, data.path() / "drag" / c.file);
        EXPECT_EQ(read_file(*r), c.written);
        EXPECT_EQ(test::mode_of(*r), 0600u);
    }
}

// A link already sitting under the file's name is replaced by a regular file, and the file it
// pointed at keeps its bytes.
TEST(DragFile, NeverWritesThroughALinkPlantedUnderItsName) {
    test::TempFolder data;
    fs::create_directory(data.path() / "drag");
    write_file(data.path() / "victim", "keep");
    fs::create_symlink(data.path() / "victim", data.path() / "drag" / "morvek-7.txt");
    auto r = prepare_drag_file(data.path(), "text", 7, "new");
    ASSERT_TRUE(r.is_ok()) << r.message();
    EXPECT_EQ(read_file(data.path() / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(*r));
    EXPECT_EQ(read_file(*r), "new");
}

// Adds the command table on top of the tree. The fake opener and drag source live in the state
// registry, and invoke runs one command and returns the reply it gave.
class FilesCommands : public FilesTree {
protected:
    void SetUp() override {
        FilesTree::SetUp();
        // The fake is given to the registry under its interface, and the reference returned is
        // cast back so the test can set and read its fields.
        opener = static_cast<fake::FakeFileOpener*>(&states.manage<FileOpener>(std::make_unique<fake::FakeFileOpener>()));
        drags = static_cast<fake::FakeDragSource*>(&states.manage<DragSource>(std::make_unique<fake::FakeDragSource>()));
        register_files_commands(table);
    }
    std::pair<bool, Json> invoke(const std::string& name, Json args) {
        // The "no reply" value stays only if the reply callback never runs.
        std::pair<bool, Json> out{false, Json("no reply")};
        handle_invoke(table, app, Invocation{name, std::move(args), false, "main",
                                             [&](bool ok, const Json& v) { out = {ok, v}; }});
        return out;
    }

    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    fake::FakeFileOpener* opener = nullptr;
    fake::FakeDragSource* drags = nullptr;
};

// The cases share one tree and run in order. The rename to .env2 feeds the next case, and
// opener->refuse, once set, stays on, which is why the reveal after it fails. The negative id is
// refused by argument checking, because id must be an unsigned 64-bit integer.
TEST_F(FilesCommands, RepliesAndErrorTextsAtTheEdge) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string command;
        Json args;
        bool ok;
        Json value;
    };
    const Case cases[] = {
        {"inspect nothing", [] {}, "inspect_files", {{"paths", Json::array()}}, true, Json::array()},
        {"preview of a pipe", [] {}, "read_file_image_preview", {{"path", p("pipe.png")}}, true, nullptr},
        {"rename", [] {}, "rename_path", {{"path", p(".env")}, {"name", " .env2 "}}, true, p(".env2")},
        {"rename onto a name in use", [] {}, "rename_path", {{"path", p(".env2")}, {"name", "nota.txt"}}, false,
         "já existe um item com esse nome"},
        {"duplicate", [] {}, "duplicate_path", {{"path", p("nota.txt")}}, true, p("nota - Cópia 2.txt")},
        {"open", [] {}, "open_path", {{"path", p("nota.txt")}}, true, nullptr},
        {"open a folder", [] {}, "open_path", {{"path", p("Fotos")}}, true, nullptr},
        {"open a missing item", [] {}, "open_path", {{"path", p("gone")}}, false, "O item não existe mais"},
        {"reveal", [] {}, "reveal_path", {{"path", p("nota.txt")}}, true, nullptr},
        {"reveal a loop of links", [] {}, "reveal_path", {{"path", p("loop-a")}}, false, "O item não existe mais"},
        {"open refused", [&] { opener->refuse = true; }, "open_path", {{"path", p("nota.txt")}}, false,
         "Não foi possível abrir o item"},
        {"reveal refused", [] {}, "reveal_path", {{"path", p("nota.txt")}}, false, "no file manager"},
        {"a negative id", [] {}, "prepare_drag_file", {{"kind", "text"}, {"id", -1}, {"content", "x"}}, false,
         invalid_argument_error("prepare_drag_file", "id", "expected an integer from 0 to 18446744073709551615, found integer -1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto [ok, v] = invoke(c.command, c.args);
        EXPECT_EQ(ok, c.ok) << v.dump();
        EXPECT_EQ(v, c.value);
    }
    // Only the two opens that succeeded appear; the missing item fails before reaching the opener.
    EXPECT_EQ(opener->opened, (std::vector<std::string>{p("nota.txt"), p("Fotos")}));
    EXPECT_EQ(opener->revealed, (std::vector<std::string>{p("nota.txt")}));
}

// Paths that are missing or loop are dropped, folders are kept, and one offer is made with the
// rest in order. With nothing left, no offer is made and the command fails.
TEST_F(FilesCommands, DragOutOffersOnlyExistingFilesAndAnswersWhenTheDragEnds) {
    auto [ok, v] = invoke("start_native_drag", {{"paths", {p("gone"), p("nota.txt"), p("loop-a"), p("Fotos")}}});
    EXPECT_TRUE(ok) << v.dump();
    ASSERT_EQ(drags->offers.size(), 1u);
    EXPECT_EQ(drags->offers[0].paths, (std::vector<std::string>{p("nota.txt"), p("Fotos")}));

    EXPECT_EQ(invoke("start_native_drag", {{"paths", {p("gone"), p("dangling")}}}),
              std::make_pair(false, Json("arquivo para arrastar não encontrado")));
    EXPECT_EQ(drags->offers.size(), 1u) << "no drag without a file";

    // The drag source's failure text comes back as the command's error.
    drags->failure = "grab refused";
    EXPECT_EQ(invoke("start_native_drag", {{"paths", {p("nota.txt")}}}), std::make_pair(false, Json("grab refused")));
    // Clearing the failure lets the next call check drop_reply alone, which turns the reply into a
    // fixed error.
    drags->failure.reset();
    drags->drop_reply = true;
    EXPECT_EQ(invoke("start_native_drag", {{"paths", {p("nota.txt")}}}),
              std::make_pair(false, Json("não foi possível iniciar o arraste nativo")));
}

}  // namespace
}  // namespace dz
