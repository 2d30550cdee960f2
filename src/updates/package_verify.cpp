/*
 * Checks a downloaded package against the feed's minisign signature through its stored BLAKE2b
 * digest, reading the file only for a legacy signature, and removes the package folder when the
 * check fails.
 */
#include "updates/package_verify.h"

#include <fstream>
#include <iterator>

namespace dz {

Status verify_package(const MinisignKey& key, std::string_view sig_b64, const DownloadedPackage& package,
                      std::string_view version) {
    // Only a legacy signature needs the bytes; the download's size cap bounds them.
    auto read_data = [&]() -> Result<std::string> {
        std::ifstream in(package.file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return Result<std::string>::fail("The update package could not be read");
        // Only the length is compared with the size counted during download; the bytes themselves
        // are judged by the signature check.
        if (data.size() != package.size) return Result<std::string>::fail("The update package changed on disk");
        return data;
    };
    Status s = verify_minisign_digest(key, sig_b64, package.blake2b, read_data, version);
    if (!s) discard_package(package);
    return s;
}

}  // namespace dz
