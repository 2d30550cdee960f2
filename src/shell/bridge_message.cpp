#include "shell/bridge_message.h"

#include "util/json_text.h"

namespace dz {

std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view key) {
    // At least one byte must follow the key, for the flag, and an empty key matches nothing. With
    // key "ab", "abj{}\nrun" gives args "{}", command "run" and raw false.
    if (key.empty() || message.size() <= key.size() || message.substr(0, key.size()) != key) return std::nullopt;
    char flag = message[key.size()];
    if (flag != 'j' && flag != 'r') return std::nullopt;
    std::string_view rest = message.substr(key.size() + 1);
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    return BridgeCall{rest.substr(nl + 1), rest.substr(0, nl), flag == 'r'};
}

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; 0 when
// the bytes there are not one.
std::pair<char32_t, size_t> utf8_at(std::string_view text, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    // The lead byte gives the length: 0xC0–0xDF two, 0xE0–0xEF three, 0xF0–0xF4 four. A
    // continuation byte in lead position gives 0, and 0xF5 or above is refused.
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (len == 0 || lead > 0xF4 || i + len > text.size()) return {0, 0};
    // 0x7F >> len keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t cp = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    return {cp, len};
}

void append_escape(std::string& out, unsigned unit) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

}  // namespace

std::string ascii_reply_text(std::string text) {
    size_t ascii = 0, bmp = 0, astral = 0;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++ascii;
            ++i;
            continue;
        }
        auto [cp, len] = utf8_at(text, i);
        if (len == 0) return text;  // not UTF-8: left as it is
        (cp > 0xFFFF ? astral : bmp)++;
        i += len;
    }
    if (bmp + astral == 0) return text;
    // Escaped size against twice the UTF-16 length. For 100 ASCII and 10 BMP characters that is
    // 160 against 220, so the text is escaped; for 10 and 10 it is 70 against 40, so the text is
    // kept.
    const size_t escaped = ascii + 6 * bmp + 12 * astral;
    if (escaped >= 2 * (ascii + bmp + 2 * astral)) return text;
    // Past ASCII only inside JSON strings, where an escape reads the same.
    std::string out;
    out.reserve(escaped);
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        auto [cp, len] = utf8_at(text, i);
        if (cp > 0xFFFF) {
            append_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
            append_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            append_escape(out, cp);
        }
        i += len;
    }
    return out;
}

std::string bridge_reply(bool ok, const Json& value) {
    std::string out(1, ok ? '1' : '0');
    if (const std::vector<std::uint8_t>* text = json_text_of(value)) {
        out.append(text->begin(), text->end());
    } else {
        // Written straight after the flag, the way dump_compact writes it.
        nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                             nlohmann::detail::error_handler_t::replace);
        s.dump(value, false, false, 0);
    }
    if (out.size() >= kAsciiReplyFrom) return ascii_reply_text(std::move(out));
    return out;
}

}  // namespace dz
