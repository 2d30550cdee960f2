// What the clipboard watcher sends for a change: which format wins, how much
// of it is sent, and which changes are not sent at all.

#include "app/mime_type.h"
#include "clipboard/clip_capture.h"
#include "clipboard/clipboard_watcher.h"
#include "clipboard/own_write.h"
#include "platform/fake/fake_clipboard.h"
#include "util/base64.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace {

using fake::FakeClipboard;
using test::TempFolder;
namespace fs = std::filesystem;

// The sleep hook counts its calls instead of sleeping, so a test sees how many retry pauses a
// capture made; with a null counter the pauses are dropped.
CaptureDeps deps(int* sleeps = nullptr) {
    return CaptureDeps{mime_for_extension, [sleeps](std::chrono::milliseconds) {
                           if (sleeps) ++*sleeps;
                       }};
}

// The size_t cast makes w * h * 4 be computed in the wider type rather than in 32 bits.
RgbaImage solid(uint32_t w, uint32_t h, uint8_t v = 10) {
    return RgbaImage{w, h, std::vector<uint8_t>(size_t(w) * h * 4, v)};
}

// A failed read whose reason is Busy, used to script reads that have to be retried.
template <typename T>
ClipRead<T> busy() { return ClipRead<T>::fail(ClipReadFailure::Busy); }

// One byte is written and truncate then extends the file to the exact size, so files of many
// megabytes are made without writing their content; the ASSERT only returns from this helper.
void make_sized(const std::string& path, uint64_t size) {
    std::ofstream(path).put('x');
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0) << path;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A case with no kind expects capture to return nothing, and no case may cause a retry pause.
TEST(ClipCapture, TheFormatThatWinsAndWhatIsSent) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> files;
        std::optional<std::string> text;
        std::optional<RgbaImage> image;
        std::optional<std::string> kind;  // none: nothing sent
        std::optional<std::string> text_sent;
    };
    const std::string link = "https://example.org/a?b=1";
    const std::vector<Case> cases = {
        {"plain text", {}, "hello  ", {}, "text", "hello  "},
        {"text beats image", {}, "cells\tof\ta sheet", solid(2, 2), "text", "cells\tof\ta sheet"},
        {"one-line link lets the image win", {}, "  " + link + "\n", solid(2, 2), "image", {}},
        {"link alone is text", {}, link, {}, "text", link},
        {"file link alone is text", {}, "file:///tmp/x", {}, "text", "file:///tmp/x"},
        {"capital scheme is plain text", {}, "HTTPS://example.org", solid(2, 2), "text", "HTTPS://example.org"},
        {"two-line link text is plain text", {}, link + "\nmore", solid(2, 2), "text", link + "\nmore"},
        {"blank text with an image sends the image", {}, " \n\t\u3000", solid(3, 1), "image", {}},
        {"blank text alone sends nothing", {}, " \r\n ", {}, {}, {}},
        {"empty file list counts as none", std::vector<std::string>{}, "t", {}, "text", "t"},
        {"nothing at all", {}, {}, {}, {}, {}},
    };
    // Each case gets a new fake, so reads scripted for one case cannot leak into the next.
    for (const auto& c : cases) {
        FakeClipboard clip;
        if (c.files) clip.files = ClipRead<std::vector<std::string>>::of(*c.files);
        if (c.text) clip.text = ClipRead<std::string>::of(*c.text);
        if (c.image) clip.image = ClipRead<RgbaImage>::of(*c.image);
        int sleeps = 0;
        auto got = capture_clipboard(clip, deps(&sleeps));
        EXPECT_EQ(got.has_value(), c.kind.has_value()) << c.name;
        EXPECT_EQ(sleeps, 0) << c.name;
        // Cases expecting nothing end here, once presence has been checked.
        if (!got || !c.kind) continue;
        EXPECT_EQ((*got)["kind"], *c.kind) << c.name;
        if (c.text_sent) {
            EXPECT_EQ((*got)["text"], *c.text_sent) << c.name;
        }
    }
}

