#include "tests/fs/ntfs/read_back.h"

#include <algorithm>
#include <vector>

namespace tvo::test {

ReadBack ReadBackData(FindData& data) {
  ReadBack r;
  const uint64_t size = data.Size();
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
  uint64_t at = 0;
  auto stop = [&] {
    r.result = static_cast<int>(data.Stop());
    return r;
  };
  while (at < size) {
    const FindData::Stretch s = data.StretchAt(at);
    if (s.length == 0) return stop();
    const uint64_t length = std::min(s.length, size - at);
    if (!s.hole) {
      r.bytes.resize(at, '\0');  // the holes before, now that data follows them
      for (uint64_t done = 0; done < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - done));
        const size_t got = data.ReadAt(at + done, std::span<uint8_t>(chunk.data(), want));
        r.bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
        r.dataBytes += got;
        done += got;
        if (got < want) return stop();
      }
    }
    at += length;
  }
  r.bytes.resize(size, '\0');
  return stop();
}

}  // namespace tvo::test
