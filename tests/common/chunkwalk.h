// The chunks of a RIFF or IFF file, walked here without the library, for the WAV and AIFF tests.
#ifndef ZEMBRA_CHUNKWALK_H
#define ZEMBRA_CHUNKWALK_H

#include "zbytevector.h"

#include <string>
#include <vector>

namespace ZembraTest {

struct TestChunk {
  std::string id;
  unsigned int offset = 0;
  Zembra::ByteVector body;
};

// Every chunk after the 12-byte header, pad bytes skipped; `ok` is false when one runs past the
// end or the container size is not the file length less 8.
struct TestChunks {
  bool ok = false;
  std::vector<TestChunk> chunks;
  const TestChunk *find(const std::string &id) const {
    for (const TestChunk &c : chunks) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  int count(const std::string &id) const {
    int n = 0;
    for (const TestChunk &c : chunks)
      n += c.id == id;
    return n;
  }
};

// Writes a 32-bit size into the bytes at `at`, as a byte edit of a fixture.
inline void putSize(Zembra::ByteVector &v, unsigned int at, unsigned int value, bool bigEndian) {
  const Zembra::ByteVector b = Zembra::ByteVector::fromUInt(value, bigEndian);
  for (int i = 0; i < 4; ++i)
    v[static_cast<int>(at) + i] = b[i];
}

inline TestChunks walkChunks(const Zembra::ByteVector &bytes, bool bigEndian) {
  TestChunks t;
  if (bytes.size() < 12) return t;
  const unsigned int n = bytes.size();
  unsigned int pos = 12;
  while (pos + 8 <= n) {
    TestChunk c;
    c.id = std::string(bytes.mid(pos, 4).data(), 4);
    c.offset = pos;
    const unsigned int size = bytes.mid(pos + 4, 4).toUInt(bigEndian);
    if (size > n - pos - 8) return t;
    c.body = bytes.mid(pos + 8, size);
    t.chunks.push_back(c);
    pos += 8 + size + (size & 1);
  }
  t.ok = pos == n && bytes.mid(4, 4).toUInt(bigEndian) == n - 8;
  return t;
}

} // namespace ZembraTest

#endif
