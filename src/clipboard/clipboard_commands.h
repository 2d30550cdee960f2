#pragma once
// The clipboard writes the pages ask for: copy_clip, copy_image, copy_files.
// Each stamps the program's own write before and after it, so the watcher
// does not take the copy back as a new item.

#include "platform/clipboard_access.h"
#include "util/json.h"

#include <string>
#include <vector>

namespace dz {

class CommandTable;

inline constexpr const char* kClipBusyError =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kClipUnknownErrorPrefix = "Unknown error while interacting with the clipboard: ";
inline constexpr const char* kClipTextNotPlaced = "Could not place the specified text to the clipboard";
inline constexpr const char* kClipConversionError =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to "
    "the appropriate format.";
inline constexpr const char* kClipInvalidImage = "imagem inválida";
inline constexpr const char* kClipFilesNotFound = "arquivos não encontrados";

// The one-line text of a failed write; empty for success.
std::string clip_write_error_text(const ClipWrite& w);

// Each answers JSON null, or the error's text.
Json copy_clip(ClipboardAccess& clip, const std::string& content);
Json copy_image(ClipboardAccess& clip, uint32_t width, uint32_t height, const std::string& rgba_b64);
// The same write from the picture's PNG or JPEG file bytes (standard base64),
// decoded here: a page then sends its compressed picture instead of pixels
// several times larger.
Json copy_encoded_image(ClipboardAccess& clip, const std::string& encoded_b64);
Json copy_files(ClipboardAccess& clip, const std::vector<std::string>& paths);

void register_clipboard_commands(CommandTable& t);

}  // namespace dz
