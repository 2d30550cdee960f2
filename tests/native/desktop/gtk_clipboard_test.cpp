// The X clipboard through GTK: pictures decoded by the image loader, and a
// write read back through the watcher's reads, the main loop turning here
// while a reader thread waits as the watcher does.

#include "app/mime_type.h"
#include "clipboard/clipboard_watcher.h"
#include "core/state_registry.h"
#include "platform/linux/gtk_clipboard.h"
#include "shell/main_thread.h"

#include "data_folder_fixture.h"
#include "fake_shell.h"

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dz {
namespace {

std::string png_of(int w, int h, const std::vector<uint8_t>& rgba) {
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4, nullptr, nullptr);
    gchar* buf = nullptr;
    gsize len = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr));
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

// An 8-bit RGBA PNG of one colour whose header says `w`×`h`; only the first
// `rows` rows have data. Deflated a row at a time, so even a large one is
// never held raw.
std::string png_claiming(uint32_t w, uint32_t h, uint32_t rows, const uint8_t rgba[4]) {
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        auto be32 = [&out](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(char(v >> s));
        };
        be32(uint32_t(data.size()));
        std::string body = std::string(type) + data;
        out += body;
        be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string ihdr;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(char(v >> s));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace

    std::string row(1 + size_t(w) * 4, '\0');
    for (size_t x = 0; x < w; ++x) std::memcpy(&row[1 + x * 4], rgba, 4);
    std::string idat;
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<unsigned char> buf(1 << 16);
    for (uint32_t y = 0; y < rows; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == rows && rows == h ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    if (rows < h) {  // cut short: flushed, never finished
        z.next_out = buf.data();
        z.avail_out = uInt(buf.size());
        deflate(&z, Z_SYNC_FLUSH);
        idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

long rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

TEST(GtkClipboard, LargePicturesAreRefusedOrShrunkWithoutBeingHeldWhole) {
    const uint8_t colour[4] = {10, 20, 30, 200};
    struct Case {
        const char* name;
        std::string png;
        bool decodes;
    };
    const std::vector<Case> cases = {
        // A few kilobytes whose header claims 30000×30000 (3.6 GB of pixels).
        {"a small file claiming 30000x30000", png_claiming(30000, 30000, 40, colour), false},
        // 144 MB of pixels once decoded; the capture needs 720×720 of them.
        {"a whole 6000x6000 picture", png_claiming(6000, 6000, 6000, colour), true},
    };
    for (const auto& c : cases) {
        // Decoded in a child of its own so its peak memory is its own.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const long before_kb = rss_kb();
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            auto img = decode_image("image/png", c.png, 720);
            uint32_t report[7] = {img ? 1u : 0u};
            if (img) {
                uint32_t rest[6] = {img->width, img->height, img->copied_width, img->copied_height,
                                    img->rgba.size() == size_t(img->width) * img->height * 4 ? 1u : 0u,
                                    img->rgba.empty() ? 0u : uint32_t(img->rgba[0] | img->rgba[1] << 8 |
                                                                      img->rgba[2] << 16 | img->rgba[3] << 24)};
                std::memcpy(report + 1, rest, sizeof rest);
            }
            _exit(write(fds[1], report, sizeof report) == sizeof report ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        close(fds[1]);
        uint32_t report[7] = {};
        const bool got = read(fds[0], report, sizeof report) == sizeof report;
        close(fds[0]);
        int status = 0;
        rusage ru{};
        ASSERT_EQ(wait4(pid, &status, 0, &ru), pid);
        ASSERT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;

        EXPECT_EQ(report[0] == 1, c.decodes) << c.name;
        if (c.decodes) {
            EXPECT_EQ(report[1], 720u) << c.name;
            EXPECT_EQ(report[2], 720u) << c.name;
            EXPECT_EQ(report[3], 6000u) << c.name;
            EXPECT_EQ(report[4], 6000u) << c.name;
            EXPECT_EQ(report[5], 1u) << c.name;
            EXPECT_EQ(report[6], 10u | 20u << 8 | 30u << 16 | 200u << 24) << c.name;
        }
        // Far below the full size either way (3.6 GB and 144 MB).
        EXPECT_LT(ru.ru_maxrss - before_kb, 48 * 1024) << c.name << ": peak grew by " << (ru.ru_maxrss - before_kb)
                                                       << " KB";
    }
}

TEST(GtkClipboard, PicturesDecodeToStraightRgba) {
    const std::vector<uint8_t> px{255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    auto img = decode_image("image/png", png_of(3, 2, px));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->rgba, px);

    EXPECT_FALSE(decode_image("image/png", "not a png at all"));
    EXPECT_FALSE(decode_image("image/png", ""));
    EXPECT_FALSE(decode_image("image/x-no-such-type", png_of(3, 2, px)));
    // A picture larger than the bound is refused before its pixels are made.
    EXPECT_FALSE(decode_image("image/png", png_of(3, 2, px), 720, 5));
}

std::string saved_as(const char* type, int w, int h, const std::vector<uint8_t>& rgba) {
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4, nullptr, nullptr);
    gchar* buf = nullptr;
    gsize len = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, type, nullptr, nullptr));
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

TEST(GtkClipboard, PicturesToWriteArePngOrJpegOnly) {
    const std::vector<uint8_t> px{255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    auto png = decode_picture(png_of(3, 2, px));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 3u);
    EXPECT_EQ(png->rgba, px);

    // A flat colour survives JPEG within a step or two, opaque.
    std::vector<uint8_t> flat;
    for (int i = 0; i < 16 * 8; ++i) flat.insert(flat.end(), {200, 100, 50, 255});
    auto jpeg = decode_picture(saved_as("jpeg", 16, 8, flat));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 16u);
    EXPECT_EQ(jpeg->height, 8u);
    ASSERT_EQ(jpeg->rgba.size(), flat.size());
    for (size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(int(jpeg->rgba[i]), int(flat[i]), 3) << i;

    // Formats the image loader would read are not reached through here.
    for (const std::string& bytes : {saved_as("bmp", 3, 2, px), saved_as("ico", 3, 2, px), std::string("not a picture"),
                                     std::string(), std::string("\xff\xd8\xff truncated")})
        EXPECT_FALSE(decode_picture(bytes)) << bytes.substr(0, 8);
}

template <typename F>
auto on_reader_thread(F&& f) {
    auto fut = std::async(std::launch::async, std::forward<F>(f));
    while (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    return fut.get();
}

TEST(GtkClipboard, WritesReadBackWithTheirTypes) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    GtkClipboardAccess clip(post_to_main_loop);
    const uint64_t seq = clip.sequence_number();

    ASSERT_TRUE(clip.write_text("ol\xC3\xA1 \xF0\x9F\x98\x80").ok());
    auto text = on_reader_thread([&] { return clip.read_text(); });
    ASSERT_TRUE(text.content);
    EXPECT_EQ(*text.content, "ol\xC3\xA1 \xF0\x9F\x98\x80");
    EXPECT_EQ(on_reader_thread([&] { return clip.read_image(720); }).failure, ClipReadFailure::NotAvailable);
    EXPECT_EQ(on_reader_thread([&] { return clip.excluded_from_monitoring(); }).content, false);

    ASSERT_TRUE(clip.write_image(RgbaImage{2, 1, {10, 20, 30, 40, 50, 60, 70, 255}}).ok());
    auto image = on_reader_thread([&] { return clip.read_image(720); });
    ASSERT_TRUE(image.content);
    EXPECT_EQ(image.content->rgba, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 255}));

    ASSERT_TRUE(clip.write_files({"/tmp/a b.txt", "/tmp"}).ok());
    auto files = on_reader_thread([&] { return clip.read_files(); });
    ASSERT_TRUE(files.content);
    EXPECT_EQ(*files.content, (std::vector<std::string>{"/tmp/a b.txt", "/tmp"}));

    // Each write moved the sequence on (owner-change arrives through the loop).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clip.sequence_number() == seq && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(clip.sequence_number(), seq);
}

