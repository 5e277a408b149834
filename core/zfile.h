// File: the stream under every format file, with block searches and in-place insertion and
// removal of byte ranges.
//
// Threads: different files on different threads are safe. One file, with its tags and
// properties, is used by one thread at a time unless the caller locks around it.
#ifndef ZEMBRA_FILE_H
#define ZEMBRA_FILE_H

#include "zbytevector.h"
#include "zexport.h"
#include "zpropertymap.h"

#include <memory>

namespace Zembra {

class Tag;
class AudioProperties;
class DeferredBytes;
class DeferredList;

class ZEMBRA_EXPORT File {
public:
  enum Position { Beginning = 0, Current = 1, End = 2 };

  virtual ~File();

  virtual Tag *tag() const = 0;
  virtual AudioProperties *audioProperties() const = 0;
  virtual bool save() = 0;

  const char *name() const;

  //! The fields of tag() (see Tag::properties()); empty without a tag.
  PropertyMap properties() const;
  //! Tag::setProperties() on tag(); without a tag nothing is stored.
  PropertyMap setProperties(const PropertyMap &properties);
  StringList property(const String &key) const;
  //! Tag::setProperty() on tag(); returns what could not be stored.
  PropertyMap setProperty(const String &key, const StringList &values);
  void removeProperty(const String &key);

  // Reads up to `length` bytes at the current position; a null vector when there is no stream.
  ByteVector readBlock(unsigned long length);
  // Writes at the current position; false when nothing could be written or a write failed.
  bool writeBlock(const ByteVector &data);

  // Offset of the first occurrence at or after fromOffset, or -1. The search stops with -1 when
  // `before` (unless null) occurs ahead of the pattern.
  long find(const ByteVector &pattern, long fromOffset = 0,
            const ByteVector &before = ByteVector::null);
  // Offset of the last occurrence lying wholly before fromOffset (0: the end of the file), or
  // -1. The search stops with -1 when `before` (unless null) occurs after the pattern.
  long rfind(const ByteVector &pattern, long fromOffset = 0,
             const ByteVector &before = ByteVector::null);

  // Writes `data` in place of the `replace` bytes at `start`, moving the rest of the file.
  // When the file grows it is extended first, so a lack of room fails before any byte moves.
  bool insert(const ByteVector &data, unsigned long start = 0, unsigned long replace = 0);
  // Removes `length` bytes at `start`, moving the rest of the file down.
  bool removeBlock(unsigned long start = 0, unsigned long length = 0);

  bool readOnly() const;
  bool isOpen() const;
  bool isValid() const;

  void seek(long offset, Position p = Beginning);
  void clear();
  long tell() const;
  long length();

  static bool isReadable(const char *file);
  static bool isWritable(const char *name);
  // The block size of the searches.
  static unsigned int bufferSize();

protected:
  explicit File(const char *file);
  void setValid(bool valid);
  bool truncate(long length);

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  bool moveBytes(long from, long to, long count);
  bool mayWrite(const char *operation);

  // Stretches left unread by the parsers (see DeferredBytes), all read before a change.
  friend class DeferredBytes;
  // The list of this file's stretches still waiting, made on first use; null when the file is
  // not open.
  std::shared_ptr<DeferredList> deferredWaiting();
  void loadDeferred();
  // `length` bytes at `offset`, leaving the position alone; empty if the file was changed by
  // someone else since this object last saw it. Safe beside the owner's use of the file, so
  // that a copy of a deferred value may read on another thread.
  ByteVector readUnchanged(long offset, unsigned int length);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace Zembra

#endif
