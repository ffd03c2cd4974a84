// Path placeholders such as %apppath% or %username% in option values.
#pragma once
#include <string>

namespace tsr {

enum class TSpecialFolder { Personal, AppData, Desktop, Favorites, ProgramFiles };

// The folder as this system knows it, without a trailing "/"; empty when unknown.
std::string GetSpecialFolder(TSpecialFolder Folder);
// Replaces every placeholder (letter case ignored) in a fixed order.
std::string ExpandPlaceholders(const std::string& Text);

}  // namespace tsr
