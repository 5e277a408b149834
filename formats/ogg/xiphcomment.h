// Ogg::XiphComment: the Vorbis comment (vendor string and KEY=value fields) of Vorbis and FLAC
// streams, parsed from and rendered to the comment block.
#ifndef ZEMBRA_XIPHCOMMENT_H
#define ZEMBRA_XIPHCOMMENT_H

#include "tag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zmap.h"
#include "zpicture.h"
#include "zstring.h"
#include "zstringlist.h"

#include <utility>
#include <vector>

namespace Zembra {

class File;

namespace Ogg {

// Values by upper-case key, in the order they were added.
typedef Map<String, StringList> FieldListMap;

class ZEMBRA_EXPORT XiphComment : public Tag {
public:
  XiphComment();
  // Parses the comment block (without any codec signature in front). Text without "=" has
  // neither key nor value and is left out.
  explicit XiphComment(const ByteVector &data);
  // Parses the comment block lying in these pieces (offset, length) of the file, in order; a
  // large value is read from the file only when it is asked for.
  XiphComment(Zembra::File *file, const std::vector<std::pair<long, unsigned int>> &pieces);
  ~XiphComment() override;

  String title() const override;
  String artist() const override;
  String album() const override;
  // The first DESCRIPTION when there is one, else the first COMMENT.
  String comment() const override;
  String genre() const override;
  unsigned int year() const override;
  unsigned int track() const override;

  // The text setters replace every value of their field; an empty text removes the field.
  void setTitle(const String &s) override;
  void setArtist(const String &s) override;
  void setAlbum(const String &s) override;
  // Replaces the field comment() reads (COMMENT when there is none). A value under the other
  // name that equals the old comment is a stale copy and goes too; any other stays.
  void setComment(const String &s) override;
  void setGenre(const String &s) override;
  // 0 removes the field.
  void setYear(unsigned int i) override;
  // 0 removes the field; a number written "n/total" keeps its "/total".
  void setTrack(unsigned int i) override;

  bool isEmpty() const override;

  // The fields as they are (pictures aside); a "n/total" TRACKNUMBER or DISCNUMBER without its
  // own total field reads as number and total.
  PropertyMap properties() const override;
  // Values as repeated fields under the upper-cased key. A key with '=' or bytes outside
  // 0x20-0x7D, and the picture keys, are refused.
  PropertyMap setProperty(const String &key, const StringList &values) override;

  // The number of values over all keys.
  unsigned int fieldCount() const;
  const FieldListMap &fieldsByKey() const;
  String vendorString() const;

  // The bytes that followed the last field in the block parsed (a Vorbis header's framing byte,
  // the data or padding an Opus comment header may carry), read only when asked for; empty for
  // a comment not parsed from a block, or for a block cut short of its fields.
  ByteVector trailingData() const;
  // Their number, without reading them.
  unsigned int trailingSize() const;

  // Adds a value under the upper-cased key; with replace set the key's values go first.
  void addField(const String &key, const String &value, bool replace = true);
  // With a null value removes every value of the key, else each value equal to it.
  void removeField(const String &key, const String &value = String::null);

  /*!
   * The pictures: each METADATA_BLOCK_PICTURE field (a FLAC PICTURE block in base64), then
   * the older COVERART fields (a base64 image, its type in COVERARTMIME) as front covers. A
   * field that does not decode is left out, with a diagnostic, and kept as it is.
   */
  PictureList pictures() const;
  /*!
   * Writes these as METADATA_BLOCK_PICTURE fields in place of the pictures read; COVERART is
   * never written (those read go, with their COVERARTMIME). Fields that did not decode stay.
   */
  void setPictures(const PictureList &pictures);

  // The comment block, fields sorted by key, with the framing byte when asked.
  ByteVector render(bool addFramingBit = true) const;

protected:
  // Reads the vendor string and the fields from a comment block.
  void parse(const ByteVector &data);

private:
  // Renders the block in pieces for the saves, values still in the file left there.
  friend class XiphCommentPieces;
  class XiphCommentPrivate;
  XiphCommentPrivate *d;
};

} // namespace Ogg
} // namespace Zembra

#endif
