/*
 * Builds the account status the pages receive, including an upper-case initial taken from the
 * first name. The name is walked one code point at a time by a small UTF-8 decoder. The first
 * letter or digit is upper-cased by trying, in order, a table of multi-character forms, a rule for
 * Greek letters with subscript iota, ASCII arithmetic and finally the C.UTF-8 locale's tables. The
 * status is read under the account's lock and counts as signed in only when both user and token
 * are present.
 */
#include "account/account_status.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <vector>
#include <wctype.h>

namespace dz {
namespace {

// Decodes one code point of valid UTF-8 at `i`; U+FFFD and one byte for
// anything else.
char32_t next_code_point(std::string_view s, size_t& i) {
    // Bytes are read as unsigned so lead bytes above 0x7F shift and compare as their values.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, anything
    // else 0; e.g. 0xC3 >> 5 is 0x6, so é (C3 A9) has length 2.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end counts as bad; one byte is consumed and decoding resumes after
    // it.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += len;
    return cp;
}

// Picks the shortest encoding for the value's range; 0xE9 gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Unicode's upper-case forms that are longer than one character
// (SpecialCasing, unconditional mappings).
struct SpecialUpper {
    char32_t from;
    // Unused trailing slots are zero and skipped when appending.
    char32_t to[3];
};
constexpr SpecialUpper kSpecialUpper[] = {
    {0x00DF, {0x0053, 0x0053}},         {0x0149, {0x02BC, 0x004E}},         {0x01F0, {0x004A, 0x030C}},
    {0x0390, {0x0399, 0x0308, 0x0301}}, {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552}},
    {0x1E96, {0x0048, 0x0331}},         {0x1E97, {0x0054, 0x0308}},         {0x1E98, {0x0057, 0x030A}},
    {0x1E99, {0x0059, 0x030A}},         {0x1E9A, {0x0041, 0x02BE}},         {0x1F50, {0x03A5, 0x0313}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}}, {0x1F56, {0x03A5, 0x0313, 0x0342}},
    {0x1FB2, {0x1FBA, 0x0399}},         {0x1FB3, {0x0391, 0x0399}},         {0x1FB4, {0x0386, 0x0399}},
    {0x1FB6, {0x0391, 0x0342}},         {0x1FB7, {0x0391, 0x0342, 0x0399}}, {0x1FBC, {0x0391, 0x0399}},
    {0x1FC2, {0x1FCA, 0x0399}},         {0x1FC3, {0x0397, 0x0399}},         {0x1FC4, {0x0389, 0x0399}},
    {0x1FC6, {0x0397, 0x0342}},         {0x1FC7, {0x0397, 0x0342, 0x0399}}, {0x1FCC, {0x0397, 0x0399}},
    {0x1FD2, {0x0399, 0x0308, 0x0300}}, {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}}, {0x1FE3, {0x03A5, 0x0308, 0x0301}},
    {0x1FE4, {0x03A1, 0x0313}},         {0x1FE6, {0x03A5, 0x0342}},         {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399}},         {0x1FF3, {0x03A9, 0x0399}},         {0x1FF4, {0x038F, 0x0399}},
    {0x1FF6, {0x03A9, 0x0342}},         {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399}},
    {0xFB00, {0x0046, 0x0046}},         {0xFB01, {0x0046, 0x0049}},         {0xFB02, {0x0046, 0x004C}},
    {0xFB03, {0x0046, 0x0046, 0x0049}}, {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054}},
    {0xFB06, {0x0053, 0x0054}},         {0xFB13, {0x0544, 0x0546}},         {0xFB14, {0x0544, 0x0535}},
    {0xFB15, {0x0544, 0x053B}},         {0xFB16, {0x054E, 0x0546}},         {0xFB17, {0x0544, 0x053D}},
};

