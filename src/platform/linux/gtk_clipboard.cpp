#include "platform/linux/gtk_clipboard.h"

#include "platform/clipboard_formats.h"

#include "platform/image_shrink.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <png.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace dz {

namespace {

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// One read carried to the main thread; shared with the GTK callbacks so a
// reader that stopped waiting leaves nothing dangling.
struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    GtkClipboardAccess::Fetched result;
    std::vector<std::string> wanted;
    uint64_t sequence = 0;  // the clipboard's sequence number when asked
    std::shared_ptr<std::atomic<bool>> in_flight;

    void finish(GtkClipboardAccess::Fetched r) {
        {
            std::lock_guard<std::mutex> lk(mutex);
            result = std::move(r);
            done = true;
        }
        in_flight->store(false);
        cv.notify_all();
    }
};

using PendingRef = std::shared_ptr<Pending>;

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user) {
    std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(user));
    GtkClipboardAccess::Fetched r;
    gint len = data ? gtk_selection_data_get_length(data) : -1;
    if (len < 0) {
        r.status = GtkClipboardAccess::Fetched::Failed;
    } else {
        r.status = GtkClipboardAccess::Fetched::Ok;
        const guchar* bytes = gtk_selection_data_get_data(data);
        if (bytes && len > 0) r.bytes.assign(reinterpret_cast<const char*>(bytes), size_t(len));
        GdkAtom target = gtk_selection_data_get_target(data);
        gchar* name = gdk_atom_name(target);
        if (name) r.target = name;
        g_free(name);
    }
    (*ref)->finish(std::move(r));
}

void on_targets(GtkClipboard* cb, GdkAtom* atoms, gint n, gpointer user) {
    std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(user));
    std::vector<std::string> offered;
    for (gint i = 0; atoms && i < n; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        if (name) offered.emplace_back(name);
        g_free(name);
    }
    for (const auto& want : (*ref)->wanted) {
        for (const auto& have : offered) {
            if (have != want) continue;
            gtk_clipboard_request_contents(cb, gdk_atom_intern(want.c_str(), FALSE), on_contents, ref.release());
            return;
        }
    }
    (*ref)->finish(GtkClipboardAccess::Fetched{GtkClipboardAccess::Fetched::NotAvailable, {}, {}});
}

template <typename Changes>
void on_owner_change(GtkClipboard*, GdkEvent*, gpointer user) {
    auto* changes = static_cast<Changes*>(user);
    {
        std::lock_guard<std::mutex> lk(changes->mutex);
        changes->count.fetch_add(1);
    }
    changes->cv.notify_all();
}

}  // namespace

GtkClipboardAccess::GtkClipboardAccess(PostMain post_main, std::chrono::milliseconds read_wait)
    : post_main_(std::move(post_main)), read_wait_(read_wait) {
    image_targets_.emplace_back(kPngTarget);
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        auto* fmt = static_cast<GdkPixbufFormat*>(f->data);
        if (gdk_pixbuf_format_is_disabled(fmt)) continue;
        gchar** types = gdk_pixbuf_format_get_mime_types(fmt);
        for (gchar** t = types; t && *t; ++t)
            if (std::string_view(*t).substr(0, 6) == "image/" && std::string_view(*t) != kPngTarget)
                image_targets_.emplace_back(*t);
        g_strfreev(types);
    }
    g_slist_free(formats);
    handler_ = g_signal_connect(clipboard(), "owner-change", G_CALLBACK(on_owner_change<Changes>), &changes_);
}

GtkClipboardAccess::~GtkClipboardAccess() {
    if (handler_) g_signal_handler_disconnect(clipboard(), handler_);
}

uint64_t GtkClipboardAccess::sequence_number() { return changes_.count.load(); }

bool GtkClipboardAccess::wait_for_change(uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(changes_.mutex);
    changes_.cv.wait_for(lk, limit, [&] { return changes_.count.load() != seen; });
    return true;
}