// The fake logs each read it serves; when plain text wins, only files and text are read and the
// image is never requested.
TEST(ClipCapture, PlainTextNeverLooksAtTheImage) {
    FakeClipboard clip;
    clip.text = ClipRead<std::string>::of("a text");
    clip.image = ClipRead<RgbaImage>::of(solid(1, 1));
    ASSERT_TRUE(capture_clipboard(clip, deps()));
    EXPECT_EQ(clip.log, (std::vector<std::string>{"files", "text"}));
}

// The limit counts code points, not bytes, and the cut never splits one: 19999 ASCII characters
// plus one four-byte character make exactly 20000 code points, so only the tail is dropped.
TEST(ClipCapture, TextIsCutAt20000CodePointsCountingAstralCharactersOnce) {
    struct Case {
        std::string text;
        std::string sent;
    };
    const std::string astral = "\xF0\x9F\x98\x80";  // one code point, four bytes
    const std::vector<Case> cases = {
        {std::string(25000, 'a'), std::string(20000, 'a')},
        {std::string(20000, 'b'), std::string(20000, 'b')},
        {repeat(astral, 20001), repeat(astral, 20000)},
        {std::string(19999, 'c') + astral + "tail", std::string(19999, 'c') + astral},
    };
    for (const auto& c : cases) {
        FakeClipboard clip;
        clip.text = ClipRead<std::string>::of(c.text);
        auto got = capture_clipboard(clip, deps());
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)["text"].get<std::string>(), c.sent);
    }
}

// Two busy text reads and then a good one give the text after two pauses.
TEST(ClipCapture, BusyReadsAreRetriedThenDropped) {
    {
        FakeClipboard clip;
        clip.text_queue = {busy<std::string>(), busy<std::string>()};
        clip.text = ClipRead<std::string>::of("late");
        int sleeps = 0;
        auto got = capture_clipboard(clip, deps(&sleeps));
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)["text"], "late");
        EXPECT_EQ(sleeps, 2);
    }
    {
        // Files that stay busy use up every attempt, with a pause between attempts but none after
        // the last, and nothing is sent.
        FakeClipboard clip;
        clip.files = busy<std::vector<std::string>>();
        int sleeps = 0;
        EXPECT_FALSE(capture_clipboard(clip, deps(&sleeps)));
        EXPECT_EQ(sleeps, CAPTURE_ATTEMPTS - 1);
    }
    {
        // An image that does not decode is retried like a busy one, but a
        // link kept in the same attempt goes out at once.
        FakeClipboard clip;
        clip.image = ClipRead<RgbaImage>::fail(ClipReadFailure::Conversion);
        int sleeps = 0;
        EXPECT_FALSE(capture_clipboard(clip, deps(&sleeps)));
        EXPECT_EQ(sleeps, CAPTURE_ATTEMPTS - 1);
        // Adding link text to the same fake makes the first attempt send the link with no pause,
        // even though the image still fails to convert.
        clip.text = ClipRead<std::string>::of("https://x.org");
        sleeps = 0;
        auto got = capture_clipboard(clip, deps(&sleeps));
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)["text"], "https://x.org");
        EXPECT_EQ(sleeps, 0);
    }
    {
        // Pixels that do not match the size are a damaged image, not an image.
        FakeClipboard clip;
        // Two by two pixels need 16 bytes; with 15 the image is not sent.
        clip.image = ClipRead<RgbaImage>::of(RgbaImage{2, 2, std::vector<uint8_t>(15)});
        EXPECT_FALSE(capture_clipboard(clip, deps()));
    }
}

