// CombinedTag: a view over two borrowed tags that reads the first unless its value is empty and
// writes both.
#ifndef ZEMBRA_COMBINEDTAG_H
#define ZEMBRA_COMBINEDTAG_H

#include "tag.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {

class ZEMBRA_EXPORT CombinedTag : public Tag {
public:
  // Either tag may be null; neither is owned.
  CombinedTag(Tag *first, Tag *second);
  /*!
   * As above; with `passEmptyFirst` the first tag is asked for a value only while its isEmpty()
   * is false. For a first tag that is often empty and tells so at once, as an ID3v2 tag does:
   * the values are the same, with no search of an empty tag for each of them.
   */
  CombinedTag(Tag *first, Tag *second, bool passEmptyFirst);
  ~CombinedTag() override;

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

  // Each key from the first tag, else the second; written to both.
  PropertyMap properties() const override;
  PropertyMap setProperty(const String &key, const StringList &values) override;

private:
  class CombinedTagPrivate;
  CombinedTagPrivate *d;
};

} // namespace Zembra

#endif
