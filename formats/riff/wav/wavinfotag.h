// RIFF::WAV::InfoTag: the text items of a WAV file's LIST chunk of type INFO ("INAM", "IART",
// ...), with the seven generic fields over the items that hold them.
#ifndef ZEMBRA_WAVINFOTAG_H
#define ZEMBRA_WAVINFOTAG_H

#include "tag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {
namespace RIFF {
namespace WAV {

/*!
 * The generic fields are "INAM" (title), "IART" (artist), "IPRD" (album), "ICMT" (comment),
 * "IGNR" (genre), "ICRD" (year: its first four characters) and "ITRK" (track; "IPRT", as ffmpeg
 * writes it, is read and kept when the file has it). Items are kept in file order with their
 * bytes as read, so that a save changes only the items that were set.
 *
 * Text is read as UTF-8 when it is valid UTF-8, else as Windows-1252; it is written as
 * Windows-1252 when every character has a byte there, else as UTF-8, ended by a NUL byte
 * counted in the item's size.
 */
class ZEMBRA_EXPORT InfoTag : public Zembra::Tag {
public:
  //! An empty tag.
  InfoTag();
  //! Reads the body of a LIST chunk: "INFO" followed by the items.
  explicit InfoTag(const ByteVector &listBody);
  ~InfoTag() override;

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

  //! True when the tag holds no item.
  bool isEmpty() const override;

  //! The text of the first item with this four-character identifier, or the null string.
  String item(const ByteVector &id) const;
  //! Sets the first item with this identifier (adding one at the end), removing the others;
  //! an empty text removes them all. Identifiers that are not four bytes are ignored.
  void setItem(const ByteVector &id, const String &text);
  //! Removes every item, those no field stands for too.
  void clear();

  //! The LIST body: "INFO" and the items, each padded to an even size; empty without items.
  ByteVector render() const;

private:
  InfoTag(const InfoTag &) = delete;
  InfoTag &operator=(const InfoTag &) = delete;

  class InfoTagPrivate;
  InfoTagPrivate *d;
};

} // namespace WAV
} // namespace RIFF
} // namespace Zembra

#endif
