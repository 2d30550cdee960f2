#pragma once
// Where the calendar provider's sign-in page lives: the address that
// calendar_connect hands to the user's browser must begin with it.

#include <string>
#include <string_view>

namespace dz {

inline constexpr std::string_view CALENDAR_AUTH_PREFIX = "https://accounts.google.com/";
static_assert(CALENDAR_AUTH_PREFIX.size() == 28);

// Registered once; the program keeps the default, tests may point it at a
// loopback address of their own.
struct CalendarConfig {
    std::string auth_prefix{CALENDAR_AUTH_PREFIX};
};

}  // namespace dz
