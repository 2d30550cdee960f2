/*
 * Turns an album-art address into a base64 data URL of image bytes. load_track_art chooses the
 * source by scheme: data: addresses are decoded here, while file, http and https addresses are
 * read through MediaSessions::read_art. The bytes must be non-empty, no larger than kArtMaxBytes
 * and match a known image signature. art_data_url then re-encodes them under the sniffed type, so
 * any type the address declares is ignored.
 */
#include "media/media_art.h"

#include <sodium.h>

#include <cctype>

namespace dz {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> sniff_image_mime(std::string_view b) {
    // A signature matches only when the input is long enough to hold it at that offset, so short
    // input matches nothing.
    auto at = [&](size_t off, std::string_view sig) { return b.size() >= off + sig.size() && b.substr(off, sig.size()) == sig; };
    if (at(0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (at(0, "\xff\xd8\xff")) return "image/jpeg";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
    if (at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
    // The BMP and ICO checks also need a minimum length, not just the leading bytes.
    if (at(0, "BM") && b.size() >= 26) return "image/bmp";
    if (at(0, std::string_view("\0\0\1\0", 4)) && b.size() >= 22) return "image/x-icon";
    if (at(4, "ftypavif") || at(4, "ftypavis")) return "image/avif";
    return std::nullopt;
}

std::optional<std::string> decode_data_url(std::string_view url, size_t max_bytes) {
    // The scheme check ignores case. Text shorter than five characters fails it.
    if (!starts_with(lower_ascii(url.substr(0, 5)), "data:")) return std::nullopt;
    size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view head = url.substr(5, comma - 5);
    std::string_view body = url.substr(comma + 1);
    // The header is the text between "data:" and the first comma. The body is base64 only when
    // that header ends in ";base64" in any case, e.g. "image/png;BASE64".
    bool base64 = head.size() >= 7 && lower_ascii(head.substr(head.size() - 7)) == ";base64";
    std::string out;
    if (base64) {
        // Three bytes per four characters: a longer text cannot fit.
        if (body.size() / 4 * 3 > max_bytes + 3) return std::nullopt;
        // Spaces, tabs and line breaks are skipped while decoding, so len can be smaller than the
        // buffer. The buffer is trimmed to len afterwards.
        out.resize(body.size() / 4 * 3 + 3);
        size_t len = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), body.data(), body.size(),
                              " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
            return std::nullopt;
        out.resize(len);
    } else {
        // A decoded byte takes at most three characters ("%41"), so a longer body must decode to
        // more than max_bytes.
        if (body.size() > max_bytes * 3 + 3) return std::nullopt;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '%') {
                // An escape needs two characters after the "%", both hex digits. A truncated or
                // bad escape rejects the whole address.
                if (i + 2 >= body.size()) return std::nullopt;
                int hi = hex_value(body[i + 1]), lo = hex_value(body[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else {
                out.push_back(body[i]);
            }
        }
    }
    // This also catches the extra room allowed for base64 input.
    if (out.size() > max_bytes) return std::nullopt;
    return out;
}

std::string art_data_url(std::string_view mime, std::string_view bytes) {
    std::string b64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.size() - 1);  // the terminating NUL
    std::string out;
    out.reserve(5 + mime.size() + 8 + b64.size());
    out += "data:";
    out += mime;
    out += ";base64,";
    out += b64;
    return out;
}

std::optional<std::string> load_track_art(MediaSessions& sessions, const std::string& art_url) {
    if (art_url.empty()) return std::nullopt;
    // The scheme is the text before the first colon, in lower case. An address with no colon gets
    // an empty scheme and yields nothing.
    std::string scheme = lower_ascii(art_url.substr(0, art_url.find(':') == std::string::npos ? 0 : art_url.find(':')));
    std::optional<std::string> bytes;
    if (scheme == "data") {
        bytes = decode_data_url(art_url, kArtMaxBytes);
    } else if (scheme == "file" || scheme == "http" || scheme == "https") {
        ArtBytes read = sessions.read_art(art_url, kArtMaxBytes);
        if (read) bytes = std::move(read.value());
    }
    // This rejects an empty payload and any read_art result over the limit.
    if (!bytes || bytes->empty() || bytes->size() > kArtMaxBytes) return std::nullopt;
    auto mime = sniff_image_mime(*bytes);
    if (!mime) return std::nullopt;
    return art_data_url(*mime, *bytes);
}

}  // namespace dz
