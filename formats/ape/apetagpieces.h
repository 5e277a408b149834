// APE::TagPieces: a tag rendered for a save, large values still waiting in the file left
// there, so that a save copies them file to file (or leaves them where they are).
#ifndef ZEMBRA_APETAGPIECES_H
#define ZEMBRA_APETAGPIECES_H

#include "zsplice.h"

namespace Zembra {
namespace APE {
class Tag;

class TagPieces {
public:
  // The bytes Tag::render() gives, as pieces; with `keepInFile` a value still waiting in the
  // file is a stretch of it.
  static Splice::Data render(const Tag &tag, bool keepInFile);
};

} // namespace APE
} // namespace Zembra

#endif