GtkClipboardAccess::Fetched GtkClipboardAccess::fetch(const std::vector<std::string>& wanted) {
    bool expected = false;
    if (!in_flight_->compare_exchange_strong(expected, true)) return Fetched{Fetched::TimedOut, {}, {}};
    const uint64_t seq = changes_.count.load();
    // A read that answered after its reader stopped waiting serves the next
    // read of the same content, so a large transfer is not started again.
    if (auto late = std::static_pointer_cast<Pending>(late_)) {
        late_.reset();
        std::lock_guard<std::mutex> lk(late->mutex);
        if (late->done && late->sequence == seq && late->wanted == wanted) {
            in_flight_->store(false);
            return late->result;
        }
    }
    auto pending = std::make_shared<Pending>();
    pending->wanted = wanted;
    pending->sequence = seq;
    pending->in_flight = in_flight_;
    post_main_([pending] {
        gtk_clipboard_request_targets(clipboard(), on_targets, new PendingRef(pending));
    });
    std::unique_lock<std::mutex> lk(pending->mutex);
    if (!pending->cv.wait_for(lk, read_wait_, [&] { return pending->done; })) {
        late_ = pending;
        return Fetched{Fetched::TimedOut, {}, {}};
    }
    return pending->result;
}

ClipRead<bool> GtkClipboardAccess::excluded_from_monitoring() {
    Fetched f = fetch({std::string(kExclusionTarget)});
    switch (f.status) {
        case Fetched::NotAvailable: return ClipRead<bool>::of(false);
        case Fetched::Ok: return ClipRead<bool>::of(exclusion_value_is_secret(f.bytes));
        case Fetched::TimedOut: return ClipRead<bool>::fail(ClipReadFailure::Busy);
        case Fetched::Failed: break;
    }
    return ClipRead<bool>::fail(ClipReadFailure::Other, "the clipboard's owner did not hand over its mark");
}

void GtkClipboardAccess::forget_reads() {
    // An answer still on its way then dies with its callback instead of
    // staying here until the next change (it can be hundreds of megabytes).
    late_.reset();
}

namespace {

template <typename T>
std::optional<ClipRead<T>> failure_of(const GtkClipboardAccess::Fetched& f) {
    switch (f.status) {
        case GtkClipboardAccess::Fetched::Ok: return std::nullopt;
        case GtkClipboardAccess::Fetched::NotAvailable: return ClipRead<T>::fail(ClipReadFailure::NotAvailable);
        case GtkClipboardAccess::Fetched::TimedOut: return ClipRead<T>::fail(ClipReadFailure::Busy);
        case GtkClipboardAccess::Fetched::Failed: break;
    }
    return ClipRead<T>::fail(ClipReadFailure::Other, "the clipboard's owner did not hand over " + f.target);
}

std::vector<std::string> wanted_of(auto const& list) { return std::vector<std::string>(list.begin(), list.end()); }

}  // namespace

ClipRead<std::vector<std::string>> GtkClipboardAccess::read_files() {
    Fetched f = fetch(wanted_of(kFileListTargets));
    if (auto fail = failure_of<std::vector<std::string>>(f)) return *fail;
    return ClipRead<std::vector<std::string>>::of(paths_from_file_target(f.target, f.bytes));
}

ClipRead<std::string> GtkClipboardAccess::read_text() {
    Fetched f = fetch(wanted_of(kTextTargets));
    if (auto fail = failure_of<std::string>(f)) return *fail;
    return ClipRead<std::string>::of(text_from_target(f.target, f.bytes));
}

ClipRead<RgbaImage> GtkClipboardAccess::read_image(uint32_t max_side) {
    Fetched f = fetch(image_targets_);
    if (auto fail = failure_of<RgbaImage>(f)) return *fail;
    auto image = decode_image(f.target, f.bytes, max_side);
    if (!image) return ClipRead<RgbaImage>::fail(ClipReadFailure::Conversion);
    return ClipRead<RgbaImage>::of(std::move(*image));
}

namespace {

bool too_many_pixels(uint64_t w, uint64_t h, uint64_t max_pixels) { return w == 0 || h == 0 || w * h > max_pixels; }

RgbaImage with_copied_size(RgbaImage img, uint32_t w, uint32_t h) {
    if (img.width != w || img.height != h) {
        img.copied_width = w;
        img.copied_height = h;
    }
    return img;
}

// ---- PNG, decoded row by row.

struct PngSource {
    const std::string* bytes;
    size_t pos = 0;
};

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src->bytes->size() - src->pos < n) png_error(png, "truncated");
    std::memcpy(out, src->bytes->data() + src->pos, n);
    src->pos += n;
}

void png_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_on_warning(png_structp, png_const_charp) {}

enum class PngOutcome { Decoded, Failed, NeedsWholePicture };

