// MPEG::MPEGTag: the combined view of an MPEG file's tags: reads ID3v2, then APE, then ID3v1, and
// writes both ID3 tags (making them when missing) and the APE tag when there is one.
#ifndef ZEMBRA_MPEGTAG_H
#define ZEMBRA_MPEGTAG_H

#include "tag.h"
#include "zexport.h"

namespace Zembra {
namespace MPEG {

class File;

class ZEMBRA_EXPORT MPEGTag : public Zembra::Tag {
public:
  // The file is borrowed; it owns this view.
  explicit MPEGTag(File *file);
  ~MPEGTag() override;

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

  // Each key from ID3v2, then APE, then ID3v1; written to ID3v2 and ID3v1 (made when missing)
  // and to an APE tag that is there.
  PropertyMap properties() const override;
  PropertyMap setProperty(const String &key, const StringList &values) override;

private:
  MPEGTag(const MPEGTag &) = delete;
  MPEGTag &operator=(const MPEGTag &) = delete;

  class MPEGTagPrivate;
  MPEGTagPrivate *d;
};

} // namespace MPEG
} // namespace Zembra

#endif
