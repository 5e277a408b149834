// MP4::Tag: the iTunes-style item list (moov/udta/meta/ilst) of an MP4 file.
#ifndef ZEMBRA_MP4TAG_H
#define ZEMBRA_MP4TAG_H

#include "tag.h"
#include "zbytevector.h"
#include "zbytevectorlist.h"
#include "zexport.h"
#include "zstringlist.h"

#include <utility>
#include <vector>

namespace Zembra {

class DeferredBytes;
class File;

namespace MP4 {

/*!
 * The items of an ilst box, in file order. An item is named by its four-byte atom type
 * ("\xA9nam" for the title, "trkn", "covr", ...) or, for freeform "----" items, by its mean
 * and name ("com.apple.iTunes", "MusicBrainz Track Id"). Each holds one or more values, one
 * per data box. Items that are not changed, and items this class does not understand, are
 * rendered byte for byte as they were read. Large values read from a file (a cover, say) stay
 * there until asked for, and a save of other items copies them file to file.
 *
 * The generic fields: title "\xA9nam", artist "\xA9ART", album "\xA9alb", comment "\xA9cmt",
 * genre "\xA9gen" (or the legacy numeric "gnre", which a save turns into "\xA9gen"), year the
 * first four digits of "\xA9day", track the number of "trkn".
 */
class ZEMBRA_EXPORT Tag : public Zembra::Tag {
public:
  //! Well-known data types of a data box.
  enum DataType {
    TypeImplicit = 0,
    TypeUTF8 = 1,
    TypeUTF16 = 2,
    TypeGIF = 12,
    TypeJPEG = 13,
    TypePNG = 14,
    TypeSignedInt = 21,
    TypeBMP = 27
  };
  //! One data box: its type and its value bytes.
  struct Data {
    int type = TypeUTF8;
    ByteVector value;
  };

  Tag();
  //! Reads the children of an ilst box (its payload).
  explicit Tag(const ByteVector &ilstPayload);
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

  bool isEmpty() const override;

  /*!
   * The fields by key: the text atoms (TITLE \xA9nam, ARTIST \xA9ART, ALBUMARTIST aART, DATE
   * \xA9day, COMPOSER \xA9wrt, LYRICS \xA9lyr, GROUPING \xA9grp, COPYRIGHT cprt, ENCODEDBY
   * \xA9too, the sort atoms, WORK \xA9wrk, ...), TRACKNUMBER/TRACKTOTAL (trkn),
   * DISCNUMBER/DISCTOTAL (disk), BPM (tmpo), COMPILATION (cpil), and every freeform item of
   * "com.apple.iTunes" (the MusicBrainz and AcoustID names under their usual keys, any other
   * under its name in upper case).
   */
  PropertyMap properties() const override;
  //! Sets a key of properties(); any other key becomes a freeform item of that name.
  PropertyMap setProperty(const String &key, const StringList &values) override;

  //! Whether an item of that atom type (or, for "----", with that freeform name) is there.
  bool contains(const ByteVector &atom) const;
  //! The text values of a text item ("\xA9nam", "aART", "soar", ...); empty when absent.
  StringList text(const ByteVector &atom) const;
  //! Sets a text item to the values (UTF-8); an empty list removes it.
  void setText(const ByteVector &atom, const StringList &values);
  //! Removes every item of that atom type.
  void remove(const ByteVector &atom);

  //! The data boxes of the first item of that type, in order; empty when absent.
  std::vector<Data> data(const ByteVector &atom) const;
  //! Replaces the item by one with these data boxes; empty removes it.
  void setData(const ByteVector &atom, const std::vector<Data> &values);

  //! Number and total of "trkn" / "disk"; 0 when absent.
  unsigned int trackNumber() const { return pairValue("trkn", 0); }
  unsigned int trackTotal() const { return pairValue("trkn", 1); }
  unsigned int discNumber() const { return pairValue("disk", 0); }
  unsigned int discTotal() const { return pairValue("disk", 1); }
  //! Sets "trkn" (8 bytes) or "disk" (6 bytes); both 0 removes the item.
  void setTrack(unsigned int number, unsigned int total);
  void setDisc(unsigned int number, unsigned int total);

  //! An integer item ("tmpo", "cpil", "stik", ...), decoded by its length; 0 when absent.
  long long integer(const ByteVector &atom) const;
  //! Whether an integer item is there and holds a value.
  bool hasInteger(const ByteVector &atom) const;
  //! Sets an integer item (type 21) of `width` bytes.
  void setInteger(const ByteVector &atom, long long value, unsigned int width);

  //! The values of a freeform item, found by name without regard to letter case.
  StringList freeform(const String &name, const String &mean = "com.apple.iTunes") const;
  //! Sets a freeform item; an existing one keeps the letter case of its name. Empty removes.
  void setFreeform(const String &name, const StringList &values,
                   const String &mean = "com.apple.iTunes");
  //! The (mean, name) of every freeform item, in file order.
  std::vector<std::pair<String, String>> freeformNames() const;

  //! The raw ilst payload: the items, changed ones rendered anew, gnre turned into ©gen.
  ByteVector render() const;

private:
  Tag(const Tag &) = delete;
  Tag &operator=(const Tag &) = delete;

  friend class File;
  //! A data box's type and value, the value still in the file while a large one waits there.
  using DataValue = std::pair<int, DeferredBytes>;
  class ItemSource;
  struct Item;

  //! Reads the ilst payload of `length` bytes at `offset` of `file`, large values left there.
  void read(Zembra::File *file, long offset, unsigned int length);
  //! For read(): a list whose only large items are covers keeps its other items unparsed in
  //! hand, the covers walked now; false, with nothing read, for any other list.
  bool readAroundCovers(ItemSource &source, Zembra::File *file, long offset);
  //! After a save: the items as rendered become the items as read.
  void reread();
  //! What render() gives, in pieces, uncopied: a large value still in the file while it waits.
  void renderPieces(std::vector<DeferredBytes> &out) const;
  void renderItem(const Item &item, bool hasGenreText, std::vector<DeferredBytes> &out) const;
  //! data() and setData() with the values uncopied.
  void dataValues(const ByteVector &atom, std::vector<DataValue> &out) const;
  void setDataValues(const ByteVector &atom, const std::vector<DataValue> &values);
  void parse(ItemSource &source);
  unsigned int pairValue(const char *atom, int which) const;
  void setPair(const char *atom, unsigned int number, unsigned int total, unsigned int size);
  String firstText(const char *atom) const;
  //! What `use` gives for the type and value of the first data box of the first item of that
  //! four-byte type, or a value-initialised result when there is none. No list built, no value
  //! copied.
  template <typename Use>
  auto withFirstValue(const char *atom, const Use &use) const
      -> decltype(use(0, std::declval<const ByteVector &>()));
  //! The same, found in the bytes of an item list not yet parsed (an atom of neither names nor
  //! covers).
  bool firstUnparsedValue(const char *atom, int &type, ByteVector &value) const;
  //! The items, parsed first when the list still waits unparsed.
  std::vector<Item> &itemList() const;
  void setFirstText(const char *atom, const String &s);
  int indexOf(const ByteVector &atom) const;
  int indexOfFreeform(const String &name, const String &mean) const;
  void parse(const ByteVector &payload);

  class TagPrivate;
  TagPrivate *d;
};

} // namespace MP4
} // namespace Zembra

#endif
