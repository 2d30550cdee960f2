#pragma once
// Reading album art a player points at: a local file or an http(s) address.

#include "platform/media_sessions.h"

#include <string>

namespace dz {

inline constexpr long kArtFetchTimeoutSecs = 8;

// A regular file's bytes, at most max_bytes + 1. Pipes, devices and sockets
// are refused without waiting on them.
ArtBytes read_art_file(const std::string& path, size_t max_bytes);

// An http(s) address's body, at most max_bytes + 1; redirects only to
// http(s), a time limit on the whole fetch, and only a 2xx answer counts.
ArtBytes fetch_art_http(const std::string& url, size_t max_bytes);

// file:, http: or https:; anything else is refused.
ArtBytes read_art_bytes(const std::string& url, size_t max_bytes);

}  // namespace dz
