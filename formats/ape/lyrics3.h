// Lyrics3: the Lyrics3v2 block that some taggers put at the end of a file, ahead of the ID3v1
// tag and behind the audio or an APE tag. It is only found, so that what lies before it is
// found too; it is kept as it is.
#ifndef ZEMBRA_LYRICS3_H
#define ZEMBRA_LYRICS3_H

namespace Zembra {

class File;

namespace Lyrics3 {

// The first byte of a Lyrics3v2 block that ends at `end` (its "LYRICS200" mark right before
// it), or -1. The file position is left as it was.
long findBlock(File *file, long end);

} // namespace Lyrics3
} // namespace Zembra

#endif
