// APE::Tag: an APE (version 2) tag: the items read from a file at a footer offset, edited
// through the generic tag interface or item by item, and rendered with header and footer.
#ifndef ZEMBRA_APETAG_H
#define ZEMBRA_APETAG_H

#include "apefooter.h"
#include "apeitem.h"
#include "tag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zmap.h"
#include "zpicture.h"
#include "zstring.h"

#include <functional>

namespace Zembra {

class File;

namespace APE {

// Items by their upper-cased key.
typedef Map<const String, Item> ItemListMap;

class ZEMBRA_EXPORT Tag : public Zembra::Tag {
public:
  Tag();
  // Reads the tag whose footer starts at footerOffset. The file is borrowed.
  Tag(Zembra::File *file, long footerOffset);
  ~Tag() override;

  // "APETAGEX", the start of the footer the tag is found by.
  static ByteVector preamble();

  // The footer offset of an APE tag that ends at `end` (an ID3v1 tag's offset, or the file's
  // length), or that ends right before a Lyrics3v2 block ending there; -1 when there is none.
  static long findFooter(Zembra::File *file, long end);
  // As findFooter(file, end), and `lyricsStart` gets what the search found of a Lyrics3v2
  // block ending at `end`: its first byte, or -1 (also when a tag ends right at `end`, which
  // leaves no room for one), so that a caller need not search for it again.
  static long findFooter(Zembra::File *file, long end, long &lyricsStart);
  // Where a rendered APE tag goes among the tags that end at `end`: the `replaced` bytes at
  // `offset` (the tag of `sizeInFile` bytes at `location`, or nothing for a new tag, -1), and
  // the bytes that stay between it and `end`. A new tag goes ahead of a Lyrics3v2 block that
  // ends there, whose readers look for the block right before the ID3v1 tag.
  struct Place {
    long offset;   // where the tag goes
    long replaced; // the bytes it replaces there
    long tail;     // the bytes that stay between it and `end`
  };
  // The Place of a tag of `sizeInFile` bytes at `location` (-1 for a new tag) among the tags
  // that end at `end`.
  static Place place(Zembra::File *file, long location, long sizeInFile, long end);

  // After reading: the tag found; after render(): the tag just rendered.
  Footer *footer() const;
  const ItemListMap &items() const;

  // Removes the item of the key (in any letter case), if any.
  void removeItem(const String &key);
  // With replace false the value is added to an existing item's values.
  void putValue(const String &key, const String &value, bool replace = true);
  // Keeps an item already stored under the key.
  void insertItem(const String &key, const Item &item);

  // Header, items in key order, footer.
  ByteVector render() const;

  /*!
   * The pictures of the binary "Cover Art (...)" items (a file name, a zero byte, the image):
   * the type from the key ("Cover Art (Front)" is a front cover), the file name as the
   * description and the MIME type from the image's bytes; listed by type, as the items keep
   * no order. An item without the zero byte is
   * left out, with a diagnostic, and kept as it is.
   */
  PictureList pictures() const;
  /*!
   * Replaces the cover art items read with these. A tag holds one item per key, so one
   * picture per type: of several, the last stays.
   */
  void setPictures(const PictureList &pictures);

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

  // The text items, by common key ("Album Artist" reads as ALBUMARTIST, "Track" as
  // TRACKNUMBER and TRACKTOTAL, ...), others under their own upper-cased key; binary and
  // locator items are not fields.
  PropertyMap properties() const override;
  // A key that is reserved, too short or long, or has characters outside 0x20-0x7E is refused,
  // as is a key held by a binary or locator item.
  PropertyMap setProperty(const String &key, const StringList &values) override;

protected:
  // Reads the footer and the items from the file.
  void read();
  // Reads the items from the bytes of the item area.
  void parse(const ByteVector &data);

private:
  friend class TagPieces;
  void readItemByItem(long start, unsigned int size);
  // A template rather than a std::function: the call per item is inlined.
  template <typename SpanAt> void readItems(unsigned int size, const SpanAt &spanAt);

  class TagPrivate;
  TagPrivate *d;
};

} // namespace APE
} // namespace Zembra

#endif
