#pragma once
// The X CLIPBOARD selection through GTK. GTK is the main thread's alone, so
// the watcher's reads are carried to the main thread and waited for a
// bounded time; a read not answered by then is "busy". The sequence number
// is a counter that GTK's owner-change signal (XFixes) moves on.

#include "platform/clipboard_access.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dz {

class GtkClipboardAccess : public ClipboardAccess {
public:
    using PostMain = std::function<void(std::function<void()>)>;

    // Built on the main thread once GTK is initialised.
    explicit GtkClipboardAccess(PostMain post_main,
                                std::chrono::milliseconds read_wait = std::chrono::milliseconds(1500));
    ~GtkClipboardAccess() override;

    uint64_t sequence_number() override;
    bool excluded_from_monitoring() override;
    ClipRead<std::vector<std::string>> read_files() override;
    ClipRead<std::string> read_text() override;
    ClipRead<RgbaImage> read_image() override;
    ClipWrite write_text(const std::string& utf8) override;
    ClipWrite write_image(const RgbaImage& image) override;
    ClipWrite write_files(const std::vector<std::string>& paths) override;

    // The MIME types the image loader reads, PNG first.
    const std::vector<std::string>& image_targets() const { return image_targets_; }

    struct Fetched {
        enum Status { Ok, NotAvailable, Failed, TimedOut } status = NotAvailable;
        std::string target;
        std::string bytes;
    };

private:
    // The first of `wanted` that the clipboard offers, with its bytes.
    Fetched fetch(const std::vector<std::string>& wanted);

    PostMain post_main_;
    std::chrono::milliseconds read_wait_;
    std::atomic<uint64_t> sequence_{0};
    // Set while a read is carried out on the main thread; a read that timed
    // out keeps it until GTK answers, so reads never pile up.
    std::shared_ptr<std::atomic<bool>> in_flight_ = std::make_shared<std::atomic<bool>>(false);
    // The last read that timed out (watcher thread only).
    std::shared_ptr<void> late_;
    std::vector<std::string> image_targets_;
    unsigned long handler_ = 0;
};

// RGBA pixels of an encoded image the image loader reads; none when it does
// not decode or is larger than `max_pixels`.
std::optional<RgbaImage> decode_image(const std::string& mime, const std::string& bytes,
                                      uint64_t max_pixels = 100'000'000);

}  // namespace dz
