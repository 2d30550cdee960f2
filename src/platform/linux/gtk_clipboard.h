#pragma once
// The X CLIPBOARD selection through GTK. GTK is the main thread's alone, so
// the watcher's reads are carried to the main thread and waited for a
// bounded time; a read not answered by then is "busy". The sequence number
// is a counter that GTK's owner-change signal (XFixes) moves on, and wakes
// the watcher as it does.

#include "platform/clipboard_access.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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
    bool wait_for_change(uint64_t seen, std::chrono::milliseconds limit) override;
    ClipRead<bool> excluded_from_monitoring() override;
    ClipRead<std::vector<std::string>> read_files() override;
    ClipRead<std::string> read_text() override;
    ClipRead<RgbaImage> read_image(uint32_t max_side) override;
    void forget_reads() override;
    ClipWrite write_text(const std::string& utf8) override;
    std::optional<RgbaImage> decode_picture(const std::string& bytes) override;
    ClipWrite write_image(const RgbaImage& image) override;
    ClipWrite write_files(const std::vector<std::string>& paths) override;

    // Whether a read is still being carried out on the main thread, one whose
    // reader stopped waiting included.
    bool reading() const { return in_flight_->load(); }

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
    // The owner-change count, moved on the main thread; the watcher waits on it.
    struct Changes {
        std::mutex mutex;
        std::condition_variable cv;
        std::atomic<uint64_t> count{0};
    } changes_;
    // Set while a read is carried out on the main thread; a read that timed
    // out keeps it until GTK answers, so reads never pile up.
    std::shared_ptr<std::atomic<bool>> in_flight_ = std::make_shared<std::atomic<bool>>(false);
    // The last read that timed out, kept for a retry of the same change
    // (watcher thread only).
    std::shared_ptr<void> late_;
    std::vector<std::string> image_targets_;
    unsigned long handler_ = 0;
};

// Pictures whose header claims more pixels than this are refused unread.
inline constexpr uint64_t kMaxDecodedPixels = 100'000'000;

// RGBA pixels of an encoded image the image loader reads, shrunk to a longer
// side of `max_side` (the size as copied kept in `copied_width`/`copied_height`).
// None when it does not decode or its header claims more than `max_pixels`:
// that is known before any pixel is made. A PNG is shrunk row by row as it is
// decoded, so it is never held at full size.
std::optional<RgbaImage> decode_image(const std::string& mime, const std::string& bytes,
                                      uint32_t max_side = UINT32_MAX, uint64_t max_pixels = kMaxDecodedPixels);

// The pixels of PNG or JPEG file bytes, told apart by their signature, at
// full size; none for any other format, so no other image loader is reached.
std::optional<RgbaImage> decode_picture(const std::string& bytes);

}  // namespace dz
