#pragma once
// A scripted clipboard: its content and what each read answers are set by
// the test; every read and write is recorded in order.

#include "platform/clipboard_access.h"

#include <deque>
#include <string>
#include <vector>

namespace dz::fake {

class FakeClipboard : public ClipboardAccess {
public:
    uint64_t sequence = 1;
    bool excluded = false;
    std::deque<ClipRead<bool>> excluded_queue;  // taken first, one per look
    // The answer of every read of each kind; a queue entry, when present,
    // is taken first (one per read), so tests can script busy moments.
    ClipRead<std::vector<std::string>> files = ClipRead<std::vector<std::string>>::fail(ClipReadFailure::NotAvailable);
    ClipRead<std::string> text = ClipRead<std::string>::fail(ClipReadFailure::NotAvailable);
    ClipRead<RgbaImage> image = ClipRead<RgbaImage>::fail(ClipReadFailure::NotAvailable);
    std::deque<ClipRead<std::vector<std::string>>> files_queue;
    std::deque<ClipRead<std::string>> text_queue;
    std::deque<ClipRead<RgbaImage>> image_queue;

    ClipWrite next_write = ClipWrite::done();
    std::vector<std::string> log;  // "files", "text", "image", "excluded", "write_text ..." ...
    std::string written_text;
    RgbaImage written_image;
    std::vector<std::string> written_files;
    // What decode_picture answers, and the bytes it was last given.
    std::optional<RgbaImage> picture;
    std::string picture_bytes;

    // A user's copy: new content and a new sequence number.
    void copy_text(std::string t) {
        text = ClipRead<std::string>::of(std::move(t));
        ++sequence;
    }

    uint64_t sequence_number() override { return sequence; }
    ClipRead<bool> excluded_from_monitoring() override {
        log.push_back("excluded");
        return take(excluded_queue, ClipRead<bool>::of(excluded));
    }
    ClipRead<std::vector<std::string>> read_files() override {
        log.push_back("files");
        return take(files_queue, files);
    }
    ClipRead<std::string> read_text() override {
        log.push_back("text");
        return take(text_queue, text);
    }
    ClipRead<RgbaImage> read_image(uint32_t) override {
        log.push_back("image");
        return take(image_queue, image);
    }
    ClipWrite write_text(const std::string& utf8) override {
        log.push_back("write_text");
        if (!next_write.ok()) return next_write;
        written_text = utf8;
        text = ClipRead<std::string>::of(utf8);
        ++sequence;
        return next_write;
    }
    std::optional<RgbaImage> decode_picture(const std::string& bytes) override {
        log.push_back("decode_picture");
        picture_bytes = bytes;
        return picture;
    }
    ClipWrite write_image(const RgbaImage& img) override {
        log.push_back("write_image");
        if (!next_write.ok()) return next_write;
        written_image = img;
        ++sequence;
        return next_write;
    }
    ClipWrite write_files(const std::vector<std::string>& paths) override {
        log.push_back("write_files");
        if (!next_write.ok()) return next_write;
        written_files = paths;
        ++sequence;
        return next_write;
    }

private:
    template <typename T>
    static T take(std::deque<T>& q, const T& fallback) {
        if (q.empty()) return fallback;
        T v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

}  // namespace dz::fake
