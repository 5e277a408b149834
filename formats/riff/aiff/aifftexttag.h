// RIFF::AIFF::TextTag: the text chunks of an AIFF file ("NAME", "AUTH", "ANNO", "(c) ") as a
// tag: title, artist and comment.
#ifndef ZEMBRA_AIFFTEXTTAG_H
#define ZEMBRA_AIFFTEXTTAG_H

#include "tag.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {
namespace RIFF {
namespace AIFF {

/*!
 * The values of the first "NAME" (title), "AUTH" (artist) and "ANNO" (comment) chunks, and the
 * "(c) " copyright. The other generic fields have no chunk: they read empty and setting them
 * does nothing. The file rewrites a chunk whose value was set, or removes it when the value was
 * cleared; it adds none (the ID3v2 chunk holds the tag).
 */
class ZEMBRA_EXPORT TextTag : public Zembra::Tag {
public:
  TextTag();
  ~TextTag() override;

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

  //! The copyright chunk's text.
  String copyright() const;

  //! The text of the chunk with this identifier ("NAME", "AUTH", "ANNO", "(c) ").
  String text(const ByteVector &id) const;
  //! Sets that text; `changed` marks it for the next save.
  void setText(const ByteVector &id, const String &text, bool changed = true);
  //! Whether the text was set since it was read or last saved.
  bool isChanged(const ByteVector &id) const;
  void clearChanged();
  //! Empties every text, the copyright too, for the next save to remove their chunks.
  void clear();

private:
  TextTag(const TextTag &) = delete;
  TextTag &operator=(const TextTag &) = delete;

  class TextTagPrivate;
  TextTagPrivate *d;
};

} // namespace AIFF
} // namespace RIFF
} // namespace Zembra

#endif
