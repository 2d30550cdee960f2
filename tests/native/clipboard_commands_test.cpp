// The clipboard writes: what each puts on the clipboard, what it refuses,
// and the stamp that keeps the watcher from taking the copy back.

#include "clipboard/clipboard_commands.h"
#include "clipboard/clipboard_watcher.h"
#include "clipboard/own_write.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/state_registry.h"
#include "platform/fake/fake_clipboard.h"
#include "util/base64.h"

#include "data_folder_fixture.h"
#include "fake_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace dz {
namespace {

using fake::FakeClipboard;
using test::TempFolder;

// The stamp is reset to zero on each pass, so checking it against the time before the call proves
// that this write set it; copying empty text also succeeds and is stamped.
TEST(ClipboardWrites, TextIsPlacedAndStamped) {
    FakeClipboard clip;
    for (std::string content : {"hello", "", "ol\xC3\xA1\n\ttab"}) {
        LAST_OWN_CLIPBOARD_WRITE.store(0);
        const int64_t before = now_ms();
        EXPECT_TRUE(copy_clip(clip, content).is_null());
        EXPECT_EQ(clip.written_text, content);
        EXPECT_GE(int64_t(LAST_OWN_CLIPBOARD_WRITE.load()), before);
    }
}

// Refused input never reaches the clipboard: wrong pixel counts or zero sizes get "imagem
// inválida", and bad base64 returns the decoder's own message; in every refused case the fake's
// log stays empty and the stamp stays zero.
TEST(ClipboardWrites, ImagesAreCheckedBeforeTheClipboardIsTouched) {
    struct Case {
        uint32_t w, h;
        std::string rgba;
        std::optional<std::string> error;
    };
    const std::string px4 = base64_encode(std::string(16, '\x7f'));
    for (const Case& c : std::vector<Case>{
             {2, 2, px4, std::nullopt},
             {2, 2, base64_encode(std::string(15, 'x')), "imagem inválida"},
             {0, 2, px4, "imagem inválida"},
             {2, 0, px4, "imagem inválida"},
             {2, 2, "@@@@", "Invalid symbol 64, offset 0."},
         }) {
        FakeClipboard clip;
        LAST_OWN_CLIPBOARD_WRITE.store(0);
        Json r = copy_image(clip, c.w, c.h, c.rgba);
        if (!c.error) {
            EXPECT_TRUE(r.is_null());
            EXPECT_EQ(clip.written_image.width, 2u);
            EXPECT_EQ(clip.written_image.rgba, std::vector<uint8_t>(16, 0x7f));
            EXPECT_NE(LAST_OWN_CLIPBOARD_WRITE.load(), 0u);
        } else {
            EXPECT_EQ(r, *c.error);
            EXPECT_TRUE(clip.log.empty());
            EXPECT_EQ(LAST_OWN_CLIPBOARD_WRITE.load(), 0u);
        }
    }
}

// clip.picture is what the fake decoder returns for the bytes; a picture is written only when the
// decoder gives pixels whose count matches the size, and picture_bytes shows the decoder received
// the base64-decoded bytes.
TEST(ClipboardWrites, AnEncodedPictureIsDecodedThenPlacedAndStamped) {
    const RgbaImage px{2, 1, {10, 20, 30, 255, 40, 50, 60, 255}};
    struct Case {
        std::string encoded;
        std::optional<RgbaImage> decoded;
        std::optional<std::string> error;
    };
    for (const Case& c : std::vector<Case>{
             {base64_encode("\xff\xd8\xff picture"), px, std::nullopt},
             {base64_encode("not a picture"), std::nullopt, "imagem inválida"},
             {base64_encode("\xff\xd8\xff"), RgbaImage{2, 1, {1, 2, 3}}, "imagem inválida"},
             {"@@@@", px, "Invalid symbol 64, offset 0."},
         }) {
        FakeClipboard clip;
        clip.picture = c.decoded;
        LAST_OWN_CLIPBOARD_WRITE.store(0);
        Json r = copy_encoded_image(clip, c.encoded);
        if (!c.error) {
            EXPECT_TRUE(r.is_null());
            EXPECT_EQ(clip.picture_bytes, "\xff\xd8\xff picture");
            EXPECT_EQ(clip.written_image.width, 2u);
            EXPECT_EQ(clip.written_image.rgba, px.rgba);
            EXPECT_NE(LAST_OWN_CLIPBOARD_WRITE.load(), 0u);
        } else {
            EXPECT_EQ(r, *c.error);
            // A refusal may come after decoding, so only the image write is checked as absent from
            // the log.
            EXPECT_EQ(std::count(clip.log.begin(), clip.log.end(), "write_image"), 0);
            EXPECT_EQ(LAST_OWN_CLIPBOARD_WRITE.load(), 0u);
        }
    }
}

// Runs copy_image through the dispatcher with the fake registered as ClipboardAccess; the cast
// reaches back to the fake's fields, and failed answers are marked with an "error: " prefix.
TEST(ClipboardWrites, CopyImageTakesEitherArgumentForm) {
    test::FakeShell shell;
    StateRegistry states;
    // The reference stays valid because the registry keeps the fake for as long as it lives.
    auto& clip = static_cast<FakeClipboard&>(states.manage<ClipboardAccess>(std::make_unique<FakeClipboard>()));
    clip.picture = RgbaImage{1, 1, {9, 8, 7, 255}};
    App app{shell, states};
    CommandTable t;
    register_clipboard_commands(t);
    auto call = [&](Json args) {
        Json answer;
        Invocation inv{"copy_image", std::move(args), false, "main",
                       [&](bool ok, const Json& v) { answer = ok ? v : Json("error: " + v.dump()); }};
        EXPECT_TRUE(dispatch_command(t, app, std::move(inv)));
        return answer;
    };
    const std::string rgba = base64_encode(std::string("\x01\x02\x03\x04", 4));
    const std::string encoded = base64_encode("\x89PNG");
    struct Case {
        Json args;
        std::vector<uint8_t> written;  // empty: refused before the clipboard
    };
    for (const Case& c : std::vector<Case>{
             {Json{{"width", 1}, {"height", 1}, {"rgba", rgba}}, {1, 2, 3, 4}},
             {Json{{"encoded", encoded}}, {9, 8, 7, 255}},
             // `rgba` present: the pixel form decides, as for every caller so far.
             {Json{{"width", 1}, {"height", 1}, {"rgba", rgba}, {"encoded", encoded}}, {1, 2, 3, 4}},
             {Json{{"width", 1}, {"height", 1}}, {}},
             {Json{{"encoded", 5}}, {}},
         }) {
        // Clearing the last write lets a refused case show empty pixels instead of the previous
        // case's pixels.
        clip.written_image = {};
        Json answer = call(c.args);
        if (!c.written.empty()) {
            EXPECT_TRUE(answer.is_null()) << c.args.dump() << " " << answer.dump();
        } else {
            EXPECT_TRUE(answer.is_string() && answer.get<std::string>().starts_with("error: ")) << c.args.dump();
        }
        EXPECT_EQ(clip.written_image.rgba, c.written) << c.args.dump();
    }
    // The encoded form reached the decoder with its bytes unchanged.
    EXPECT_EQ(clip.picture_bytes, "\x89PNG");
}

// Existing paths are resolved to their canonical form and kept in order, so the link becomes its
// target and that target appears twice; the missing path is dropped.
TEST(ClipboardWrites, FilesKeepOnlyWhatExistsResolved) {
    TempFolder t;
    std::ofstream(t.path() / "a.txt") << "a";
    std::filesystem::create_directory(t.path() / "dir");
    std::filesystem::create_symlink(t.path() / "a.txt", t.path() / "link");
    const std::string real_a = std::filesystem::canonical(t.path() / "a.txt").string();
    const std::string real_dir = std::filesystem::canonical(t.path() / "dir").string();

    FakeClipboard clip;
    Json r = copy_files(clip, {(t.path() / "a.txt").string(), (t.path() / "missing").string(),
                               (t.path() / "dir").string(), (t.path() / "link").string()});
    EXPECT_TRUE(r.is_null());
    EXPECT_EQ(clip.written_files, (std::vector<std::string>{real_a, real_dir, real_a}));

    FakeClipboard untouched;
    LAST_OWN_CLIPBOARD_WRITE.store(0);
    // When no path exists, including the empty one, the command answers "arquivos não encontrados"
    // without touching the clipboard or the stamp.
    EXPECT_EQ(copy_files(untouched, {(t.path() / "missing").string(), ""}), "arquivos não encontrados");
    EXPECT_TRUE(untouched.log.empty());
    EXPECT_EQ(LAST_OWN_CLIPBOARD_WRITE.load(), 0u);
}

// Each failure kind maps to a fixed text, and Other adds its detail after the generic prefix.
TEST(ClipboardWrites, FailuresBecomeTheirTexts) {
    struct Case {
        ClipWrite w;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {ClipWrite::fail(ClipWriteFailure::Busy),
              "The native clipboard is not accessible due to being held by another party."},
             {ClipWrite::fail(ClipWriteFailure::TextNotPlaced),
              "Unknown error while interacting with the clipboard: Could not place the specified text to the "
              "clipboard"},
             {ClipWrite::fail(ClipWriteFailure::Conversion),
              "The image or the text that was about the be transferred to/from the clipboard could not be "
              "converted to the appropriate format."},
             {ClipWrite::fail(ClipWriteFailure::Other, "no owner"),
              "Unknown error while interacting with the clipboard: no owner"},
         }) {
        FakeClipboard clip;
        clip.next_write = c.w;
        LAST_OWN_CLIPBOARD_WRITE.store(0);
        EXPECT_EQ(copy_clip(clip, "x"), c.text);
        // Stamped after a failed write too.
        EXPECT_NE(LAST_OWN_CLIPBOARD_WRITE.load(), 0u);
    }
}

