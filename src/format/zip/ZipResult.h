// Zip archives: the outcome of a step that can fail.
#pragma once
#include <string>

#include "util/ErrorCodes.h"

namespace tsr {

// Code 0, or a code (category and detail) with its finished message. Inside
// the reader the code has no operation; what TZipRead hands out has opZip
// added. Nothing in the reader throws.
struct [[nodiscard]] TZipResult {
  TErrorCode Code;
  std::string Text;
  bool Ok() const { return Code.Ok(); }
};

}  // namespace tsr
