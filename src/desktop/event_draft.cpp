/*
 * Checks the event that the add-event window passes on. Dates and times are checked as fixed-width
 * character patterns, and the title by its trimmed length; the whole draft combines those checks
 * with a test for a boolean `local` member.
 */
#include "desktop/event_draft.h"

#include "util/unicode_space.h"

#include <string>

namespace dz {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The caller has already checked that both characters are digits, so "09" gives 0 * 10 + 9 = 9.
int two_digits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// Returns the empty string for a non-object, a missing key or a non-string value, so such a member
// counts as empty text.
std::string text_member(const Json& event, const char* key) {
    if (!event.is_object()) return {};
    auto it = event.find(key);
    if (it == event.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace

bool is_valid_date(std::string_view s) {
    if (s.size() != 10) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 4 || i == 7) {
            if (s[i] != '-') return false;
        } else if (!digit(s[i])) {
            return false;
        }
    }
    const int month = two_digits(s, 5), day = two_digits(s, 8);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool is_valid_time(std::string_view s) {
    if (s.empty()) return true;
    if (s.size() != 5 || s[2] != ':') return false;
    if (!digit(s[0]) || !digit(s[1]) || !digit(s[3]) || !digit(s[4])) return false;
    return two_digits(s, 0) <= 23 && two_digits(s, 3) <= 59;
}

bool is_valid_event_draft(const Json& event) {
    const std::string title = text_member(event, "title");
    const std::string date = text_member(event, "date");
    const std::string time = text_member(event, "time");
    const std::string end = text_member(event, "end");
    const size_t trimmed = trim_unicode_space(title).size();
    if (trimmed < 1 || trimmed > 160) return false;
    if (!is_valid_date(date) || !is_valid_time(time) || !is_valid_time(end)) return false;
    // Both times are zero-padded HH:MM, so text order is time order: start "09:30" with end
    // "09:15" compares ≤ 0 and fails. An end without a start also fails.
    if (!end.empty() && (time.empty() || end.compare(time) <= 0)) return false;
    if (!event.is_object()) return false;
    auto local = event.find("local");
    return local != event.end() && local->is_boolean();
}

}  // namespace dz
