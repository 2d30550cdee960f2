/*
 * Fetches the Store update manifest over HTTPS and turns it into an UpdateInfo on the "store"
 * channel. Each transport outcome and any non-2xx status is mapped to one error text before the
 * body is parsed with parse_strict. The version must be a JSON string; availability comes from
 * version_greater against the running version, and store_link picks the link carried in the info.
 */
#include "updates/store_check.h"

#include "updates/version.h"

namespace dz {

std::string store_link(const Json& manifest) {
    auto it = manifest.find("store_url");
    if (it == manifest.end() || !it->is_string()) return kStoreProductLink;
    const std::string& url = it->get_ref<const std::string&>();
    // A URL shorter than the web prefix falls back to the product link.
    if (url.size() < kStoreWebPrefix.size()) return kStoreProductLink;
    // Only a head of the web prefix's length is lowercased (ASCII letters), and it is compared
    // with both prefixes; a match returns the URL exactly as written.
    std::string head = url.substr(0, kStoreWebPrefix.size());
    for (char& c : head)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (head == kStoreWebPrefix || head == kStoreAppPrefix) return url;
    return kStoreProductLink;
}

Result<UpdateInfo> check_store_update(const UpdateSource& source, std::string_view app_version,
                                      const HttpsGet& get) {
    using R = Result<UpdateInfo>;
    if (Status s = check_update_url(source.feed_url); !s) return R::fail(s.message());
    GetRequest req;
    req.url = source.feed_url;
    req.ca_file = source.ca_file;
    req.limit = source.limit;
    // The body is capped at kStoreManifestMaxBytes, and a larger reply comes back as TooLarge.
    req.max_body = kStoreManifestMaxBytes;
    HttpsOutcome got = get(req);
    switch (got.failure) {
    case HttpsFailure::None: break;
    case HttpsFailure::TimedOut: return R::fail(update_check_timeout_text(source.limit));
    case HttpsFailure::TooLarge:
        return R::fail("The Store update manifest is larger than " + std::to_string(kStoreManifestMaxBytes) +
                       " bytes");
    case HttpsFailure::Stopped:
    case HttpsFailure::Cancelled:
    case HttpsFailure::Transport: return R::fail("The Store update manifest could not be fetched: " + got.error);
    }
    if (got.reply.status < 200 || got.reply.status > 299) {
        std::string status = std::to_string(got.reply.status);
        if (!got.reply.reason.empty()) status += " " + got.reply.reason;
        return R::fail("Store update manifest request failed with status: " + status);
    }
    StrictParse parsed = parse_strict(got.reply.body);
    if (!parsed.value) return R::fail("The Store update manifest is not JSON: " + parsed.error);
    const Json& m = *parsed.value;
    if (!m.is_object() || !m.contains("version") || !m["version"].is_string())
        return R::fail("The Store update manifest has no version");
    UpdateInfo info;
    info.channel = "store";
    info.version = m["version"].get<std::string>();
    info.currentVersion = std::string(app_version);
    // The update counts as available only when the manifest's version is greater; an equal version
    // gives false.
    info.available = version_greater(info.version, app_version);
    auto notes = m.find("notes");
    // Missing notes, or notes that are not a string, give an empty text.
    info.notes = notes != m.end() && notes->is_string() ? notes->get<std::string>() : "";
    info.storeUrl = store_link(m);
    return info;
}

}  // namespace dz
