// Synch-safe integers and the undoing of unsynchronisation.
#include "id3v2synchdata.h"

namespace Zembra {
namespace ID3v2 {

// Converts sizes between integers and seven-bit bytes, and drops the zeros that unsynchronisation
// puts after FF. The two integer functions undo each other for values below 2^28.
unsigned int synchSafeToUInt(const ByteVector &data) {
  unsigned int n = data.size() < 4 ? data.size() : 4;
  unsigned int sum = 0;
  for (unsigned int i = 0; i < n; ++i)
    sum |= (static_cast<unsigned int>(static_cast<unsigned char>(data[i])) & 0x7f)
           << ((n - 1 - i) * 7);
  return sum;
}

ByteVector synchSafeFromUInt(unsigned int value) {
  ByteVector v(4, 0);
  for (int i = 0; i < 4; ++i)
    v[i] = static_cast<char>((value >> (21 - 7 * i)) & 0x7f);
  return v;
}

ByteVector decodeUnsynchronisation(const ByteVector &data) {
  const unsigned int size = data.size();
  if (size < 2) return data;
  const char *src = data.data();
  unsigned int first = 0;
  // Looks for the first FF 00 pair, so that data without one is returned without filling a second
  // buffer.
  while (first + 1 < size &&
         !(static_cast<unsigned char>(src[first]) == 0xff && src[first + 1] == 0))
    ++first;
  if (first + 1 >= size) return data; // nothing was stuffed
  ByteVector out(size, 0);
  char *dst = out.data();
  unsigned int n = 0;
  for (unsigned int i = 0; i < size; ++i) {
    dst[n++] = src[i];
    // Just one zero is skipped after each FF: FF 00 00 becomes FF 00.
    if (static_cast<unsigned char>(src[i]) == 0xff && i + 1 < size && src[i + 1] == 0) ++i;
  }
  out.resize(n);
  return out;
}

} // namespace ID3v2
} // namespace Zembra
