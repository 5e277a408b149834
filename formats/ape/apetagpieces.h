// APE::TagPieces: a tag rendered for a save, large values still waiting in the file left
// there, so that a save copies them file to file (or leaves them where they are).
#ifndef ZEMBRA_APETAGPIECES_H
#define ZEMBRA_APETAGPIECES_H

#include "zsplice.h"

namespace Zembra {
namespace APE {
class Tag;

// Writes `value` as the four little-endian bytes at `out`, as tags and items hold their numbers.
inline void putLittle32(char *out, unsigned int value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

class TagPieces {
public:
  // The bytes Tag::render() gives, as pieces; with `keepInFile` a value still waiting in the
  // file is a stretch of it.
  static Splice::Data render(const Tag &tag, bool keepInFile);
};

} // namespace APE
} // namespace Zembra

#endif
