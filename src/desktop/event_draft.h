#pragma once
// The day and times of an event the add-event window hands to the morvek
// page, and the check of the whole event.

#include "util/json.h"

#include <string_view>

namespace dz {

// YYYY-MM-DD with month 1..12 and day 1..31; any four-digit year. The day
// is not compared with the month's length.
bool is_valid_date(std::string_view s);

// The empty text, or HH:MM with hour 0..23 and minute 0..59.
bool is_valid_time(std::string_view s);

// `event` is an object whose title, trimmed, is 1..160 bytes, whose date and
// times are valid, whose end (if any) follows a start it is later than, and
// whose `local` is a boolean. Members that are not texts count as empty.
bool is_valid_event_draft(const Json& event);

}  // namespace dz
