// File: the stream under every format file, with block searches and in-place insertion and
// removal of byte ranges.
//
// Threads: different files on different threads are safe. One file, with its tags and
// properties, is used by one thread at a time unless the caller locks around it.
#ifndef ZEMBRA_FILE_H
#define ZEMBRA_FILE_H

#include "zbytevector.h"
#include "zexport.h"
#include "zpicture.h"
#include "zstringlist.h"
#include "zpropertymap.h"

#include <memory>

namespace Zembra {

class Tag;
class AudioProperties;
class DeferredBytes;
class DeferredList;
class Splice;
struct WriteOptions;

class ZEMBRA_EXPORT File {
public:
  // Where a seek offset counts from: the start, the current position or the end.
  enum Position { Beginning = 0, Current = 1, End = 2 };

  virtual ~File();

  // The file's tag, owned by the file; null when it has none.
  virtual Tag *tag() const = 0;
  // The audio properties, owned by the file; null when they were not read or the stream is not
  // valid.
  virtual AudioProperties *audioProperties() const = 0;
  /*!
   * Writes the tags into the file; false when nothing could be written (saveError() says why).
   * A save killed or crashed at any moment leaves the file with its old tags or its new ones
   * and its audio as it was: a change that fits is written in place in an order that is valid
   * at every step (see README "Saving"), any other is written beside the file and renamed over
   * it, and where neither can be done safely the save fails with `NotSafe`.
   */
  virtual bool save() = 0;

  //! Why the last save (or strip) of this file failed; `None` after one that succeeded.
  enum class SaveError {
    None = 0,
    ReadOnly,               //!< the file cannot be written
    ChangedByAnotherWriter, //!< the file is no longer the one that was read
    NoRoom,                 //!< the disk is full or the file size limit was reached
    IOError,                //!< reading or writing failed
    TooLarge,               //!< a tag is too large for its format
    InvalidFile,            //!< the file could not be read, or is no longer laid out as read
    NotSafe                 //!< the audio must move and the file cannot be replaced safely
  };

  /*!
   * Saves with the given options (padding, ID3v2 version, ID3v1 handling, stripping). Formats
   * take what applies to them; this default ignores the options and calls save().
   */
  virtual bool save(const WriteOptions &options);

  /*!
   * The pictures (cover art) of the file's tags, in the order they are stored. Their image
   * bytes are read only when asked for. Picture data the file holds damaged is no picture and
   * is kept as it is. This default has none.
   */
  virtual PictureList pictures() const;
  /*!
   * Makes `pictures` the file's pictures, written by the next save(); fields are left alone.
   * False, with nothing changed, when the format cannot hold them (saveError() then says
   * why) or holds no pictures at all.
   */
  virtual bool setPictures(const PictureList &pictures);
  //! Adds a picture after the others (see setPictures()).
  bool addPicture(const Picture &picture);
  //! Removes every picture, or with a type (0 to 20) those of that type (see setPictures()).
  bool removePictures(int type = -1);

  //! Why the last save failed.
  SaveError saveError() const;
  //! A short English phrase for an error ("changed by another writer", ...).
  static const char *saveErrorText(SaveError error);

  //! The format of the file: "MPEG", "Ogg Vorbis", "FLAC", "Ogg FLAC", "Musepack"; empty here.
  virtual String formatName() const;
  /*!
   * The kinds of tag the file holds as it is stored now, in the order they lie in the file:
   * "ID3v2.4" (or "ID3v2.3", "ID3v2.2"), "APE", "ID3v1", "Xiph". Empty here. Reads the file.
   */
  virtual StringList tagKinds();

  // The file name given when the file was opened.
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

  // Whether the file can only be read; whether a stream is open; whether it is open and was parsed
  // as its format.
  bool readOnly() const;
  bool isOpen() const;
  bool isValid() const;

  // Moves the position by `offset` from the start, the current position or the end.
  void seek(long offset, Position p = Beginning);
  // Clears the stream's end-of-file and error state.
  void clear();
  // The current position.
  long tell() const;
  // The size of the file in bytes; 0 without a stream.
  long length();

  // Whether the name can be opened for reading, or for writing.
  static bool isReadable(const char *file);
  static bool isWritable(const char *name);
  // The block size of the searches.
  static unsigned int bufferSize();

protected:
  // Opens the named file: for reading, and for writing when first written.
  explicit File(const char *file);
  // For the format parsers: marks the file as parsed, or not.
  void setValid(bool valid);
  // Cuts the file to `length` bytes; false when that failed.
  bool truncate(long length);

  /*!
   * Applies the whole of a save at once, under an exclusive lock of the file, after checking
   * that the file is still the one that was read. Edits that keep their size, bytes appended at
   * the end and the end cut off are written in place, the appended bytes first (a lack of room
   * then changes nothing), then the rest by phase (see Splice::Phase), each narrowed to the bytes
   * that change: staged edits, a flush when a commit follows them, the cut, live edits from the
   * last in the file to the first, the commit, the tidying. A live edit or a commit that is not
   * one write within one page of the file could be torn by a kill, so such a save is not made in
   * place. Otherwise the new file is written beside the old one under a temporary name,
   * flushed, given the old one's mode, owner and extended attributes, and renamed over it, so
   * that the old file stays whole until the new one is; a name that is a symbolic link has its
   * target replaced. A file with other hard links, in a folder that cannot be written, or whose
   * owner or group the new file could not be given, is not replaced (that would part it from its
   * other names, is impossible, or would change its owner): the save fails with NotSafe and the
   * file is left as it was. Sets saveError().
   *
   * New bytes may be pieces (see Splice::Data): stretches of the old file are copied file to
   * file through a bounded buffer beside the file; in place, a stretch that lands where it is is
   * neither read nor written, nor are leading and trailing bytes the file already holds. Values
   * still waiting in the file (DeferredBytes) are read first only when the save overwrites them;
   * the others follow the save to where their bytes land.
   */
  bool applySplice(const Splice &splice);
  //! Records why a save failed and returns false.
  bool failSave(SaveError error);
  //! Clears the recorded error (at the start of a save).
  void beginSave();
  // Up to `length` bytes at `offset`, read straight from the file past the read windows, the
  // position left alone: for a walk that looks at a few bytes here and there across the file.
  ByteVector readDirect(long offset, unsigned int length);
  // The same into `buffer`, which holds `length` bytes: how many were read.
  unsigned int readDirect(long offset, char *buffer, unsigned int length);

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  bool moveBytes(long from, long to, long count);
  bool mayWrite(const char *operation);

  // Stretches left unread by the parsers (see DeferredBytes), read before a change unless a
  // splice keeps them.
  friend class DeferredBytes;
  // The type probes hand an open file on to the File made for it.
  friend class FileHandOff;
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
