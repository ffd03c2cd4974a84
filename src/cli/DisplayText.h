// Names from a backup as they may be shown on a terminal or in a failure
// line: an archive must not be able to move the cursor, recolour the screen
// or forge extra lines, and bytes that are not UTF-8 stay recognisable.
#pragma once
#include <string>

namespace tsr::cli {

// Text with every control character escaped (\n, \r, \t, \x1b, \x7f, the C1
// controls and the line and direction marks as \u0085, \u202e) and every byte
// that is not part of a valid UTF-8 sequence as \xNN. Other text is unchanged.
std::string DisplayText(const std::string& Text);

}  // namespace tsr::cli
