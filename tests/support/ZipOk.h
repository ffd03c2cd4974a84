// Zip reader results in test assertions.
#pragma once
#include <gtest/gtest.h>

#include "format/zip/ZipResult.h"

namespace tsr {

// Success of a reader call, or its message and code.
inline ::testing::AssertionResult ZipOk(const TZipResult& r) {
  if (r.Ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.Text << " (0x" << std::hex << r.Code.Value() << ")";
}

}  // namespace tsr
