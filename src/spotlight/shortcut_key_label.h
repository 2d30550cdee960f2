#pragma once
// The display label of a launcher shortcut for the settings page, such as
// "Win + Espaço": modifier names and one key label joined by " + ", in the
// language of native texts, punctuation keys as the user's layout prints
// them.

#include "core/language.h"
#include "core/shortcut_text.h"
#include "platform/key_layout.h"

#include <string>
#include <string_view>

namespace dz {

// The label of one key; `layout` may be null (punctuation keys then get
// the fallback "Tecla n" / "Key n").
std::string shortcut_key_label(uint32_t vk, UiLanguage lang, KeyLayout* layout);

// The whole label of a shortcut text; a text that does not parse gets the
// label of Win+Space.
std::string spotlight_shortcut_label(std::string_view text, UiLanguage lang, KeyLayout* layout);

}  // namespace dz
