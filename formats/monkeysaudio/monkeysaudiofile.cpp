// MonkeysAudio::File: the stream between a leading ID3v2 tag and the end tags.
#include "monkeysaudiofile.h"

#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace MonkeysAudio {

// Opens a Monkey's Audio file by looking for a header at the start of the stream that the
// EndTagsFile base delimits, and saves by handing the writing of the tags back to that base. The
// constructor settles validity, and save() refuses a file that failed there. The private class
// owns the properties, which stay null when they were not asked for or no header was found.
class File::FilePrivate {
public:
  ~FilePrivate() { delete properties; }
  Properties *properties = nullptr;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : EndTagsFile(file), d(new FilePrivate) {
  if (!isValid()) return;
  const long start = streamStart();
  const long end = streamEnd();
  if (readProperties) d->properties = Properties::readIfHeader(this, start, end, propertiesStyle);
  // A null result from readIfHeader() already means no header, so isHeader() runs only when no
  // properties were wanted.
  if (readProperties ? !d->properties : !Properties::isHeader(this, start, end)) {
    ZEMBRA_DEBUG("MonkeysAudio::File::File() -- No Monkey's Audio header at the start of the "
                 "stream.");
    setValid(false);
    return;
  }
}

File::~File() {
  delete d;
}

Properties *File::audioProperties() const {
  return d->properties;
}

String File::formatName() const {
  return "Monkey's Audio";
}

bool File::save() {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("MonkeysAudio::File::save() -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }
  if (!isValid()) {
    ZEMBRA_DEBUG("MonkeysAudio::File::save() -- Not a Monkey's Audio file; nothing written.");
    return failSave(SaveError::InvalidFile);
  }
  return saveEndTags();
}

} // namespace MonkeysAudio
} // namespace Zembra
