// ID3v1::Tag: the 128-byte tag at the end of a file, and the replaceable codec of its text.
#ifndef ZEMBRA_ID3V1TAG_H
#define ZEMBRA_ID3V1TAG_H

#include "tag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {

class File;

namespace ID3v1 {

// Turns the raw bytes of the text fields into strings and back. The default reads and writes
// Latin-1; install another with Tag::setStringHandler for tags written in other code pages.
class ZEMBRA_EXPORT StringHandler {
public:
  StringHandler();
  virtual ~StringHandler();

  // Reads up to the first zero byte.
  virtual String parse(const ByteVector &data) const;
  // Latin-1, with "?" for each character that Latin-1 lacks.
  virtual ByteVector render(const String &s) const;
};

class ZEMBRA_EXPORT Tag : public Zembra::Tag {
public:
  // An empty tag, for a file that has none yet.
  Tag();
  // Reads the block at tagOffset at once; the file is borrowed and must outlive the tag.
  Tag(File *file, long tagOffset);
  ~Tag() override;

  // Always 128 bytes, in the ID3v1.1 layout.
  ByteVector render() const;

  // "TAG"
  static ByteVector tagIdentifier();
  // The offset of the ID3v1 tag at the end of the file, or -1. A file that ends with an APE
  // footer has none, whatever its last 128 bytes begin with (audio, or the "APETAGEX" of an APE
  // tag of 131 bytes). The file's position is left where it was.
  static long find(File *file);

  // The library takes ownership and deletes the handler installed before. Null puts the
  // default handler back. Process-wide and unlocked: install it before threads start.
  static void setStringHandler(const StringHandler *handler);

  String title() const override;
  String artist() const override;
  String album() const override;
  String comment() const override;
  String genre() const override;
  unsigned int year() const override;
  unsigned int track() const override;

  void setTitle(const String &s) override;
  void setArtist(const String &s) override;
  void setAlbum(const String &s) override;
  void setComment(const String &s) override;
  void setGenre(const String &s) override;
  // Year 0 is no year: written as zero bytes.
  void setYear(unsigned int i) override;
  void setTrack(unsigned int i) override;

private:
  Tag(const Tag &) = delete;
  Tag &operator=(const Tag &) = delete;

  void read();
  void parse(const ByteVector &data);

  class TagPrivate;
  TagPrivate *d;
};

} // namespace ID3v1
} // namespace Zembra

#endif
