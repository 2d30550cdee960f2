#include "util/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <set>
#include <streambuf>
#include <vector>

namespace dz {
namespace {

// SAX handler that builds an ordered_json value, refuses repeated members
// (unless the last one is to win) and stops at the depth bound. The value is
// built on a heap stack of open containers, never by recursion.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    StrictBuilder(std::string& error, const ReadRules& rules) : error_(error), rules_(rules) {}

    bool too_deep() const { return too_deep_; }

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    // Copied, not moved: the copy is the text's own size, and the parser's
    // buffer keeps its room for the next text instead of growing again by
    // doubling (a moved 100 KB text would hold up to 128 KB).
    bool string(string_t& v) override { return put(Json(v)); }
    bool binary(binary_t&) override { error_ = "binary values are not JSON"; return false; }

    bool start_object(std::size_t) override {
        if (!deeper()) return false;
        stack_.push_back(Frame{Json::object(), {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        auto& f = stack_.back();
        if (!rules_.last_member_wins && !f.keys.insert(k).second) {
            error_ = "duplicate member \"" + k + "\"";
            return false;
        }
        f.pending_key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (!deeper()) return false;
        stack_.push_back(Frame{Json::array(), {}, {}});
        return true;
    }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error_.empty()) error_ = ex.what();
        return false;
    }

    Json take() { return std::move(root_); }

private:
    struct Frame {
        Json value;
        std::string pending_key;
        std::set<std::string> keys;
    };

    bool deeper() {
        if (stack_.size() < rules_.max_depth) return true;
        too_deep_ = true;
        error_ = too_deep_error(rules_.max_depth);
        return false;
    }
    bool put(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        auto& f = stack_.back();
        if (f.value.is_object()) {
            // The members of an ordered object are pairs with a const name,
            // which a growing vector copies instead of moving: every member
            // read so far, whole (a document's list of note bodies). Grown
            // here, moving the values.
            auto& members = f.value.get_ref<Json::object_t&>();
            if (members.size() == members.capacity()) {
                Json::object_t grown;
                grown.reserve(std::max<size_t>(8, 2 * members.size()));
                for (auto& m : members) grown.emplace_back(m.first, std::move(m.second));
                members = std::move(grown);
            }
            f.value[f.pending_key] = std::move(v);
        } else
            f.value.push_back(std::move(v));
        return true;
    }
    bool close() {
        Json v = std::move(stack_.back().value);
        stack_.pop_back();
        return put(std::move(v));
    }

    std::string& error_;
    const ReadRules& rules_;
    bool too_deep_ = false;
    std::vector<Frame> stack_;
    Json root_;
};

}  // namespace

bool valid_utf8(std::string_view s) {
    size_t i = 0, n = s.size();
    auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
            if (c == 0xED && c1 >= 0xA0) return false;  // surrogate
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xF0 && c1 < 0x90) return false;
            if (c == 0xF4 && c1 >= 0x90) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string too_deep_error(size_t max_depth) {
    return "arrays and objects nested more than " + std::to_string(max_depth) + " deep";
}

std::string replace_lone_surrogate_escapes(std::string_view text) {
    auto hex4 = [&](size_t at) -> int {  // the code unit of a \uXXXX escape at `at`, or -1
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
        int v = 0;
        for (size_t i = at + 2; i < at + 6; ++i) {
            char c = text[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    auto high = [](int u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto low = [](int u) { return u >= 0xDC00 && u <= 0xDFFF; };

    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        int unit = hex4(i);
        if (unit < 0) {  // another escape: copied whole, so an escaped quote or backslash is not misread
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (high(unit) && low(hex4(i + 6))) {
            out.append(text.substr(i, 12));
            i += 12;
        } else if (high(unit) || low(unit)) {
            out += "\\ufffd";
            i += 6;
        } else {
            out.append(text.substr(i, 6));
            i += 6;
        }
    }
    return out;
}

StrictParse parse_json(std::string_view text, const ReadRules& rules) {
    StrictParse out;
    if (!valid_utf8(text)) {
        out.error = "text is not valid UTF-8";
        return out;
    }
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        out.error = "unexpected byte-order mark";
        return out;
    }
    // The parser takes a NUL byte for the end of the text; JSON has no place
    // for one (raw control characters are not allowed even inside strings).
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        out.error = "unexpected NUL byte at offset " + std::to_string(nul);
        return out;
    }
    std::string replaced;
    if (rules.replace_lone_surrogates && (text.find("\\ud") != std::string_view::npos ||
                                          text.find("\\uD") != std::string_view::npos)) {
        replaced = replace_lone_surrogate_escapes(text);
        text = replaced;
    }
    StrictBuilder builder(out.error, rules);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& ex) {
        if (out.error.empty()) out.error = ex.what();
        ok = false;
    }
    if (!ok) {
        if (out.error.empty()) out.error = "invalid JSON";
        out.too_deep = builder.too_deep();
        return out;
    }
    out.value = builder.take();
    return out;
}

namespace {

// The text of parse_json_stream as the parser reads it, a piece at a time,
// with parse_json's checks done on each piece before the parser sees it: a
// byte-order mark, a NUL byte, invalid UTF-8. A UTF-8 sequence cut at the
// end of a piece waits for the next one. On a fault the text ends early
// and error() says why, which the parser's own error gives way to.
class CheckedText : public std::streambuf {
public:
    explicit CheckedText(const ReadPiece& read) : read_(read), buf_(size_t(1) << 20) {}
    const std::string& error() const { return error_; }

protected:
    int_type underflow() override {
        while (error_.empty() && !ended_) {
            std::memmove(buf_.data(), buf_.data() + given_, held_);  // the cut sequence, if any
            size_t filled = held_;
            while (filled < buf_.size()) {
                std::ptrdiff_t n = read_(buf_.data() + filled, buf_.size() - filled);
                if (n < 0) return stop("read failed");
                if (n == 0) {
                    ended_ = true;
                    break;
                }
                filled += static_cast<size_t>(n);
            }
            if (offset_ == 0 && filled >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0)
                return stop("unexpected byte-order mark");
            if (const void* nul = std::memchr(buf_.data(), 0, filled))
                return stop("unexpected NUL byte at offset " +
                            std::to_string(offset_ + static_cast<size_t>(static_cast<const char*>(nul) - buf_.data())));
            size_t whole = ended_ ? filled : complete_end(filled);
            if (!valid_utf8(std::string_view(buf_.data(), whole)) || (ended_ && whole < filled))
                return stop("text is not valid UTF-8");
            given_ = whole;
            held_ = filled - whole;
            offset_ += whole;
            if (whole > 0) {
                setg(buf_.data(), buf_.data(), buf_.data() + whole);
                return traits_type::to_int_type(buf_[0]);
            }
        }
        return traits_type::eof();
    }

private:
    int_type stop(std::string why) {
        error_ = std::move(why);
        return traits_type::eof();
    }
    // Where the last UTF-8 sequence that `filled` bytes hold whole ends.
    size_t complete_end(size_t filled) const {
        size_t i = filled;
        while (i > 0 && filled - i < 4) {
            unsigned char c = static_cast<unsigned char>(buf_[--i]);
            if ((c & 0xC0) == 0x80) continue;
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            return i + len > filled ? i : filled;
        }
        return filled;  // no lead byte near the end: the check says it is not UTF-8
    }

    const ReadPiece& read_;
    std::vector<char> buf_;
    size_t given_ = 0, held_ = 0, offset_ = 0;
    bool ended_ = false;
    std::string error_;
};

}  // namespace

StrictParse parse_json_stream(const ReadPiece& read, const ReadRules& rules) {
    StrictParse out;
    CheckedText text(read);
    std::istream in(&text);
    StrictBuilder builder(out.error, rules);
    bool ok = false;
    try {
        ok = Json::sax_parse(in, &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& ex) {
        if (out.error.empty()) out.error = ex.what();
        ok = false;
    }
    if (!text.error().empty()) {
        out.error = text.error();
        return out;
    }
    if (!ok) {
        if (out.error.empty()) out.error = "invalid JSON";
        out.too_deep = builder.too_deep();
        return out;
    }
    out.value = builder.take();
    return out;
}

StrictParse parse_strict(std::string_view text) { return parse_json(text, ReadRules{}); }

std::optional<uint32_t> as_u32(const Json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n <= 0xFFFFFFFFull) return static_cast<uint32_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<uint32_t>(n);
    }
    return std::nullopt;
}

std::optional<uint64_t> as_u64(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n >= 0) return static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

std::string dump_compact(const Json& v) {
    return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Json float_json(float v) {
    if (!std::isfinite(v)) return Json(nullptr);
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf, v);
    double shown = 0;
    std::from_chars(buf, written.ptr, shown);
    return Json(shown);
}

}  // namespace dz