// The longer side is brought down to 720 with the ratio kept, so 1440 by 900 becomes 720 by 450, 1
// by 5000 becomes 1 by 720, and sides of 720 or less are left as they are; ow and oh keep the
// original size.
TEST(ClipCapture, ImagesAreShrunkToALongerSideOf720) {
    struct Case {
        uint32_t w, h, sw, sh;
    };
    for (const Case& c : std::vector<Case>{{1440, 900, 720, 450}, {721, 1, 720, 1}, {720, 720, 720, 720},
                                           {1, 5000, 1, 720}, {3, 2, 3, 2}}) {
        FakeClipboard clip;
        clip.image = ClipRead<RgbaImage>::of(solid(c.w, c.h, 77));
        auto got = capture_clipboard(clip, deps());
        ASSERT_TRUE(got);
        const Json& j = *got;
        EXPECT_EQ(j["kind"], "image");
        EXPECT_EQ(j["w"], c.sw);
        EXPECT_EQ(j["h"], c.sh);
        EXPECT_EQ(j["ow"], c.w);
        EXPECT_EQ(j["oh"], c.h);
        auto px = base64_decode(j["rgba"].get<std::string>());
        ASSERT_TRUE(px);
        EXPECT_EQ(px->size(), size_t(c.sw) * c.sh * 4);
        // Every source byte is 77 and averaging equal values gives the same value, so the first
        // byte stays 77.
        EXPECT_EQ((*px)[0], 77);
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        // Object keys come back in sorted order, so this list checks that the image reply has
        // exactly these six keys and no others.
        EXPECT_EQ(keys, (std::vector<std::string>{"h", "kind", "oh", "ow", "rgba", "w"}));
    }
}

// Worked numbers: (0,0,0,0) and (100,50,20,255) give (50,25,10,127), since 255/2 truncates to 127;
// (200,201,0,10) and (255,255,255,255) give 455/2=227, 456/2=228, 255/2=127 and 265/2=132.
TEST(ClipCapture, BoxDownscaleAveragesEachBoxWithoutPremultiplying) {
    // Four pixels in a row become two, each the truncated mean of a pair,
    // alpha averaged like the colours.
    RgbaImage img{4, 1, {0, 0, 0, 0, 100, 50, 20, 255, 200, 201, 0, 10, 255, 255, 255, 255}};
    RgbaImage out = box_downscale(img, 2);
    ASSERT_EQ(out.width, 2u);
    ASSERT_EQ(out.height, 1u);
    EXPECT_EQ(out.rgba, (std::vector<uint8_t>{50, 25, 10, 127, 227, 228, 127, 132}));
}

// A file of exactly CLIP_IMAGE_FILE_MAX_BYTES is sent as image_file, with base64 of length
// ceil(n/3)*4, and the upper-case extension still gives image/png; one byte more turns it into an
// ordinary entry in a file list.
TEST(ClipCapture, OneImageFileUpTo15MiBIsSentWholeOneByteMoreIsAFileEntry) {
    TempFolder t;
    const std::string at_limit = (t.path() / "Shot.PNG").string();
    const std::string over = (t.path() / "big.png").string();
    make_sized(at_limit, CLIP_IMAGE_FILE_MAX_BYTES);
    make_sized(over, CLIP_IMAGE_FILE_MAX_BYTES + 1);

    Json j = files_capture({at_limit}, mime_for_extension);
    EXPECT_EQ(j["kind"], "image_file");
    EXPECT_EQ(j["mime"], "image/png");
    EXPECT_EQ(j["name"], "Shot.PNG");
    EXPECT_EQ(j["path"], at_limit);
    EXPECT_EQ(j["b64"].get<std::string>().size(), (CLIP_IMAGE_FILE_MAX_BYTES + 2) / 3 * 4);

    Json k = files_capture({over}, mime_for_extension);
    EXPECT_EQ(k["kind"], "files");
    EXPECT_EQ(k["total"], 1);
    EXPECT_EQ(k["files"][0]["name"], "big.png");
    EXPECT_EQ(k["files"][0]["dir"], false);
}

