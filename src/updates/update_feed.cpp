/*
 * Validates the direct channel's feed and the addresses it uses. read_update_feed parses the body
 * strictly and requires an object with a string version that parse_version accepts, plus a
 * "platforms" object. Notes and publication date are optional strings. The entry for the requested
 * platform may be absent, but when present it needs string url and signature members, and the url
 * must pass check_update_url. fetch_offered_release applies that same check to the feed address
 * itself.
 */
#include "updates/update_feed.h"

#include "updates/version.h"
#include "util/json.h"

#include <cctype>

namespace dz {

namespace {

// A member that must be a string when present; null counts as absent.
Result<std::string> optional_text(const Json& obj, const char* key, const std::string& where) {
    // Absent and null both give "", so the caller cannot tell them apart from an empty string. A
    // wrong type reads as, for example, The update feed's member "notes" is not a string.
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::string();
    if (!it->is_string()) return Result<std::string>::fail(where + " member \"" + key + "\" is not a string");
    return it->get<std::string>();
}

}  // namespace

Status check_update_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    bool https = url.size() > scheme.size();
    for (size_t i = 0; https && i < scheme.size(); ++i)
        https = std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
    if (!https) return Status::fail("The update address is not an https URL");
    // Bytes up to 0x20 cover space and every C0 control, and 0x7f is DEL. Bytes from 0x80 up pass,
    // because the cast makes them large rather than negative.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return Status::fail("The update address contains a space or control character");
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return Status::fail("The update address has no host");
    // Any '@' in the authority is refused, whether or not a password follows it.
    if (authority.find('@') != std::string_view::npos)
        return Status::fail("The update address must not carry a user name or password");
    return Status::ok();
}

Result<FeedRelease> read_update_feed(std::string_view body, std::string_view platform) {
    using R = Result<FeedRelease>;
    StrictParse parsed = parse_strict(body);
    if (!parsed.value) return R::fail("The update feed is not JSON: " + parsed.error);
    const Json& feed = *parsed.value;
    if (!feed.is_object()) return R::fail("The update feed is not a JSON object");
    FeedRelease out;
    auto v = feed.find("version");
    if (v == feed.end() || !v->is_string()) return R::fail("The update feed has no version");
    out.version = v->get<std::string>();
    if (!parse_version(out.version)) return R::fail("The update feed's version does not parse: " + out.version);
    auto notes = optional_text(feed, "notes", "The update feed's");
    if (!notes) return R::fail(notes.message());
    out.notes = *notes;
    auto date = optional_text(feed, "pub_date", "The update feed's");
    if (!date) return R::fail(date.message());
    out.pub_date = *date;
    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object())
        return R::fail("The update feed has no \"platforms\" object");
    auto entry = platforms->find(std::string(platform));
    // An unlisted platform is not an error here; the release comes back without a package and the
    // caller decides.
    if (entry == platforms->end()) return out;
    std::string where = "The update feed's " + std::string(platform);
    if (!entry->is_object()) return R::fail(where + " entry is not an object");
    auto url = entry->find("url");
    auto sig = entry->find("signature");
    if (url == entry->end() || !url->is_string()) return R::fail(where + " entry has no \"url\"");
    if (sig == entry->end() || !sig->is_string()) return R::fail(where + " entry has no \"signature\"");
    FeedPackage pkg{url->get<std::string>(), sig->get<std::string>()};
    // The package address must meet the same rules as the feed address.
    if (Status s = check_update_url(pkg.url); !s) return R::fail(s.message());
    out.package = std::move(pkg);
    return out;
}

}  // namespace dz
