// Tag: the seven generic fields that every tag format offers.
#ifndef ZEMBRA_TAG_H
#define ZEMBRA_TAG_H

#include "zexport.h"
#include "zstring.h"

namespace Zembra {

class ZEMBRA_EXPORT Tag {
public:
  virtual ~Tag();

  // The seven fields: text, empty when absent, and numbers, 0 when absent.
  virtual String title() const = 0;
  virtual String artist() const = 0;
  virtual String album() const = 0;
  virtual String comment() const = 0;
  virtual String genre() const = 0;
  virtual unsigned int year() const = 0;
  virtual unsigned int track() const = 0;

  // An empty string or 0 clears a field.
  virtual void setTitle(const String &s) = 0;
  virtual void setArtist(const String &s) = 0;
  virtual void setAlbum(const String &s) = 0;
  virtual void setComment(const String &s) = 0;
  virtual void setGenre(const String &s) = 0;
  virtual void setYear(unsigned int i) = 0;
  virtual void setTrack(unsigned int i) = 0;

  // Whether all seven fields are empty or 0.
  virtual bool isEmpty() const;

  // Copies the seven fields; without overwrite only into the target's empty fields.
  static void copyFields(const Tag *source, Tag *target, bool overwrite = true);

protected:
  // For the format classes.
  Tag();

  // The text of track number `track` for a field that held `old`: a total written "n/total"
  // stays ("3/12" and 4 give "4/12"), as taggers and players expect of every format.
  static String trackText(unsigned int track, const String &old);

private:
  Tag(const Tag &) = delete;
  Tag &operator=(const Tag &) = delete;
};

} // namespace Zembra

#endif
