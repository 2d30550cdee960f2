#pragma once
// Checks of what the pages send to the calendar commands, and of the one
// address the user's browser is sent to. Pure functions on bytes.

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Shape of a timestamp: 20 to 40 bytes, "-" at 4 and 7, "T" at 10, and
// nothing but digits and + - . : T Z. No range is checked.
bool is_iso_timestamp(std::string_view s);

// One query value: the unreserved bytes of RFC 3986 as they are, every
// other byte as %XX with upper-case hex.
std::string percent_encode(std::string_view s);

// YYYY-MM-DD by shape only: ten bytes, "-" at 4 and 7, digits elsewhere.
bool is_day_shape(std::string_view s);

// Byte order of two texts: at the first difference the larger byte is the
// later; a text that extends the other is the later.
bool text_later(std::string_view a, std::string_view b);

// A new event as it is sent to the service.
struct NewEvent {
    std::string title;  // trimmed
    std::string start;
    std::string end;
};

// The checks of calendar_create_event; none when any fails.
std::optional<NewEvent> check_new_event(std::string_view title, std::string_view start, std::string_view end);

// The page's key for one event, kept across its retries so the service can
// answer a repeat with the event it already made: 1 to 64 ASCII letters,
// digits and hyphens.
bool is_request_id(std::string_view s);

// The address calendar_connect hands out begins with `prefix` exactly.
bool is_authorisation_url(std::string_view url, std::string_view prefix);

}  // namespace dz
