// The X clipboard's targets as the clipboard access reads and writes them.

#include "platform/clipboard_formats.h"
#include "util/base64.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// The loader list names only jpeg and bmp, yet image/png still counts as Image and image/x-unknown
// falls to Other. So a type outside the list is not automatically an image. The two checks after
// the loop fix which target comes first in the file-list and text arrays.
TEST(ClipboardFormats, TargetsMapToTheirContent) {
    const std::vector<std::string> loader{"image/jpeg", "image/bmp"};
    struct Case {
        const char* target;
        ClipFormat format;
    };
    for (const Case& c : std::vector<Case>{
             {"text/uri-list", ClipFormat::Files},
             {"x-special/gnome-copied-files", ClipFormat::Files},
             {"UTF8_STRING", ClipFormat::Text},
             {"text/plain;charset=utf-8", ClipFormat::Text},
             {"STRING", ClipFormat::Text},
             {"image/png", ClipFormat::Image},
             {"image/jpeg", ClipFormat::Image},
             {"image/x-unknown", ClipFormat::Other},
             {"x-kde-passwordManagerHint", ClipFormat::Exclusion},
             {"TARGETS", ClipFormat::Other},
         })
        EXPECT_EQ(clip_format_of(c.target, loader), c.format) << c.target;
    EXPECT_EQ(kFileListTargets[0], "x-special/gnome-copied-files");
    EXPECT_EQ(kTextTargets[0], "UTF8_STRING");
}

// Only the exact lowercase word reads as secret, allowing one trailing NUL or newline. A changed
// case, an empty value and a longer word containing it all read as not secret.
TEST(ClipboardFormats, TheExclusionValue) {
    EXPECT_TRUE(exclusion_value_is_secret("secret"));
    EXPECT_TRUE(exclusion_value_is_secret(std::string("secret\0", 7)));
    EXPECT_TRUE(exclusion_value_is_secret("secret\n"));
    EXPECT_FALSE(exclusion_value_is_secret("Secret"));
    EXPECT_FALSE(exclusion_value_is_secret(""));
    EXPECT_FALSE(exclusion_value_is_secret("not-secret"));
}

// An embedded NUL ends the text, so "cut\0here" yields "cut". In the UTF-8 cases each rejected
// byte becomes one copy of the same three-byte sequence: two for the cut-short lead pair, three
// for the surrogate and two for the overlong pair. STRING is not read as UTF-8: its one high byte
// comes out as two bytes.
TEST(ClipboardFormats, TextFromItsBytes) {
    struct Case {
        const char* target;
        std::string bytes;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"UTF8_STRING", "ol\xC3\xA1", "ol\xC3\xA1"},
             {"UTF8_STRING", std::string("cut\0here", 8), "cut"},
             {"UTF8_STRING", "bad \xFF\xFE end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
             {"UTF8_STRING", "half \xE2\x82", "half \xEF\xBF\xBD\xEF\xBF\xBD"},
             {"UTF8_STRING", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
             {"UTF8_STRING", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
             {"STRING", "caf\xE9", "caf\xC3\xA9"},
             {"text/plain;charset=utf-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
         })
        EXPECT_EQ(text_from_target(c.target, c.bytes), c.text) << c.bytes;
}

// A path is returned only for an empty or localhost host. The scheme matches in any case, escapes
// are decoded and the one-slash form is accepted. Another host, another scheme, an escaped NUL, a
// bad or cut-short escape, an empty path and a relative path all give nullopt.
TEST(ClipboardFormats, FileUrisToPaths) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    for (const Case& c : std::vector<Case>{
             {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
             {"file://localhost/etc/x", "/etc/x"},
             {"FILE:///tmp/%C3%A1", "/tmp/\xC3\xA1"},
             {"file:/tmp/short", "/tmp/short"},
             {"file://otherhost/etc/x", std::nullopt},
             {"https://example.org/a", std::nullopt},
             {"file:///tmp/%00evil", std::nullopt},
             {"file:///tmp/%zz", std::nullopt},
             {"file:///tmp/%4", std::nullopt},
             {"file://", std::nullopt},
             {"file:relative", std::nullopt},
         })
        EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;
}

// Comment lines, blank lines and non-file URIs give no path, and either CRLF or LF ends a line. In
// the gnome form, the leading cut or copy line yields no path.
TEST(ClipboardFormats, FileListsReadAndWritten) {
    EXPECT_EQ(paths_from_uri_list("# comment\r\nfile:///a%20b\r\nhttp://x.org/\r\n\r\nfile:///c\n"),
              (std::vector<std::string>{"/a b", "/c"}));
    EXPECT_EQ(paths_from_uri_list("https://only.example/\r\nmailto:x@y"), std::vector<std::string>{});
    EXPECT_EQ(paths_from_gnome_copied_files("cut\nfile:///x\nfile:///y"), (std::vector<std::string>{"/x", "/y"}));
    EXPECT_EQ(paths_from_file_target("x-special/gnome-copied-files", "copy\nfile:///z"),
              std::vector<std::string>{"/z"});
    // The string is 16 bytes: 11 for the URI and CRLF, then the NUL and four bytes of junk, which
    // add no path.
    EXPECT_EQ(paths_from_file_target("text/uri-list", std::string("file:///z\r\n\0junk", 16)),
              std::vector<std::string>{"/z"});

    // These paths exercise every escape the writers need: a space, non-ASCII bytes, a literal
    // percent sign and a newline.
    const std::vector<std::string> paths{"/tmp/a b/ç.txt", "/tmp/100%\nnew"};
    EXPECT_EQ(uri_list_for(paths), "file:///tmp/a%20b/%C3%A7.txt\r\nfile:///tmp/100%25%0Anew\r\n");
    EXPECT_EQ(gnome_copied_files_for(paths), "copy\nfile:///tmp/a%20b/%C3%A7.txt\nfile:///tmp/100%25%0Anew");
    // The uri-list form ends every line with CRLF, while the gnome form joins lines with LF and
    // has no final newline. Both parse back to the same paths.
    EXPECT_EQ(paths_from_uri_list(uri_list_for(paths)), paths);
    EXPECT_EQ(paths_from_gnome_copied_files(gnome_copied_files_for(paths)), paths);
}

// Output is padded to four-character groups with one or two '='. Decoding refuses a bad symbol, a
// length that is not a multiple of four, and padding in mid-group. It also refuses a final symbol
// whose low bits the padding would drop. Each message gives the symbol's numeric code and its
// zero-based offset, e.g. offset 4 for the fifth character.
TEST(Base64, EncodesAndRefusesWhatIsNotBase64) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xff\xfe\xfd\xfc"), "//79/A==");
    for (std::string s : {"", "f", "fo", "foo", "foob", "\xff\x00\x01"}) {
        auto back = base64_decode(base64_encode(s));
        ASSERT_TRUE(back) << s;
        EXPECT_EQ(std::string(back->begin(), back->end()), s);
    }
    struct Bad {
        const char* text;
        const char* error;
    };
    for (const Bad& b : std::vector<Bad>{{"Zm9v!A==", "Invalid symbol 33, offset 4."},
                                         {"Zm9", "Invalid input length."},
                                         {"Zm=v", "Invalid symbol 61, offset 2."},
                                         {"Zh==", "Invalid last symbol 104, offset 1."}}) {
        auto r = base64_decode(b.text);
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.message(), b.error);
    }
}

}  // namespace
}  // namespace dz
