// FLAC::File: a native FLAC stream with its metadata blocks, the Xiph comment kept in its
// VORBIS_COMMENT block, and ID3v2 and ID3v1 tags around the stream.
#ifndef ZEMBRA_FLACFILE_H
#define ZEMBRA_FLACFILE_H

#include "audioproperties.h"
#include "flacproperties.h"
#include "flactag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zfile.h"
#include "zwriteoptions.h"

namespace Zembra {

class Splice;

namespace Ogg {
class XiphComment;
}
namespace ID3v2 {
class Tag;
class FrameFactory;
} // namespace ID3v2
namespace ID3v1 {
class Tag;
}

namespace FLAC {

class ZEMBRA_EXPORT File : public Zembra::File {
public:
  // Opens and reads the file, using the process-wide ID3v2 frame factory.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  // The frame factory is borrowed and used to read the ID3v2 tag.
  File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  // The combined view over the comment and the ID3 tags; null when the file is invalid.
  FLAC::Tag *tag() const override;
  FLAC::Properties *audioProperties() const override;

  // Writes the Xiph comment into its metadata block (adding one after STREAMINFO when the file
  // has none) and rewrites the ID3 tags that exist. False when nothing could be written.
  bool save() override;
  // Saves with the options' padding, ID3v2 version and ID3v1 handling. The comment block
  // grows into the PADDING block, or shrinks into it, so that the audio stays where it is
  // while the change fits; otherwise the file is rewritten with new padding.
  bool save(const WriteOptions &options) override;

  // The pictures of the PICTURE blocks, then those of the ID3v2 tag.
  PictureList pictures() const override;
  // The pictures go into PICTURE blocks (those of the ID3v2 tag are removed); false with
  // SaveError::TooLarge, and nothing changed, for one that does not fit in a block.
  bool setPictures(const PictureList &pictures) override;
  String formatName() const override;
  StringList tagKinds() override;

  // The file's tag of that kind; with create set an empty one is made when there is none. A
  // tag made here is not part of the combined view but is written by save().
  ID3v2::Tag *ID3v2Tag(bool create = false);
  ID3v1::Tag *ID3v1Tag(bool create = false);
  Ogg::XiphComment *xiphComment(bool create = false);
  // Drops the ID3v2 tag in memory; the next save cuts it from the front of the file and leaves
  // the stream's bytes as they are. Pointers to the tag become invalid.
  void removeID3v2Tag();

  // The STREAMINFO body, or empty when the file is invalid.
  ByteVector streamInfoData() const;
  // The VORBIS_COMMENT body as read, or empty.
  ByteVector xiphCommentData() const;
  // Bytes of audio: from the end of the metadata to the ID3v1 tag or the end of the file.
  long streamLength() const;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);
  void scan();
  long findID3v2();
  long findID3v1();
  void planID3v2Removal(Splice &splice);
  void id3v2Removed();
  // Plans the metadata blocks with the new comment into `splice`; false when a block is no
  // longer as it was read.
  bool planMetadata(const ByteVector &comment, const WriteOptions &options, Splice &splice);
  bool stageComment(const ByteVector &comment, Splice &splice);
  bool planCommentInPage(const ByteVector &comment, size_t commentBlock, Splice &splice);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace FLAC
} // namespace Zembra

#endif
