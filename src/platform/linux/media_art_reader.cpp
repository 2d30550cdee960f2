/*
 * Reads the album art a player points at, choosing the reader by address scheme. read_art_bytes
 * takes the scheme, turns file: addresses into paths through GLib and reads them with
 * read_art_file, and sends http(s) to fetch_art_http over libcurl. Both readers stop one byte past
 * max_bytes, so a result longer than max_bytes tells the caller the art is too big without all of
 * it being read. Failures come back as ArtBytes::fail with a text.
 */
#include "platform/linux/media_art_reader.h"

#include "util/private_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

namespace dz {

ArtBytes read_art_file(const std::string& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ArtBytes::fail(system_error_text(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ArtBytes::fail("not a regular file");
    }
    std::string out;
    // Reading up to max_bytes + 1 lets the caller tell a file of exactly max_bytes from one that
    // is too long.
    size_t want = max_bytes + 1;
    // The first buffer is the stated size plus one, so the end of file shows as a zero-length read
    // without a resize. It is 64 KiB when fstat reports no size, and never more than want. For
    // example, a 1000-byte file with max_bytes 4096 starts at 1001 bytes.
    out.resize(std::min<size_t>(want, st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= want) break;
            // Growth doubles up to want, so a file that grew after fstat is still read, but only
            // as far as the cap.
            out.resize(std::min(want, out.size() * 2));
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return ArtBytes::fail(system_error_text(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

namespace {

struct Sink {
    std::string body;
    size_t limit;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    // The limit is max_bytes + 1. Once the fitting part is appended, returning a count other than
    // len makes curl stop with CURLE_WRITE_ERROR, and the body then holds exactly max_bytes + 1
    // bytes.
    size_t room = s->limit - s->body.size();
    if (len > room) {
        s->body.append(data, room);
        return 0;  // ends the transfer: already too long
    }
    s->body.append(data, len);
    return len;
}

}  // namespace

ArtBytes fetch_art_http(const std::string& url, size_t max_bytes) {
    static std::once_flag once;
    // curl_global_init must not race with other curl setup, so it runs once per process, before
    // the first handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    if (!h) return ArtBytes::fail("curl unavailable");
    Sink sink{{}, max_bytes + 1};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, which matters when it runs off the main
    // thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kArtFetchTimeoutSecs);
    // Lets curl give up early with CURLE_FILESIZE_EXCEEDED when the server announces a larger
    // body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "DevoduZor");
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    // Both ways of being too long come back as max_bytes + 1 zero bytes, so the caller's size
    // check alone decides; the HTTP status is not looked at in this case.
    if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && sink.body.size() > max_bytes))
        return std::string(max_bytes + 1, '\0');  // the caller sees it is too long
    if (rc != CURLE_OK) return ArtBytes::fail(curl_easy_strerror(rc));
    if (status < 200 || status > 299) return ArtBytes::fail("HTTP " + std::to_string(status));
    return std::move(sink.body);
}

ArtBytes read_art_bytes(const std::string& url, size_t max_bytes) {
    std::string scheme;
    // The scheme is everything before the first colon, lowercased. An address with no colon yields
    // the whole string, which matches none of the schemes and is refused.
    for (char c : url) {
        if (c == ':') break;
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (scheme == "http" || scheme == "https") return fetch_art_http(url, max_bytes);
    if (scheme != "file") return ArtBytes::fail("unsupported art address");
    GError* err = nullptr;
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, &err);
    if (!path) {
        std::string m = err ? err->message : "bad file address";
        if (err) g_error_free(err);
        return ArtBytes::fail(m);
    }
    ArtBytes r = read_art_file(path, max_bytes);
    g_free(path);
    return r;
}

}  // namespace dz
