// The X clipboard through GTK: pictures decoded by the image loader, and a
// write read back through the watcher's reads, the main loop turning here
// while a reader thread waits as the watcher does.

#include "platform/linux/gtk_clipboard.h"

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace dz {
namespace {

// Wraps the caller's straight RGBA bytes with an alpha channel and 8 bits per sample, w times 4
// bytes per row, without copying them, and encodes them to PNG. The pixbuf is released before
// returning, so the vector only needs to outlive the call.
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

TEST(GtkClipboard, PicturesDecodeToStraightRgba) {
    // Six pixels, including some with partial or zero alpha but nonzero colour. These bytes can
    // only come back equal if the decoder does not premultiply alpha.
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
    EXPECT_FALSE(decode_image("image/png", png_of(3, 2, px), 5));
}

// Runs f on its own thread and keeps turning the default main context without blocking until f
// finishes, so clipboard work that needs the main loop can complete meanwhile.
template <typename F>
auto on_reader_thread(F&& f) {
    auto fut = std::async(std::launch::async, std::forward<F>(f));
    while (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    return fut.get();
}

TEST(GtkClipboard, WritesReadBackWithTheirTypes) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    // Posts each function to the default main context. The heap copy is owned by the unique_ptr
    // inside the callback and freed after its single run, since the callback returns
    // G_SOURCE_REMOVE.
    GtkClipboardAccess clip([](std::function<void()> fn) {
        auto* f = new std::function<void()>(std::move(fn));
        g_main_context_invoke(nullptr, +[](gpointer p) -> gboolean {
            std::unique_ptr<std::function<void()>> fp(static_cast<std::function<void()>*>(p));
            (*fp)();
            return G_SOURCE_REMOVE;
        }, f);
    });
    // The sequence number is taken before any write, so the check at the end can see that it
    // moved.
    const uint64_t seq = clip.sequence_number();

    // The non-ASCII UTF-8 bytes must come back byte for byte.
    ASSERT_TRUE(clip.write_text("ol\xC3\xA1 \xF0\x9F\x98\x80").ok());
    auto text = on_reader_thread([&] { return clip.read_text(); });
    ASSERT_TRUE(text.content);
    EXPECT_EQ(*text.content, "ol\xC3\xA1 \xF0\x9F\x98\x80");
    // After a text write, the clipboard holds no image, so an image read reports NotAvailable
    // rather than Busy.
    EXPECT_EQ(on_reader_thread([&] { return clip.read_image(); }).failure, ClipReadFailure::NotAvailable);
    EXPECT_FALSE(on_reader_thread([&] { return clip.excluded_from_monitoring(); }));

    ASSERT_TRUE(clip.write_image(RgbaImage{2, 1, {10, 20, 30, 40, 50, 60, 70, 255}}).ok());
    auto image = on_reader_thread([&] { return clip.read_image(); });
    ASSERT_TRUE(image.content);
    EXPECT_EQ(image.content->rgba, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 255}));

    // A name with a space and a directory path must both come back as plain paths.
    ASSERT_TRUE(clip.write_files({"/tmp/a b.txt", "/tmp"}).ok());
    auto files = on_reader_thread([&] { return clip.read_files(); });
    ASSERT_TRUE(files.content);
    EXPECT_EQ(*files.content, (std::vector<std::string>{"/tmp/a b.txt", "/tmp"}));

    // Each write moved the sequence on (owner-change arrives through the loop).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clip.sequence_number() == seq && std::chrono::steady_clock::now() < deadline) {
        // Polls for at most ten seconds, sleeping 5 ms whenever the loop had nothing to dispatch.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(clip.sequence_number(), seq);
}

TEST(GtkClipboard, AReadAnsweredLateServesTheNextRead) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    // No wait at all: every read reports busy unless an earlier one's answer
    // is kept for it.
    GtkClipboardAccess clip(
        [](std::function<void()> fn) {
            auto* f = new std::function<void()>(std::move(fn));
            g_main_context_invoke(nullptr, +[](gpointer p) -> gboolean {
                std::unique_ptr<std::function<void()>> fp(static_cast<std::function<void()>*>(p));
                (*fp)();
                return G_SOURCE_REMOVE;
            }, f);
        },
        std::chrono::milliseconds(0));
    ASSERT_TRUE(clip.write_text("late but whole").ok());
    std::optional<std::string> got;
    int busy = 0;
    // The main loop is turned between attempts so that a late answer can arrive. Success needs at
    // least one Busy read first and then the content, all within 2000 tries.
    for (int i = 0; i < 2000 && !got; ++i) {
        auto r = on_reader_thread([&] { return clip.read_text(); });
        if (r.content) got = r.content;
        else if (r.failure == ClipReadFailure::Busy) ++busy;
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(got, "late but whole");
    EXPECT_GT(busy, 0);
}

}  // namespace
}  // namespace dz
