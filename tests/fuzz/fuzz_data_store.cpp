// The data store reader on arbitrary bytes: it must never crash, and what it
// accepts must survive the stored form unchanged.

#include "app/data_store.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<dz::Json> value = dz::parse_document(bytes);
    if (!value) return 0;

    // Written and read back, the document means the same (member order aside),
    // and writing it again gives the same bytes.
    std::string text = dz::stored_form(*value);
    std::optional<dz::Json> again = dz::parse_document(text);
    if (!again) std::abort();
    if (nlohmann::json(*again) != nlohmann::json(*value)) std::abort();
    if (dz::stored_form(*again) != text) std::abort();
    return 0;
}