// What the decode changes lives on the heap, reached through a pointer set
// before setjmp, so nothing is left undefined when libpng jumps back.
struct PngDecode {
    PngSource source;
    std::vector<uint8_t> row;
    std::optional<RowShrinker> shrinker;
    uint32_t width = 0, height = 0;
};

PngOutcome decode_png(const std::string& bytes, uint32_t max_side, uint64_t max_pixels, std::optional<RgbaImage>& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
    if (!png) return PngOutcome::Failed;
    png_infop info = png_create_info_struct(png);
    auto* d = new PngDecode{PngSource{&bytes}};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete d;
        return PngOutcome::Failed;
    }
    png_set_read_fn(png, &d->source, png_read_bytes);
    png_read_info(png, info);
    d->width = png_get_image_width(png, info);
    d->height = png_get_image_height(png, info);
    PngOutcome outcome = PngOutcome::Failed;
    if (too_many_pixels(d->width, d->height, max_pixels)) {
        // Refused on the header's word, before a row is made.
    } else if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        // Interlaced rows are whole only after the last pass.
        outcome = PngOutcome::NeedsWholePicture;
    } else {
        // Every colour type and depth as 8-bit RGBA.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) == size_t(d->width) * 4) {
            d->row.resize(size_t(d->width) * 4);
            d->shrinker.emplace(d->width, d->height, max_side);
            for (uint32_t y = 0; y < d->height; ++y) {
                png_read_row(png, d->row.data(), nullptr);
                d->shrinker->add_row(d->row.data());
            }
            out = with_copied_size(d->shrinker->take(), d->width, d->height);
            outcome = PngOutcome::Decoded;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    delete d;
    return outcome;
}

// ---- Other formats, through the image loader.

struct SizeCheck {
    uint64_t max_pixels;
    bool too_big = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint w, gint h, gpointer user) {
    auto* check = static_cast<SizeCheck*>(user);
    if (w <= 0 || h <= 0 || too_many_pixels(uint64_t(w), uint64_t(h), check->max_pixels)) {
        check->too_big = true;
        // A zero size tells the format's module to stop before it allocates
        // the picture; any other size is only applied after a full decode.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

std::optional<RgbaImage> decode_with_loader(const std::string& mime, const std::string& bytes, uint32_t max_side,
                                            uint64_t max_pixels) {
    GError* err = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(mime.c_str(), &err);
    if (!loader) {
        g_clear_error(&err);
        return std::nullopt;
    }
    SizeCheck check{max_pixels};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &check);
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &err);
    ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) && ok;
    g_clear_error(&err);
    GdkPixbuf* pb = ok && !check.too_big ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<RgbaImage> out;
    if (pb && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pb) == 8) {
        const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
        const int channels = gdk_pixbuf_get_n_channels(pb);
        const int stride = gdk_pixbuf_get_rowstride(pb);
        const bool alpha = gdk_pixbuf_get_has_alpha(pb);
        const guchar* src = gdk_pixbuf_read_pixels(pb);
        if (w > 0 && h > 0 && src && (channels == 3 || channels == 4)) {
            // Shrunk straight from the loader's rows: no second full-size copy.
            RowShrinker shrinker(uint32_t(w), uint32_t(h), max_side);
            std::vector<uint8_t> rgba(size_t(w) * 4);
            for (int y = 0; y < h; ++y) {
                const guchar* row = src + size_t(y) * size_t(stride);
                uint8_t* dst = rgba.data();
                for (int x = 0; x < w; ++x, row += channels, dst += 4) {
                    dst[0] = row[0];
                    dst[1] = row[1];
                    dst[2] = row[2];
                    dst[3] = alpha && channels == 4 ? row[3] : 255;
                }
                shrinker.add_row(rgba.data());
            }
            out = with_copied_size(shrinker.take(), uint32_t(w), uint32_t(h));
        }
    }
    g_object_unref(loader);
    return out;
}

}  // namespace

std::optional<RgbaImage> decode_image(const std::string& mime, const std::string& bytes, uint32_t max_side,
                                      uint64_t max_pixels) {
    if (bytes.empty()) return std::nullopt;
    if (mime == kPngTarget) {
        std::optional<RgbaImage> out;
        switch (decode_png(bytes, max_side, max_pixels, out)) {
            case PngOutcome::Decoded: return out;
            case PngOutcome::Failed: return std::nullopt;
            case PngOutcome::NeedsWholePicture: break;
        }
    }
    return decode_with_loader(mime, bytes, max_side, max_pixels);
}

