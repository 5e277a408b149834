// Tag: the seven generic fields that every tag format offers.
#ifndef ZEMBRA_TAG_H
#define ZEMBRA_TAG_H

#include "zexport.h"
#include "zpropertymap.h"
#include "zstring.h"
#include "zstringlist.h"

#include <initializer_list>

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

  /*!
   * Every text field of the tag by key (see PropertyMap for the names). Pictures and other
   * binary data are not fields. The default covers the seven generic fields.
   */
  virtual PropertyMap properties() const;
  /*!
   * Makes the fields those of the map: keys the tag holds and the map lacks are removed, the
   * others set as by setProperty(). Returns what the tag could not store.
   */
  virtual PropertyMap setProperties(const PropertyMap &properties);
  //! The values of one key, empty when the tag has none.
  virtual StringList property(const String &key) const;
  /*!
   * Sets the key's values, leaving every other field as it was; no values remove the key.
   * Returns what the tag could not store: a key it has no place for, one that is not valid
   * in its format (refused, with a diagnostic), or values beyond what it holds.
   */
  virtual PropertyMap setProperty(const String &key, const StringList &values);
  //! setProperty() with no values.
  virtual void removeProperty(const String &key);

  // Copies the seven fields; without overwrite only into the target's empty fields.
  static void copyFields(const Tag *source, Tag *target, bool overwrite = true);

protected:
  // For the format classes.
  Tag();

  // The text of track number `track` for a field that held `old`: a total written "n/total"
  // stays ("3/12" and 4 give "4/12"), as taggers and players expect of every format.
  static String trackText(unsigned int track, const String &old);

  // For views over several tags: each key with the values of the first tag (in this order)
  // that holds it; null tags are skipped.
  static PropertyMap combinedProperties(std::initializer_list<const Tag *> tags);
  // For views over several tags: sets the key in every tag given; returns what none of them
  // could store whole (as the first that failed reported it).
  static PropertyMap setCombinedProperty(std::initializer_list<Tag *> tags, const String &key,
                                         const StringList &values);

private:
  Tag(const Tag &) = delete;
  Tag &operator=(const Tag &) = delete;
};

} // namespace Zembra

#endif
