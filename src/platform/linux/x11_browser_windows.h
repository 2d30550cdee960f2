#pragma once
// The titles of the browsers' visible top-level windows.

#include "platform/linux/x11_connection.h"

#include <string>
#include <vector>

namespace dz::x11 {

// Windows of the client list whose class names a web browser, by their
// _NET_WM_NAME (else WM_NAME); empty when the display cannot be read.
std::vector<std::string> browser_window_titles(Connection& c);

}  // namespace dz::x11
