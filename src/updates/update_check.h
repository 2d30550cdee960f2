#pragma once
// The direct channel's update check: fetch the feed, compare its version
// with the running one, and answer an UpdateInfo or one error text.

#include "platform/https_get.h"
#include "updates/update_feed.h"
#include "updates/update_info.h"
#include "util/status.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// A feed longer than this is refused.
inline constexpr size_t kUpdateFeedMaxBytes = 10485760;
// The whole check, connect to last byte: a stalled server ends it here.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{60000};

struct UpdateSource {
    std::string feed_url;
    std::string ca_file;  // empty: the system's CA store
    std::chrono::milliseconds limit = kUpdateCheckLimit;
};

// The shipped endpoint unless DEVODUZOR_UPDATE_FEED_URL names another, and
// DEVODUZOR_UPDATE_CA_FILE as the only trusted CA when set; the test
// servers use these, the shipped program never needs them.
UpdateSource update_source_from_environment(std::string default_feed_url);

// The error text of a check that ran past `limit`.
std::string update_check_timeout_text(std::chrono::milliseconds limit);

// Fetches and reads the feed. Answers the release when it is newer than
// `current_version` and has a package for this platform, none when
// nothing newer is offered, or an error text.
Result<std::optional<FeedRelease>> fetch_offered_release(const UpdateSource& source,
                                                         std::string_view current_version,
                                                         const HttpsGet& get);

// The check of the direct channel, as the pages receive it.
Result<UpdateInfo> check_for_update(const UpdateSource& source, std::string_view app_version,
                                    const HttpsGet& get);

}  // namespace dz
