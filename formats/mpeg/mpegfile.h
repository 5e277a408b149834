// MPEG::File: an MPEG audio (MP3) file with an ID3v2 tag at the start and an APE tag and an
// ID3v1 tag at the end; finds, combines, saves and strips them.
#ifndef ZEMBRA_MPEGFILE_H
#define ZEMBRA_MPEGFILE_H

#include "audioproperties.h"
#include "mpegproperties.h"
#include "zexport.h"
#include "zfile.h"
#include "zwriteoptions.h"

namespace Zembra {

namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
class FrameFactory;
} // namespace ID3v2
namespace APE {
class Tag;
}

namespace MPEG {

class ZEMBRA_EXPORT File : public Zembra::File {
public:
  // Bit flags; save and strip take them or-ed together.
  enum TagKinds {
    NoTags = 0x0000,
    ID3v1Tags = 0x0001,
    ID3v2Tags = 0x0002,
    APETags = 0x0004,
    AllTags = 0xFFFF
  };

  // Uses the process-wide ID3v2 frame factory. The file is valid only when its audio holds a
  // frame that the stream confirms (the next frame follows it, or it carries a Xing, Info or
  // VBRI header); a file that is not valid is never saved or stripped.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle style = AudioProperties::Normal);
  // The factory is borrowed.
  File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties = true,
       AudioProperties::ReadStyle style = AudioProperties::Normal);
  ~File() override;

  // The combined view: ID3v2 first, then APE, then ID3v1. Null when the file could not be opened.
  Zembra::Tag *tag() const override;
  // Null when the properties were not asked for or the file could not be opened.
  Properties *audioProperties() const override;

  // save(AllTags, true)
  bool save() override;

  String formatName() const override;
  StringList tagKinds() override;
  bool save(int tags);
  // Writes the tag kinds given; with stripOthers the other kinds are removed from the file.
  bool save(int tags, bool stripOthers);
  // The generic save: ID3v2 (and APE where the file has one) always, ID3v1 as the options say.
  bool save(const WriteOptions &options) override;
  // The tag kinds given, with the options' padding, ID3v2 version and stripping.
  bool save(int tags, const WriteOptions &options);

  // The file keeps ownership. With create, a missing tag is made (it reaches the file on save).
  // The pictures of the ID3v2 tag, then those of the APE tag.
  PictureList pictures() const override;
  // The pictures go into the ID3v2 tag (made when there is none and pictures are given); the
  // APE tag's go.
  bool setPictures(const PictureList &pictures) override;

  ID3v2::Tag *id3v2Tag(bool create = false);
  ID3v1::Tag *id3v1Tag(bool create = false);
  APE::Tag *apeTag(bool create = false);

  // Removes the tag kinds from the file; with deleteTags their objects go too.
  bool strip(int tags = AllTags, bool deleteTags = true);

  // The frame factory (borrowed) that reads the ID3v2 tag from now on.
  void setID3v2FrameFactory(const ID3v2::FrameFactory *factory);

  // Offsets of frame syncs (0xFF and a second sync byte), or -1.
  long firstFrameOffset();
  long lastFrameOffset();
  long nextFrameOffset(long position);
  long previousFrameOffset(long position);

  // False for 0xFF; otherwise true when the top three bits are set.
  static bool isSecondSyncByte(char byte);

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle style);
  long findID3v2();
  bool isID3v2Header(long offset);
  void locateAPE(long footerOffset);
  long findID3v1();
  // The APE footer's offset or -1; `lyricsStart` gets what the search found of a Lyrics3v2
  // block where the tags end (-1: none), and is left as it was when nothing was searched.
  long findAPE(long &lyricsStart);
  // Whether the audio region holds a frame that the stream confirms.
  bool hasConfirmedFrame();
  // Where the audio ends: at the first of the tags at the end, or at the end of the file.
  long audioEnd();
  // Up to n bytes at offset, as seek() and readBlock() give them; while the file is read, from
  // a block the frame searches already hold where it covers them.
  ByteVector bytesAt(long offset, unsigned int n);
  friend class Properties;

  // Where the tags are held: the combined view reads each field through these, with no calls.
  struct TagSlots {
    ID3v2::Tag *const *id3v2;
    APE::Tag *const *ape;
    ID3v1::Tag *const *id3v1;
  };
  TagSlots tagSlots() const;
  friend class MPEGTag;

  class FilePrivate;
  FilePrivate *d;
};

} // namespace MPEG
} // namespace Zembra

#endif
