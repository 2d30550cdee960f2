#pragma once
// Opens files in their default program through GIO, and shows them in the
// file manager over the FileManager1 D-Bus interface (the parent folder
// opened instead when no file manager answers).

#include "platform/file_opener.h"

namespace dz {

class GioFileOpener : public FileOpener {
public:
    Status open(const std::string& path) override;
    Status reveal(const std::string& path) override;
};

}  // namespace dz
