// The FLAC PICTURE layout (also the base64 payload of a Xiph METADATA_BLOCK_PICTURE field), and
// the formats' access to a picture's bytes where they wait in the file. Not part of the
// installed interface.
#ifndef ZEMBRA_PICTUREBLOCK_H
#define ZEMBRA_PICTUREBLOCK_H

#include "zbytevectorlist.h"
#include "zdeferredbytes.h"
#include "zpicture.h"
#include "zsplice.h"

namespace Zembra {

class PictureData {
public:
  static const DeferredBytes &of(const Picture &picture);
  static void set(Picture &picture, const DeferredBytes &data);
  //! Appends the bytes for a save: a stretch of the file while they wait there, else in hand.
  static void append(const DeferredBytes &bytes, Splice::Data &data);
};

namespace PictureBlock {

/*!
 * Parses a PICTURE block body; the image bytes of one still in the file stay there. False,
 * with `picture` unchanged, when a length runs past the end of the block.
 */
bool parse(const DeferredBytes &block, Picture &picture);
//! The same, with the first bytes of the block already in hand (through the file's windows,
//! say): more are read only where the fields run past them.
bool parse(const DeferredBytes &block, const ByteVector &head, Picture &picture);
//! The body: `pieces` gains the fields and then the image bytes (uncopied). Returns its size.
unsigned long long render(const Picture &picture, ByteVectorList &pieces);
//! The same for a save: the image a stretch of the file while it waits there.
unsigned long long render(const Picture &picture, Splice::Data &data);
//! The body in one vector.
ByteVector render(const Picture &picture);

} // namespace PictureBlock
} // namespace Zembra

#endif
