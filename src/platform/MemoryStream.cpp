/*
 * Keeps a stream's bytes in a vector that grows on demand, with Read, Write and Seek sharing one
 * position.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tsr {

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPos >= Size()) return 0;
  int64_t n = std::min(Count, Size() - FPos);
  std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Seek may have left the position past the end; the resize zero-fills that gap: size 4, position
  // 10, Count 2 gives size 12.
  if (FPos + Count > Size()) FData.resize(static_cast<size_t>(FPos + Count));
  std::memcpy(FData.data() + FPos, Buffer, static_cast<size_t>(Count));
  FPos += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, int Whence) {
  int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : Size();
  int64_t pos = base + Offset;
  if (pos < 0) return -1;
  FPos = pos;
  return FPos;
}

}  // namespace tsr
