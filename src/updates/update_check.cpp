/*
 * Runs the direct channel's update check. update_source_from_environment builds the feed source,
 * letting two environment variables override the address and the CA file. fetch_offered_release
 * checks the address, fetches the feed with one bounded https GET, and turns each transport
 * failure or non-2xx status into one error text. It then reads the feed and compares its version
 * with the running one. check_for_update turns that answer into the UpdateInfo the pages see,
 * always with channel "exe".
 */
#include "updates/update_check.h"

#include "updates/version.h"

#include <cstdlib>

namespace dz {

// A variable that is set but empty counts as unset, so the default address and the system CA store
// stay in place.
UpdateSource update_source_from_environment(std::string default_feed_url) {
    UpdateSource s;
    s.feed_url = std::move(default_feed_url);
    if (const char* u = std::getenv("DEVODUZOR_UPDATE_FEED_URL"); u && *u) s.feed_url = u;
    if (const char* c = std::getenv("DEVODUZOR_UPDATE_CA_FILE"); c && *c) s.ca_file = c;
    return s;
}

// Whole seconds are written as seconds and anything else in milliseconds: 60000 gives "60 s", 1500
// gives "1500 ms", and 0 gives "0 s".
std::string update_check_timeout_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "The update check did not finish within " + amount;
}

Result<std::optional<FeedRelease>> fetch_offered_release(const UpdateSource& source,
                                                         std::string_view current_version,
                                                         const HttpsGet& get) {
    using R = Result<std::optional<FeedRelease>>;
    // The address is checked before any request is built, so a bad override never reaches the
    // network.
    if (Status s = check_update_url(source.feed_url); !s) return R::fail(s.message());
    GetRequest req;
    req.url = source.feed_url;
    req.accept = "application/json";
    req.ca_file = source.ca_file;
    req.limit = source.limit;
    req.max_body = kUpdateFeedMaxBytes;
    HttpsOutcome got = get(req);
    // Stopped, Cancelled and Transport share one text that carries the transport's own error; only
    // a timeout and an oversized body get texts of their own.
    switch (got.failure) {
    case HttpsFailure::None: break;
    case HttpsFailure::TimedOut: return R::fail(update_check_timeout_text(source.limit));
    case HttpsFailure::TooLarge:
        return R::fail("The update feed is larger than " + std::to_string(kUpdateFeedMaxBytes) + " bytes");
    case HttpsFailure::Stopped:
    case HttpsFailure::Cancelled:
    case HttpsFailure::Transport: return R::fail("The update feed could not be fetched: " + got.error);
    }
    // Any status outside 200 to 299 fails, and the reason is added only when the server sent one:
    // 404 with "Not Found" gives "status: 404 Not Found".
    if (got.reply.status < 200 || got.reply.status > 299) {
        std::string status = std::to_string(got.reply.status);
        if (!got.reply.reason.empty()) status += " " + got.reply.reason;
        return R::fail("Update feed request failed with status: " + status);
    }
    auto release = read_update_feed(got.reply.body, kUpdatePlatform);
    if (!release) return R::fail(release.message());
    // An offer that is not newer is an empty answer, not an error. This includes an equal version
    // or a current version that does not parse. It is tested before the package, so a missing
    // entry for this platform is an error only when something newer is offered.
    if (!version_greater(release->version, current_version)) return std::optional<FeedRelease>();
    if (!release->package)
        return R::fail("The update feed offers no package for " + std::string(kUpdatePlatform));
    return std::optional<FeedRelease>(std::move(*release));
}

Result<UpdateInfo> check_for_update(const UpdateSource& source, std::string_view app_version,
                                    const HttpsGet& get) {
    auto offered = fetch_offered_release(source, app_version, get);
    if (!offered) return Result<UpdateInfo>::fail(offered.message());
    UpdateInfo info;
    info.channel = "exe";
    info.currentVersion = std::string(app_version);
    // When nothing newer is offered, version repeats the running version, available stays false
    // and notes stay empty.
    if (!*offered) {
        info.version = std::string(app_version);
        return info;
    }
    info.available = true;
    info.version = (*offered)->version;
    info.notes = (*offered)->notes;
    return info;
}

}  // namespace dz
