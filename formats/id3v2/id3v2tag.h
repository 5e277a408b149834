// ID3v2::Tag: a whole ID3v2 tag of version 2.2, 2.3 or 2.4, read from a file and rendered as
// version 2.4.
#ifndef ZEMBRA_ID3V2TAG_H
#define ZEMBRA_ID3V2TAG_H

#include "id3v2frame.h"
#include "id3v2framefactory.h"
#include "tag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zlist.h"
#include "zmap.h"
#include "zpicture.h"
#include "zstring.h"

#include <functional>

namespace Zembra {

class File;

namespace ID3v2 {

class Header;
class ExtendedHeader;
class Footer;

// A list of borrowed frames, and the frames of a tag by identifier.
typedef List<Frame *> FrameList;
typedef Map<ByteVector, FrameList> FrameListMap;

class ZEMBRA_EXPORT Tag : public Zembra::Tag {
public:
  // An empty tag using the process-wide frame factory.
  Tag();
  // Reads the tag at tagOffset at once. The file and the factory are borrowed.
  Tag(File *file, long tagOffset, const FrameFactory *factory = FrameFactory::instance());
  ~Tag() override;

  String title() const override;
  String artist() const override;
  String album() const override;
  // The text of the first "COMM" frame without a description; of the first described one
  // only when there is no other (taggers keep their own data, such as iTunes' "iTunNORM", in
  // described ones).
  String comment() const override;
  // The first value of "TCON": a genre number, a "(n)", "(RX)" (Remix) or "(CR)" (Cover)
  // reference, or text; a text after references refines them and is the genre.
  String genre() const override;
  unsigned int year() const override;
  unsigned int track() const override;

  // The text setters replace every frame of their identifier with one frame.
  void setTitle(const String &s) override;
  void setArtist(const String &s) override;
  void setAlbum(const String &s) override;
  // Changes or adds the comment without a description; described ones stay as they are.
  void setComment(const String &s) override;
  void setGenre(const String &s) override;
  void setYear(unsigned int i) override;
  // Keeps the total of a track number written as "n/total".
  void setTrack(unsigned int i) override;

  // True when the tag holds no frame at all.
  bool isEmpty() const override;

  // Text, comment, lyrics, link frames, "TXXX" by description and the MusicBrainz "UFID" as
  // fields by common key ("TPE2" is ALBUMARTIST, "TRCK" TRACKNUMBER and TRACKTOTAL, "TIPL"
  // roles ENGINEER, PRODUCER, ..., "COMM" with a description COMMENT:DESCRIPTION).
  PropertyMap properties() const override;
  // Rewrites only the frames of this key; a key without a frame of its own goes into "TXXX".
  // Pictures and other frames that are not text are never touched.
  PropertyMap setProperty(const String &key, const StringList &values) override;

  // After reading, tagSize() is the size of the body and totalSize() the bytes the tag
  // occupies in the file.
  Header *header() const;
  ExtendedHeader *extendedHeader() const;
  // Always null: no footer is read or written.
  Footer *footer() const;

  // Every frame in tag order.
  const FrameList &frames() const;
  // The frames with this identifier in tag order (an empty list when there is none).
  const FrameList &frames(const ByteVector &frameID) const;
  const FrameListMap &framesById() const;

  // The tag takes ownership.
  void addFrame(Frame *frame);
  void removeFrame(Frame *frame, bool del = true);
  void removeFrames(const ByteVector &id);

  // The pictures of the "APIC" frames (and version 2.2 "PIC"), damaged ones left out.
  PictureList pictures() const;
  // Replaces the pictures with these, as "APIC" frames; a damaged frame, or one kept unread
  // (compressed, encrypted), stays as it is.
  void setPictures(const PictureList &pictures);

  // The whole tag as version 2.4, padded to the room of the old tag when the frames fit, else
  // with 1024 bytes of padding. A text frame that stands more than once is written as one
  // frame of all their values. The null vector when the tag is too large for an ID3v2 size
  // field; the header is then left unchanged.
  ByteVector render() const;
  // The whole tag as version `version` (4, or 3) with `padding` bytes of padding (-1: as
  // render() pads).
  ByteVector render(int version, long padding) const;

private:
  friend class TagPieces;
  Tag(const Tag &) = delete;
  Tag &operator=(const Tag &) = delete;

  // Where readFrames() finds the bytes and frames of a body: in memory, or in the file.
  class FrameSource;
  class BodySource;
  class FileSource;

  void read();
  // The frames of the body, after the header.
  void readBody();
  // Records the frame at `position` instead of making it, when its bytes are in hand.
  bool keep(FrameSource &source, unsigned long long position, unsigned int size,
            const unsigned char *head, unsigned int frameHeaderSize, unsigned int idSize);
  bool readFrameByFrame();
  Frame *frameInFile(FileSource &source, unsigned long long position, unsigned int version,
                     bool plainSizes, const ByteVector &head);
  void parse(const ByteVector &body);
  static bool sizesLead(FrameSource &source, unsigned long long position, unsigned long long length,
                        bool plainSizes);
  void readFrames(unsigned long long position, unsigned long long length, unsigned int version,
                  FrameSource &source);
  bool readFrameRun(unsigned long long position, unsigned long long length, unsigned int version,
                    bool plainSizes, FrameSource &source);
  void mergeDate(unsigned int version);
  void setTextFrame(const ByteVector &id, const String &value);
  // The encoding for a new frame holding these texts: the factory's, unless it cannot hold
  // them.
  String::Type textEncodingFor(const StringList &texts) const;
  Frame *genericComment() const;

  class TagPrivate;
  TagPrivate *d;
};

} // namespace ID3v2
} // namespace Zembra

#endif
