// The account.json reader: any bytes give a record (the empty one when
// unreadable), and a record that is written reads back the same.
#include "account/account_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    dz::AccountFile a = dz::read_account_file(text);
    if (auto written = dz::account_file_text(a)) {
        if (!(dz::read_account_file(*written) == a)) std::abort();
    } else {
        std::abort();  // whatever was read is valid UTF-8, so it can be written
    }
    return 0;
}
