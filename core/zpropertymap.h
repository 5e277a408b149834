// PropertyMap: a tag's fields as values by upper-case key, the one view shared by every tag
// format.
#ifndef ZEMBRA_PROPERTYMAP_H
#define ZEMBRA_PROPERTYMAP_H

#include "zexport.h"
#include "zmap.h"
#include "zstring.h"
#include "zstringlist.h"

namespace Zembra {

/*!
 * Fields by key, keys in order. Keys are upper-cased as they come in ("Title" and "TITLE" are
 * one key); the common names are those of Vorbis comments (TITLE, ARTIST, ALBUMARTIST,
 * TRACKNUMBER, TRACKTOTAL, DATE, MUSICBRAINZ_TRACKID, ...). A key with no values is not kept.
 */
class ZEMBRA_EXPORT PropertyMap : public Map<String, StringList> {
public:
  PropertyMap();
  PropertyMap(const PropertyMap &other);
  PropertyMap &operator=(const PropertyMap &other);
  ~PropertyMap() override;

  //! Adds the values after those the key already has.
  PropertyMap &insert(const String &key, const StringList &values);
  //! The key's values become these (none: the key goes).
  PropertyMap &replace(const String &key, const StringList &values);
  void erase(const String &key);
  //! Adds every key and value of `other`.
  PropertyMap &merge(const PropertyMap &other);

  bool contains(const String &key) const;
  //! The key's values, empty when it has none.
  StringList value(const String &key) const;

  bool operator==(const PropertyMap &other) const;
  bool operator!=(const PropertyMap &other) const;

  //! "KEY=value" lines, one per value.
  String toString() const;
};

} // namespace Zembra

#endif
