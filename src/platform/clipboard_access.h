#pragma once
// The system clipboard as the clipboard history uses it: a number that moves
// on every change, three reads (file list, text, image) that each answer
// their content or why there is none, the mark password managers put on what
// must not be kept, and three writes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dz {

// Why a read has no content.
enum class ClipReadFailure {
    NotAvailable,  // the clipboard holds no such format
    Busy,          // the clipboard could not be read in time
    Conversion,    // the data is there but could not be turned into content
    Other,         // anything else, with a text
};

template <typename T>
struct ClipRead {
    std::optional<T> content;
    ClipReadFailure failure = ClipReadFailure::NotAvailable;
    std::string detail;

    static ClipRead of(T v) { return ClipRead{std::move(v), ClipReadFailure::NotAvailable, {}}; }
    static ClipRead fail(ClipReadFailure f, std::string detail = {}) { return ClipRead{std::nullopt, f, std::move(detail)}; }
};

// RGBA8 pixels, rows top to bottom, no padding, alpha not premultiplied.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    // The size the picture was copied at, when a read shrank it while
    // decoding it; 0 when the pixels are that size.
    uint32_t copied_width = 0;
    uint32_t copied_height = 0;
};

// Why a write did not happen.
enum class ClipWriteFailure {
    None,
    Busy,        // the clipboard could not be taken
    TextNotPlaced,
    Conversion,  // nothing could be put in the clipboard's format
    Other,       // with a description
};

struct ClipWrite {
    ClipWriteFailure failure = ClipWriteFailure::None;
    std::string detail;

    bool ok() const { return failure == ClipWriteFailure::None; }
    static ClipWrite done() { return {}; }
    static ClipWrite fail(ClipWriteFailure f, std::string detail = {}) { return ClipWrite{f, std::move(detail)}; }
};

class ClipboardAccess {
public:
    virtual ~ClipboardAccess() = default;

    // Moves on every change of the clipboard's owner; reading it touches
    // nothing else. Any thread.
    virtual uint64_t sequence_number() = 0;
    // Waits up to `limit` for the sequence number to move on from `seen`.
    // False when this clipboard cannot wait: the caller then sleeps instead.
    virtual bool wait_for_change(uint64_t seen, std::chrono::milliseconds limit) { return false; }

    // Whether the current content carries the mark of content that must not
    // be kept by clipboard monitors; a failure when the mark could not be
    // looked at (busy, or its value not handed over). Watcher thread.
    virtual ClipRead<bool> excluded_from_monitoring() = 0;

    // Watcher thread. The paths of a copied file list, in clipboard order.
    virtual ClipRead<std::vector<std::string>> read_files() = 0;
    // UTF-8, cut at its first NUL.
    virtual ClipRead<std::string> read_text() = 0;
    // A picture larger than `max_side` may come already shrunk to it (each
    // pixel the mean of its box), with the size as copied beside it.
    virtual ClipRead<RgbaImage> read_image(uint32_t max_side) = 0;
    // The change being captured is done with: nothing read for it is kept.
    virtual void forget_reads() {}

    // The pixels of a PNG or JPEG file's bytes, for a write; none for any
    // other format or bytes that do not decode.
    virtual std::optional<RgbaImage> decode_picture(const std::string& bytes) = 0;

    // Main thread. None adds the exclusion mark.
    virtual ClipWrite write_text(const std::string& utf8) = 0;
    virtual ClipWrite write_image(const RgbaImage& image) = 0;
    // Absolute paths of existing items, already resolved.
    virtual ClipWrite write_files(const std::vector<std::string>& paths) = 0;
};

}  // namespace dz