TEST(GtkClipboard, AReadAnsweredLateServesTheNextRead) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    // No wait at all, and nothing runs the main loop while a read waits: no
    // read is answered in its own wait, so each reports busy unless an
    // earlier one's answer, given between reads, is kept for it.
    GtkClipboardAccess clip(post_to_main_loop, std::chrono::milliseconds(0));
    ASSERT_TRUE(clip.write_text("late but whole").ok());
    const auto read_alone = [&] { return std::async(std::launch::async, [&] { return clip.read_text(); }).get(); };
    EXPECT_EQ(read_alone().failure, ClipReadFailure::Busy);
    std::optional<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!got && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto r = read_alone();
        if (r.content) got = r.content;
        else EXPECT_EQ(r.failure, ClipReadFailure::Busy);
    }
    EXPECT_EQ(got, "late but whole");
}


// Another X client holding the clipboard: build/dz_clip_owner.
class ClipOwner {
public:
    explicit ClipOwner(const std::vector<std::string>& args) {
        const std::string exe = std::string(DZ_BINARY_DIR) + "/dz_clip_owner";
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = fdopen(from_child[0], "r");
        char line[256];
        while (out_ && fgets(line, sizeof line, out_))
            if (std::strncmp(line, "owned", 5) == 0) {
                owned_ = true;
                break;
            }
    }
    ~ClipOwner() {
        if (in_ >= 0) close(in_);
        if (out_) fclose(out_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool owned() const { return owned_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
    bool owned_ = false;
};

// Turns the main loop until `done` or the deadline.
template <typename F>
bool turn_until(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

CaptureDeps real_sleeps() {
    return CaptureDeps{mime_for_extension, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

// The watcher's poll for the change the owner just made, on a reader thread
// while this thread turns GTK's loop.
std::optional<Json> poll_change(GtkClipboardAccess& clip, uint64_t seen) {
    EXPECT_TRUE(turn_until([&] { return clip.sequence_number() != seen; }));
    ClipWatcher w{seen};
    return on_reader_thread([&] {
        return clip_poll(w, clip, ClipPollInputs{[] { return true; }, 10'000'000, 0}, real_sleeps());
    });
}

TEST(GtkClipboard, AProgramBusyPastTheMarkReadIsStillCapturedUnlessMarked) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    test::TempFolder t;
    const std::string text = (t.path() / "text").string(), mark = (t.path() / "mark").string();
    std::ofstream(text) << "copied while busy";
    std::ofstream(mark) << "secret";
    struct Case {
        const char* name;
        std::vector<std::string> offers;
        bool captured;
    };
    const std::vector<Case> cases = {
        {"no mark", {"UTF8_STRING=" + text}, true},
        {"marked secret", {"UTF8_STRING=" + text, "x-kde-passwordManagerHint=" + mark}, false},
    };
    GtkClipboardAccess clip(post_to_main_loop);  // the program's own read wait
    gdk_display_sync(gdk_display_get_default());  // owner changes are watched from here on
    for (const auto& c : cases) {
        const uint64_t seen = clip.sequence_number();
        // The copying program answers nothing, not even TARGETS, for longer
        // than one read waits.
        std::vector<std::string> args{"--stall=1900"};
        args.insert(args.end(), c.offers.begin(), c.offers.end());
        ClipOwner owner(args);
        ASSERT_TRUE(owner.owned()) << c.name;
        auto got = poll_change(clip, seen);
        EXPECT_EQ(got.has_value(), c.captured) << c.name;
        if (got && c.captured) {
            EXPECT_EQ((*got)["kind"], "text") << c.name;
            EXPECT_EQ((*got)["text"], "copied while busy") << c.name;
        }
        ASSERT_TRUE(turn_until([&] { return !clip.reading(); })) << c.name;
    }
}

size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(GtkClipboard, AnAnswerArrivingAfterTheCaptureGaveUpIsNotKept) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    test::TempFolder t;
    const std::string big = (t.path() / "big").string();
    {
        std::ofstream f(big, std::ios::binary);
        const std::string line(1023, 'x');
        for (int i = 0; i < 32 * 1024; ++i) f << line << '\n';  // 32 MB
    }
    GtkClipboardAccess clip(post_to_main_loop);
    gdk_display_sync(gdk_display_get_default());  // owner changes are watched from here on
    const size_t before = heap_in_use();
    const uint64_t seen = clip.sequence_number();
    // The text is handed over only after every attempt of the capture.
    ClipOwner owner({"--answer-after=4500", "UTF8_STRING=" + big});
    ASSERT_TRUE(owner.owned());
    EXPECT_FALSE(poll_change(clip, seen));
    ASSERT_TRUE(turn_until([&] { return !clip.reading(); }));
    // GTK lets go of its own copy of the transfer soon after; the answer
    // itself must not be kept.
    const bool let_go =
        turn_until([&] { return heap_in_use() < before + 12 * 1024 * 1024; }, std::chrono::seconds(10));
    EXPECT_TRUE(let_go) << "still held: " << (heap_in_use() - before) << " bytes";
}

TEST(GtkClipboard, AnotherProgramsCopyWakesTheWatcher) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    test::TempFolder t;
    const std::string text = (t.path() / "text").string();
    std::ofstream(text) << "copied";
    GtkClipboardAccess clip(post_to_main_loop);
    gdk_display_sync(gdk_display_get_default());
    const uint64_t seen = clip.sequence_number();
    // Far longer than the test may take: only the change itself ends the wait.
    auto woken = std::async(std::launch::async, [&] {
        clip.wait_for_change(seen, std::chrono::hours(1));
        return clip.sequence_number();
    });
    ClipOwner owner({"UTF8_STRING=" + text});
    ASSERT_TRUE(owner.owned());
    ASSERT_TRUE(turn_until([&] { return woken.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }))
        << "the wait did not end with the copy";
    EXPECT_NE(woken.get(), seen);
}


// Counts the watcher's looks at the clipboard; once told to stop, the next
// look ends the watcher's thread.
class CountingClipboard : public GtkClipboardAccess {
public:
    using GtkClipboardAccess::GtkClipboardAccess;
    struct Stop {};
    std::atomic<int> looks{0};
    std::atomic<bool> stop{false};
    uint64_t sequence_number() override {
        if (stop.load()) throw Stop{};
        ++looks;
        return GtkClipboardAccess::sequence_number();
    }
};

TEST(GtkClipboard, TheWatcherRestsUntilAnotherProgramCopies) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    test::TempFolder t;
    const std::string text = (t.path() / "text").string();
    std::ofstream(text) << "copied";
    CountingClipboard clip(post_to_main_loop);
    gdk_display_sync(gdk_display_get_default());
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    std::thread watcher([&] {
        try {
            watch_clipboard(app, clip, mime_for_extension);
        } catch (const CountingClipboard::Stop&) {
        }
    });
    // Two seconds of a still clipboard: the look at start and nothing more
    // (a watcher polling every 350 ms looks five times or more).
    const auto quiet_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    turn_until([&] { return std::chrono::steady_clock::now() > quiet_until; });
    EXPECT_LE(clip.looks.load(), 2);
    // The copy wakes it at once; the look it takes ends the thread.
    clip.stop = true;
    ClipOwner owner({"UTF8_STRING=" + text});
    ASSERT_TRUE(owner.owned());
    auto ended = std::async(std::launch::async, [&] { watcher.join(); });
    EXPECT_TRUE(turn_until([&] { return ended.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }))
        << "the copy did not wake the watcher";
}

}  // namespace
}  // namespace dz
