#include "util/json.h"

#include <set>
#include <vector>

namespace dz {
namespace {

// SAX handler that builds an ordered_json value and refuses repeated members.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(std::string& error) : error_(error) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t&) override { error_ = "binary values are not JSON"; return false; }

    bool start_object(std::size_t) override {
        stack_.push_back(Frame{Json::object(), {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        auto& f = stack_.back();
        if (!f.keys.insert(k).second) {
            error_ = "duplicate member \"" + k + "\"";
            return false;
        }
        f.pending_key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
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

    bool put(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        auto& f = stack_.back();
        if (f.value.is_object())
            f.value[f.pending_key] = std::move(v);
        else
            f.value.push_back(std::move(v));
        return true;
    }
    bool close() {
        Json v = std::move(stack_.back().value);
        stack_.pop_back();
        return put(std::move(v));
    }

    std::string& error_;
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

StrictParse parse_strict(std::string_view text) {
    StrictParse out;
    if (!valid_utf8(text)) {
        out.error = "text is not valid UTF-8";
        return out;
    }
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        out.error = "unexpected byte-order mark";
        return out;
    }
    StrictBuilder builder(out.error);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& ex) {
        if (out.error.empty()) out.error = ex.what();
        ok = false;
    }
    if (!ok) {
        if (out.error.empty()) out.error = "invalid JSON";
        return out;
    }
    out.value = builder.take();
    return out;
}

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

}  // namespace dz