std::optional<RgbaImage> decode_picture(const std::string& bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return decode_image(std::string(kPngTarget), bytes);
    if (bytes.starts_with("\xff\xd8\xff")) return decode_image("image/jpeg", bytes);
    return std::nullopt;
}

std::optional<RgbaImage> GtkClipboardAccess::decode_picture(const std::string& bytes) { return dz::decode_picture(bytes); }

namespace {

// Offers `list`'s targets with `get` answering each; false when GTK refuses
// the ownership. `data` is freed by `clear` when another owner takes over.
bool own_clipboard(GtkTargetList* list, GtkClipboardGetFunc get, GtkClipboardClearFunc clear, gpointer data) {
    gint n = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &n);
    gboolean ok = gtk_clipboard_set_with_data(clipboard(), entries, guint(n), get, clear, data);
    gtk_target_table_free(entries, n);
    gtk_target_list_unref(list);
    // Clipboard managers may keep the copy after the program exits.
    if (ok) gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
    return ok;
}

void get_text(GtkClipboard*, GtkSelectionData* sd, guint, gpointer data) {
    const auto* text = static_cast<const std::string*>(data);
    gtk_selection_data_set_text(sd, text->c_str(), gint(text->size()));
}
void clear_text(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

void get_image(GtkClipboard*, GtkSelectionData* sd, guint, gpointer data) {
    gtk_selection_data_set_pixbuf(sd, static_cast<GdkPixbuf*>(data));
}
void clear_image(GtkClipboard*, gpointer data) { g_object_unref(static_cast<GdkPixbuf*>(data)); }

enum FileInfo : guint { kGnomeFiles = 1, kUriList = 2, kPathsText = 3 };

void get_files(GtkClipboard*, GtkSelectionData* sd, guint info, gpointer data) {
    const auto* paths = static_cast<const std::vector<std::string>*>(data);
    std::string bytes;
    if (info == kGnomeFiles) {
        bytes = gnome_copied_files_for(*paths);
    } else if (info == kUriList) {
        bytes = uri_list_for(*paths);
    } else {
        for (size_t i = 0; i < paths->size(); ++i) bytes += (i ? "\n" : "") + (*paths)[i];
        gtk_selection_data_set_text(sd, bytes.c_str(), gint(bytes.size()));
        return;
    }
    gtk_selection_data_set(sd, gtk_selection_data_get_target(sd), 8, reinterpret_cast<const guchar*>(bytes.data()),
                           gint(bytes.size()));
}
void clear_files(GtkClipboard*, gpointer data) { delete static_cast<std::vector<std::string>*>(data); }

}  // namespace

ClipWrite GtkClipboardAccess::write_text(const std::string& utf8) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    auto* data = new std::string(utf8);
    if (!own_clipboard(list, get_text, clear_text, data)) {
        delete data;
        return ClipWrite::fail(ClipWriteFailure::TextNotPlaced);
    }
    return ClipWrite::done();
}

ClipWrite GtkClipboardAccess::write_image(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > INT32_MAX / 4 || image.height > INT32_MAX / 4 ||
        image.rgba.size() != size_t(image.width) * image.height * 4)
        return ClipWrite::fail(ClipWriteFailure::Conversion);
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
                                              int(image.width * 4));
    g_bytes_unref(bytes);
    if (!pb) return ClipWrite::fail(ClipWriteFailure::Other, "could not make a picture of the pixels");
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_image_targets(list, 0, TRUE);
    if (!own_clipboard(list, get_image, clear_image, pb)) {
        g_object_unref(pb);
        return ClipWrite::fail(ClipWriteFailure::Other, "could not take the clipboard");
    }
    return ClipWrite::done();
}

ClipWrite GtkClipboardAccess::write_files(const std::vector<std::string>& paths) {
    if (paths.empty()) return ClipWrite::fail(ClipWriteFailure::Conversion);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0, kGnomeFiles);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
    gtk_target_list_add_text_targets(list, kPathsText);
    auto* data = new std::vector<std::string>(paths);
    if (!own_clipboard(list, get_files, clear_files, data)) {
        delete data;
        return ClipWrite::fail(ClipWriteFailure::Other, "could not take the clipboard");
    }
    return ClipWrite::done();
}

}  // namespace dz
