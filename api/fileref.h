// FileRef: a shared handle that opens a file by name through the registered resolvers and the
// built-in file types.
//
// Threads: different files on different threads are safe; one file (and every FileRef sharing
// it) is used by one thread at a time unless the caller locks. Process-wide settings (file type
// resolvers, the frame factory's default encoding, the ID3v1 string handler, the C interface's
// settings) are set before threads start.
#ifndef ZEMBRA_FILEREF_H
#define ZEMBRA_FILEREF_H

#include "audioproperties.h"
#include "tag.h"
#include "zexport.h"
#include "zfile.h"
#include "zstringlist.h"
#include "zwriteoptions.h"

namespace Zembra {

class ZEMBRA_EXPORT FileRef {
public:
  // Opens the names a program wants to handle itself; registered with addFileTypeResolver().
  class ZEMBRA_EXPORT FileTypeResolver {
  public:
    // A new file for the name, owned by the caller, or null when the name is not handled.
    virtual File *createFile(const char *fileName, bool readAudioProperties = true,
                             AudioProperties::ReadStyle style = AudioProperties::Normal) const = 0;
    virtual ~FileTypeResolver();
  };

  // A reference that holds no file (isNull()).
  FileRef();
  // Opens the name as create() does; null when no type handles the name or the file is not valid.
  explicit FileRef(const char *fileName, bool readAudioProperties = true,
                   AudioProperties::ReadStyle style = AudioProperties::Normal);
  // Takes ownership of the file.
  explicit FileRef(File *file);
  // Shares the other reference's file.
  FileRef(const FileRef &ref);
  virtual ~FileRef();
  // Shares the other reference's file, letting go of its own.
  FileRef &operator=(const FileRef &ref);

  // Null and false when the reference holds no file.
  Tag *tag() const;
  AudioProperties *audioProperties() const;
  // Saves through the generic path: an existing ID3v1 tag is updated, none is made.
  bool save();
  // Saves with the given options (padding, ID3v2 version, ID3v1 handling, stripping).
  bool save(const WriteOptions &options);
  // Why the last save failed; InvalidFile when the reference holds no file.
  File::SaveError saveError() const;

  // The file, owned by the reference, or null; whether there is no valid file.
  File *file() const;
  bool isNull() const;

  // Whether the two share one file object.
  bool operator==(const FileRef &ref) const;
  bool operator!=(const FileRef &ref) const;

  // Resolvers are asked most recent first; the list never owns them. The list is process-wide
  // and unlocked: add resolvers before threads start opening files.
  static const FileTypeResolver *addFileTypeResolver(const FileTypeResolver *resolver);
  // The extensions the built-in types open: "ogg", "flac", "mp3", "mpc". They also open
  // ".mp2", ".mp1", ".mpga" (MPEG), ".mpp", ".mp+" (Musepack) by name, and any of their
  // formats by content.
  static StringList defaultFileExtensions();
  // A new file for the name, owned by the caller, or null. The resolvers are asked first, then
  // the built-in types by extension; when that gives no file or an invalid one, the format is
  // told by the file's first bytes (at most 64 KiB read), and a valid file of that format is
  // returned in its place. Otherwise the invalid file (or null) is returned.
  static File *create(const char *fileName, bool readAudioProperties = true,
                      AudioProperties::ReadStyle style = AudioProperties::Normal);

private:
  class FileRefPrivate;
  FileRefPrivate *d;
};

} // namespace Zembra

#endif
