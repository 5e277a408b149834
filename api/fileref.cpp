// FileRef: shared ownership of a file and the resolver list.
#include "fileref.h"

#include "filetypes.h"
#include "zlist.h"
#include "zrefcounter.h"

namespace Zembra {

namespace {
List<const FileRef::FileTypeResolver *> &resolvers() {
  static List<const FileRef::FileTypeResolver *> list;
  return list;
}
} // namespace

class FileRef::FileRefPrivate : public RefCounter {
public:
  explicit FileRefPrivate(File *f) : file(f) {}
  ~FileRefPrivate() { delete file; }
  File *file;
};

FileRef::FileTypeResolver::~FileTypeResolver() = default;

FileRef::FileRef() : d(new FileRefPrivate(nullptr)) {}

FileRef::FileRef(const char *fileName, bool readAudioProperties,
                 AudioProperties::ReadStyle style)
    : d(new FileRefPrivate(create(fileName, readAudioProperties, style))) {}

FileRef::FileRef(File *file) : d(new FileRefPrivate(file)) {}

FileRef::FileRef(const FileRef &ref) : d(ref.d) { d->ref(); }

FileRef::~FileRef() {
  if (d->deref())
    delete d;
}

FileRef &FileRef::operator=(const FileRef &ref) {
  if (d == ref.d)
    return *this;
  ref.d->ref();
  if (d->deref())
    delete d;
  d = ref.d;
  return *this;
}

Tag *FileRef::tag() const { return d->file ? d->file->tag() : nullptr; }

AudioProperties *FileRef::audioProperties() const {
  return d->file ? d->file->audioProperties() : nullptr;
}

bool FileRef::save() { return save(WriteOptions()); }

bool FileRef::save(const WriteOptions &options) {
  return d->file ? d->file->save(options) : false;
}

File::SaveError FileRef::saveError() const {
  return d->file ? d->file->saveError() : File::SaveError::InvalidFile;
}

File *FileRef::file() const { return d->file; }

bool FileRef::isNull() const { return !d->file || !d->file->isValid(); }

bool FileRef::operator==(const FileRef &ref) const { return d->file == ref.d->file; }
bool FileRef::operator!=(const FileRef &ref) const { return !operator==(ref); }

const FileRef::FileTypeResolver *
FileRef::addFileTypeResolver(const FileRef::FileTypeResolver *resolver) {
  if (resolver)
    resolvers().prepend(resolver);
  return resolver;
}

StringList FileRef::defaultFileExtensions() { return builtinFileExtensions(); }

File *FileRef::create(const char *fileName, bool readAudioProperties,
                      AudioProperties::ReadStyle style) {
  if (!fileName)
    return nullptr;
  File *file = nullptr;
  const List<const FileTypeResolver *> &list = resolvers();
  for (auto it = list.begin(); it != list.end() && !file; ++it)
    file = (*it)->createFile(fileName, readAudioProperties, style);
  // Only a built-in file is read through for the probe; a resolver's file is its own.
  File *builtin = nullptr;
  if (!file) file = builtin = createBuiltinFile(fileName, readAudioProperties, style);
  // A file that could not be opened at all has no content to look at either.
  if (file && (file->isValid() || !file->isOpen())) return file;
  // Names lie often enough (an Ogg FLAC file named .ogg, an MP3 named .mp2): what the file
  // holds decides when the name gave nothing that opens.
  if (File *byContent =
          createBuiltinFileByContent(fileName, readAudioProperties, style, builtin)) {
    delete file;
    return byContent;
  }
  return file;
}

} // namespace Zembra