// Greek letters with a subscript iota: the capital without it, then Ι.
bool greek_iota_upper(char32_t cp, std::string& out) {
    if (cp < 0x1F80 || cp > 0x1FAF) return false;
    char32_t base = cp & ~char32_t{0x08};  // 1F80..87 and 1F88..8F share their capital
    // E.g. 0x1F89 clears bit 3 to 0x1F81, giving capital 0x1F08 + 1 = 0x1F09; 0x1FA5 gives 0x1F68
    // + 5 = 0x1F6D.
    char32_t capital = base < 0x1F90 ? 0x1F08 + (base - 0x1F80)
                       : base < 0x1FA0 ? 0x1F28 + (base - 0x1F90)
                                       : 0x1F68 + (base - 0x1FA0);
    append_utf8(out, capital);
    append_utf8(out, 0x0399);
    return true;
}

// The character tables of the C.UTF-8 locale, without touching the
// process's own locale.
locale_t unicode_ctype() {
    // Opened once on first call and kept for the process's life; a failure is cached as null and
    // callers then fall back.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

bool is_letter_or_digit(char32_t cp) {
    // ASCII needs no locale: OR with 0x20 folds A–Z onto a–z, so 'Q' (0x51) tests as 0x71, 'q'.
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    locale_t loc = unicode_ctype();
    // With no locale available, no non-ASCII code point counts as a letter or digit.
    return loc && iswalnum_l(static_cast<wint_t>(cp), loc);
}

void append_upper(std::string& out, char32_t cp) {
    // The table is searched first because towupper_l below returns a single code point and cannot
    // produce these.
    for (const auto& s : kSpecialUpper) {
        if (s.from == cp) {
            for (char32_t t : s.to)
                if (t) append_utf8(out, t);
            return;
        }
    }
    if (greek_iota_upper(cp, out)) return;
    if (cp < 0x80) {
        append_utf8(out, (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp);
        return;
    }
    locale_t loc = unicode_ctype();
    // Without the locale the code point is appended unchanged.
    append_utf8(out, loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)) : cp);
}

}  // namespace

// Bad bytes decode to U+FFFD and are skipped; e.g. "  7ana" gives "7", "ßo" gives "SS", and "--"
// or "" give "?".
std::string account_initial(std::string_view first_name) {
    size_t i = 0;
    while (i < first_name.size()) {
        char32_t cp = next_code_point(first_name, i);
        if (cp != 0xFFFD && is_letter_or_digit(cp)) {
            std::string out;
            append_upper(out, cp);
            return out;
        }
    }
    return "?";
}

Json build_account_status(const AccountData& d) {
    // A user kept without a token, as while the session waits unopened, reports signed out with a
    // null user.
    const bool signed_in = d.file.user.has_value() && d.token.has_value();
    Json out = Json::object();
    out["signed_in"] = signed_in;
    if (signed_in) {
        const UserInfo& u = *d.file.user;
        Json user = Json::object();  // keys in ascending order
        user["email"] = u.email;
        user["first_name"] = u.first_name;
        user["initial"] = account_initial(u.first_name);
        user["last_name"] = u.last_name;
        out["user"] = std::move(user);
    } else {
        out["user"] = nullptr;
    }
    Json sync = Json::object();
    sync["enabled"] = d.file.sync_enabled;
    // Null until a sync time has been recorded.
    sync["last_sync"] = d.file.last_sync ? Json(*d.file.last_sync) : Json(nullptr);
    // Forced false while signed out, whatever the file holds.
    sync["pending_choice"] = signed_in && d.file.pending_choice;
    out["sync"] = std::move(sync);
    return out;
}

Json account_status(AccountState& state) {
    // User and token are read in one lock hold; the JSON is returned after the lock is released.
    return state.with([](AccountData& d) { return build_account_status(d); });
}

Json account_status(App& app) { return account_status(app.states.get<AccountState>()); }

void emit_account_changed(App& app, const Json& status) { app.shell.emit("account_changed", status); }

// Unlike build_account_status, sync has no enabled, last_sync or pending_choice member here.
Json empty_account_status() {
    Json out = Json::object();
    out["signed_in"] = false;
    out["user"] = nullptr;
    out["sync"] = Json::object();
    return out;
}

}  // namespace dz
