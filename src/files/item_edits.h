#pragma once
// Changes the quick-file commands make next to an item: a new name in the
// same folder, a copy beside it. Neither ever replaces or deletes anything
// it did not create.

#include "util/status.h"

#include <string>

namespace dz {

// Renames `path` to `name` (trimmed of white space) in the same folder and
// answers the new path. Refused texts: "nome inválido", "item não
// encontrado", "pasta original inválida", "já existe um item com esse nome";
// otherwise the system's text.
Result<std::string> rename_item(const std::string& path, const std::string& name);

// The name of the n-th copy: "stem - Cópia.ext", then "stem - Cópia 2.ext", ...
std::string copy_name(const std::string& file_name, unsigned n);

// Copies the file or folder at `path` beside it under the first free copy
// name and answers the copy's path. A link met at any depth fails with
// "atalhos simbólicos não podem ser duplicados"; a pipe, device or socket
// with "só arquivos e pastas podem ser duplicados". A failed copy is
// removed again, as far as this call created it.
Result<std::string> duplicate_item(const std::string& path);

}  // namespace dz
