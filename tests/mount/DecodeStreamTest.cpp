// The mount's stream of one packed file: the block that ends the file is
// not handed out before the file's check has passed.
#include "mount/DecodeStream.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/TestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::mount {
namespace {

size_t CentralRecord(const std::vector<uint8_t>& Zip) {
  for (size_t i = Zip.size() - 4; i > 0; --i)
    if (Zip[i] == 'P' && Zip[i + 1] == 'K' && Zip[i + 2] == 1 && Zip[i + 3] == 2) return i;
  return 0;
}

// A reader that asks for no more than the data's size gets all of it only
// when it checks out; damaged, it is told before its last byte.
TEST(DecodeStream, TheEndWaitsForTheCheck) {
  const std::string password = "stream pass";
  const std::vector<uint8_t> data = test::RandomBytes(2 << 20, 9);
  tools::TZipEntrySpec entry;
  entry.Name = "e.bin";
  entry.Data = data;
  struct TCase {
    std::string Name;
    TStorageKind Kind;
    std::vector<uint8_t> Good;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"f.bin.gz", TStorageKind::Gzip, tools::GzipBytes(data), [](auto& d) { d[d.size() - 8] ^= 1; }},
      {"f.bin.enc", TStorageKind::Encrypted, tools::EncryptStream(password, 0, data), [](auto& d) { d.back() ^= 1; }},
      {"f.zip", TStorageKind::ZipEntry, tools::BuildZip({entry}),
       [](auto& d) {
         d[14] ^= 1;
         d[CentralRecord(d) + 16] ^= 1;
       }},
  };
  test::TempDir t;
  for (const TCase& c : cases) {
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(c.Name + (damaged ? " damaged" : " sound"));
      std::vector<uint8_t> bytes = c.Good;
      if (damaged) c.Damage(bytes);
      const std::string path = t / c.Name;
      test::WriteFileBytes(path, bytes);
      TDecodeStream s(TDecodeSource{path, c.Kind, c.Kind == TStorageKind::ZipEntry ? "e.bin" : "", 0}, password);
      std::vector<uint8_t> got(data.size());
      int64_t at = 0, n = 0;
      while (at < static_cast<int64_t>(got.size()) &&
             (n = s.Read(got.data() + at, static_cast<int64_t>(got.size()) - at)) > 0)
        at += n;
      if (damaged) {
        EXPECT_EQ(n, -1);
        EXPECT_LT(at, static_cast<int64_t>(data.size()));
        EXPECT_FALSE(s.ErrorText().empty());
      } else {
        EXPECT_EQ(got, data);
        EXPECT_TRUE(s.AtEnd());
      }
    }
  }
}

}  // namespace
}  // namespace tsr::mount
