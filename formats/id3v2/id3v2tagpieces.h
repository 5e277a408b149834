// ID3v2::TagPieces: a tag rendered for a save, its large pictures left in the file while they
// wait there, so that a save copies them file to file (or leaves them where they are).
#ifndef ZEMBRA_ID3V2TAGPIECES_H
#define ZEMBRA_ID3V2TAGPIECES_H

#include "zsplice.h"

namespace Zembra {
namespace ID3v2 {
class Tag;

class TagPieces {
public:
  // The bytes Tag::render(version, padding) gives, as pieces; with `keepInFile` a picture
  // still waiting in the file is a stretch of it; with `largeFirst` pictures, objects and
  // frames of 4 KiB or more come before the other frames. False when the tag is too large (as
  // render() gives the null vector).
  static bool render(const Tag &tag, int version, long padding, bool keepInFile, Splice::Data *out,
                     bool largeFirst = false);
  // The tag for a save over `room` bytes (0: none yet) ahead of `audioSize` bytes of audio,
  // padded as the padding policy chooses for `requestedPadding`; false when it is too large.
  static bool renderForSave(const Tag &tag, int version, long room, long audioSize,
                            long requestedPadding, Splice::Data *out);
  // As render(tag, version, padding, keepInFile, out), the padding the one the padding policy
  // chooses for the rendered size over `room` bytes ahead of `audioSize` bytes of audio; the
  // frames are rendered once.
  static bool renderPadded(const Tag &tag, int version, long room, long audioSize,
                           long requestedPadding, bool keepInFile, Splice::Data *out);

private:
  // The frames alone, and their size; false when they do not fit a tag. `reorders` (when not
  // null) tells whether a large frame follows a small one.
  static bool renderFrames(const Tag &tag, int version, bool keepInFile, bool largeFirst,
                           Splice::Data *out, unsigned int *size, bool *reorders);
  // The header, the frames and the padding.
  static void finish(const Tag &tag, int version, long requestedPadding, const Splice::Data &parts,
                     unsigned int size, Splice::Data *out);
};

} // namespace ID3v2
} // namespace Zembra

#endif