// A folder named like an image is listed as a folder, and a name whose only dot comes first, a
// named pipe, a missing path and a text file are listed as plain entries; opening the pipe for
// reading would block, since it has no writer.
TEST(ClipCapture, FileListsAndTheFilesThatAreNotImages) {
    TempFolder t;
    fs::create_directory(t.path() / "album.png");
    std::ofstream(t.path() / "a.txt") << "x";
    std::ofstream(t.path() / ".png") << "x";
    ASSERT_EQ(::mkfifo((t.path() / "pipe.png").c_str(), 0600), 0);
    const std::string dir = (t.path() / "album.png").string();

    struct Case {
        std::vector<std::string> paths;
        bool dir0;
    };
    // A folder named like an image, a name whose only dot leads, a pipe that
    // must not be opened for reading, a missing file: all plain entries.
    for (const Case& c : std::vector<Case>{{{dir}, true},
                                           {{(t.path() / ".png").string()}, false},
                                           {{(t.path() / "pipe.png").string()}, false},
                                           {{(t.path() / "gone.png").string()}, false},
                                           {{(t.path() / "a.txt").string()}, false}}) {
        Json j = files_capture(c.paths, mime_for_extension);
        EXPECT_EQ(j["kind"], "files") << c.paths[0];
        EXPECT_EQ(j["total"], 1);
        EXPECT_EQ(j["files"][0]["dir"], c.dir0) << c.paths[0];
        EXPECT_EQ(j["files"][0]["path"], c.paths[0]);
    }

    // Of 250 paths only the first 200 are listed, in their original order, while total still
    // counts all 250, and every entry has exactly the keys dir, name and path.
    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i) many.push_back("/nowhere/f" + std::to_string(i));
    Json j = files_capture(many, mime_for_extension);
    EXPECT_EQ(j["files"].size(), 200u);
    EXPECT_EQ(j["total"], 250);
    EXPECT_EQ(j["files"][199]["name"], "f199");
    std::vector<std::string> keys;
    for (auto it = j["files"][0].begin(); it != j["files"][0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"dir", "name", "path"}));

    // The root path has no last component, so its name is the path itself.
    EXPECT_EQ(files_capture({"/"}, mime_for_extension)["files"][0]["name"], "/");
    // A name that is not UTF-8 reaches the page readable.
    EXPECT_EQ(files_capture({"/tmp/a\xff.txt"}, mime_for_extension)["files"][0]["name"], "a\xEF\xBF\xBD.txt");
}

// A non-empty file list is read first and wins, so neither the text nor the image is read.
TEST(ClipCapture, AFileListWinsOverTextAndImage) {
    FakeClipboard clip;
    clip.files = ClipRead<std::vector<std::string>>::of({"/nowhere/a", "/nowhere/b"});
    clip.text = ClipRead<std::string>::of("/nowhere/a\n/nowhere/b");
    clip.image = ClipRead<RgbaImage>::of(solid(1, 1));
    auto got = capture_clipboard(clip, deps());
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["kind"], "files");
    EXPECT_EQ(clip.log, (std::vector<std::string>{"files"}));
}