// A copy made through the command is stamped, so a poll one poll interval later ignores it, while
// the user's own copy, polled after the guard has passed, is sent.
TEST(ClipboardWrites, TheWatcherSkipsTheProgramsOwnCopy) {
    test::FakeShell shell;
    StateRegistry states;
    auto& clip = static_cast<FakeClipboard&>(states.manage<ClipboardAccess>(std::make_unique<FakeClipboard>()));
    App app{shell, states};
    CommandTable t;
    register_clipboard_commands(t);

    ClipWatcher w{clip.sequence};
    Json answer;
    Invocation inv{"copy_clip", Json{{"content", "mine"}}, false, "main",
                   [&](bool ok, const Json& v) { answer = ok ? v : Json("error: " + v.dump()); }};
    ASSERT_TRUE(dispatch_command(t, app, std::move(inv)));
    EXPECT_TRUE(answer.is_null());
    EXPECT_EQ(clip.written_text, "mine");

    // The mime lookup is null because only text goes through this poll.
    CaptureDeps deps{nullptr, [](std::chrono::milliseconds) {}};
    // The stamp is read at each call, so later writes would be seen.
    auto poll_at = [&](int64_t now) {
        return clip_poll(w, clip, ClipPollInputs{[] { return true; }, now,
                                                 LAST_OWN_CLIPBOARD_WRITE.load()}, deps);
    };
    EXPECT_FALSE(poll_at(now_ms() + CLIP_POLL_INTERVAL.count()));
    // The user's next copy, after the guard, is taken.
    clip.copy_text("theirs");
    auto got = poll_at(now_ms() + OWN_WRITE_GUARD.count() + 10);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["text"], "theirs");
}

}  // namespace
}  // namespace dz
