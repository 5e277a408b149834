// WavPack::File: the stream between a leading ID3v2 tag and the end tags.
#include "wavpackfile.h"

#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace WavPack {

// Accepts a stream by its first four bytes, reads the audio values at most once, while opening,
// and leaves the writing of tags to EndTagsFile.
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
  seek(start);
  // The bounds test runs first, so bytes past the stream's end never count as a match: with start
  // 10 and end 12, 14 > 12 rejects the file unread.
  if (start + 4 > end || readBlock(4) != "wvpk") {
    ZEMBRA_DEBUG("WavPack::File::File() -- No WavPack block at the start of the stream.");
    setValid(false);
    return;
  }
  if (readProperties) d->properties = new Properties(this, start, end, propertiesStyle);
}

File::~File() {
  delete d;
}

// Null when the file failed the checks on opening or readProperties was false; the object is
// deleted with this File.
Properties *File::audioProperties() const {
  return d->properties;
}

String File::formatName() const {
  return "WavPack";
}

bool File::save() {
  beginSave();
  // Tested before validity, so a file that is both read-only and invalid reports ReadOnly.
  if (readOnly()) {
    ZEMBRA_DEBUG("WavPack::File::save() -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }
  if (!isValid()) {
    ZEMBRA_DEBUG("WavPack::File::save() -- Not a WavPack file; nothing written.");
    return failSave(SaveError::InvalidFile);
  }
  return saveEndTags();
}

} // namespace WavPack
} // namespace Zembra