// A change is sent only when the sequence has moved, capture is on, the clipboard is not marked
// excluded and the program's own write is at least 1200 ms old: 1199 ms is held back and 1200 ms
// is sent, and a stamp in the future is held back too.
TEST(ClipWatcher, WhichChangesAreSent) {
    struct Case {
        const char* name;
        bool changed;
        bool capture_on;
        int64_t age_of_own_write;  // now − stamp; negative: stamp in the future
        bool excluded;
        bool sent;
    };
    // An age far larger than the guard, so the own-write stamp never holds anything back.
    const int64_t never = 1'000'000'000;
    const std::vector<Case> cases = {
        {"a change is sent", true, true, never, false, true},
        {"no change, nothing", false, true, never, false, false},
        {"clip_capture off", true, false, never, false, false},
        {"own write 1199 ms ago", true, true, 1199, false, false},
        {"own write 1200 ms ago", true, true, 1200, false, true},
        {"own write stamped in the future", true, true, -5000, false, false},
        {"marked secret by a password manager", true, true, never, true, false},
    };
    for (const auto& c : cases) {
        FakeClipboard clip;
        clip.text = ClipRead<std::string>::of("copied");
        clip.excluded = c.excluded;
        ClipWatcher w;
        w.last_seen = clip.sequence;
        if (c.changed) ++clip.sequence;
        // now is large enough that now minus any age used here stays positive before the cast to
        // uint64_t; the future case gives now + 5000.
        const int64_t now = 2'000'000'000'000;
        ClipPollInputs in{[&] { return c.capture_on; }, now, uint64_t(now - c.age_of_own_write)};
        auto got = clip_poll(w, clip, in, deps());
        EXPECT_EQ(got.has_value(), c.sent) << c.name;
        // Seen whatever was decided: the same change is never sent later.
        EXPECT_EQ(w.last_seen, clip.sequence) << c.name;
        // A second poll, five seconds later, with capture on and the stamp at zero, still finds
        // nothing, because last_seen already matches the sequence.
        EXPECT_FALSE(clip_poll(w, clip, ClipPollInputs{[] { return true; }, now + 5000, 0}, deps())) << c.name;
    }
}

// A busy read of the exclusion mark is retried after a pause: up to 13 busy answers are waited
// out, and a 14th gives up with nothing sent after 13 pauses; a failure of kind Other is also
// retried.
TEST(ClipWatcher, AMarkThatCannotBeReadYetIsLookedForAgain) {
    const auto absent = ClipRead<bool>::of(false), marked = ClipRead<bool>::of(true);
    const auto busy_mark = busy<bool>(), unreadable = ClipRead<bool>::fail(ClipReadFailure::Other, "no value");
    struct Case {
        const char* name;
        std::vector<ClipRead<bool>> looks;  // what each look at the mark answers
        bool sent;
        int pauses;
    };
    std::vector<Case> cases = {
        {"busy once, then no mark", {busy_mark, absent}, true, 1},
        {"busy 13 times, then no mark", {}, true, 13},
        {"busy 14 times", {}, false, 13},
        {"busy, then marked", {busy_mark, marked}, false, 1},
        {"value not handed over, then no mark", {unreadable, absent}, true, 1},
    };
    // The long busy runs are filled in here rather than written out inside the list.
    cases[1].looks.assign(13, busy_mark);
    cases[1].looks.push_back(absent);
    cases[2].looks.assign(14, busy_mark);
    for (const auto& c : cases) {
        FakeClipboard clip;
        clip.text = ClipRead<std::string>::of("copied");
        clip.excluded_queue.assign(c.looks.begin(), c.looks.end());
        // This answer is used only once the scripted answers run out.
        clip.excluded = false;  // what a look past the scripted ones would answer
        // last_seen is one behind the sequence, so the poll sees a change.
        ClipWatcher w{clip.sequence - 1};
        int pauses = 0;
        auto got = clip_poll(w, clip, ClipPollInputs{[] { return true; }, 10'000'000, 0}, deps(&pauses));
        EXPECT_EQ(got.has_value(), c.sent) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
        if (!c.sent) {
            // When the change is not sent, the text is never read: the mark is checked before the
            // content.
            EXPECT_EQ(std::count(clip.log.begin(), clip.log.end(), "text"), 0) << c.name;
        }
    }
}

// Changes are found from the sequence number, not by comparing content, so copying the same text
// twice sends it twice.
TEST(ClipWatcher, TheSameTextCopiedTwiceIsSentTwice) {
    FakeClipboard clip;
    ClipWatcher w{clip.sequence};
    ClipPollInputs in{[] { return true; }, 10'000'000, 0};
    clip.copy_text("same");
    EXPECT_TRUE(clip_poll(w, clip, in, deps()));
    clip.copy_text("same");
    EXPECT_TRUE(clip_poll(w, clip, in, deps()));
}

}  // namespace
}  // namespace dz
