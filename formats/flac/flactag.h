// FLAC::Tag: the combined view over a FLAC file's Xiph comment, ID3v2 and ID3v1 tags. Reads
// prefer the comment, then ID3v2, then ID3v1; writes go to all of them.
#ifndef ZEMBRA_FLACTAG_H
#define ZEMBRA_FLACTAG_H

#include "tag.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {

namespace Ogg {
class XiphComment;
}
namespace ID3v2 {
class Tag;
}
namespace ID3v1 {
class Tag;
}

namespace FLAC {

class File;

class ZEMBRA_EXPORT Tag : public Zembra::Tag {
public:
  // The tags are borrowed; any of them may be null.
  Tag(Ogg::XiphComment *xiphComment, ID3v2::Tag *id3v2Tag = nullptr,
      ID3v1::Tag *id3v1Tag = nullptr);
  ~Tag() override;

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
  void setYear(unsigned int i) override;
  void setTrack(unsigned int i) override;

  // Each key from the comment, then ID3v2, then ID3v1; written to each of them.
  PropertyMap properties() const override;
  PropertyMap setProperty(const String &key, const StringList &values) override;

private:
  friend class File;
  // After a save the file points the view at the tags the file now holds.
  void setTags(Ogg::XiphComment *xiphComment, ID3v2::Tag *id3v2Tag, ID3v1::Tag *id3v1Tag);
  // The file dropped its ID3v2 tag; the view stops reading and writing it.
  void dropID3v2Tag();

  class TagPrivate;
  TagPrivate *d;
};

} // namespace FLAC
} // namespace Zembra

#endif
