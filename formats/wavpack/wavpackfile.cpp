// WavPack::File: the stream's place between a leading ID3v2 tag and the end tags, and saves of
// the end tags.
#include "wavpackfile.h"

#include "endtags.h"
#include "id3v2header.h"
#include "zdebug.h"
#include "zsplice.h"
#include "zstring.h"

namespace Zembra {
namespace WavPack {

class File::FilePrivate {
public:
  ~FilePrivate() { delete properties; }

  EndTags endTags;
  Properties *properties = nullptr;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : Zembra::File(file), d(new FilePrivate) {
  read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

Zembra::Tag *File::tag() const {
  return d->endTags.tag();
}

Properties *File::audioProperties() const {
  return d->properties;
}

ID3v1::Tag *File::id3v1Tag(bool create) {
  return d->endTags.id3v1Tag(create);
}

APE::Tag *File::apeTag(bool create) {
  return d->endTags.apeTag(create);
}

void File::removeTags(int tags) {
  d->endTags.remove(tags & ID3v1Tags, tags & APETags);
}

bool File::save() {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("WavPack::File::save() -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }
  if (!isValid()) {
    ZEMBRA_DEBUG("WavPack::File::save() -- Not a WavPack file; nothing written.");
    return failSave(SaveError::InvalidFile);
  }
  // As Musepack's: the end tags planned against the file as it is and applied at once.
  const long fileLength = length();
  Splice splice;
  d->endTags.plan(splice, fileLength);
  if (!applySplice(splice)) return false;
  d->endTags.saved(length());
  return true;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  d->endTags.read(this);
  if (!isValid()) return;

  long streamStart = 0;
  seek(0);
  const ByteVector start = readBlock(ID3v2::Header::size());
  if (start.startsWith("ID3")) streamStart = static_cast<long>(ID3v2::Header(start).totalSize());
  const long streamEnd = d->endTags.start(length());
  seek(streamStart);
  if (streamStart + 4 > streamEnd || readBlock(4) != "wvpk") {
    ZEMBRA_DEBUG("WavPack::File::read() -- No WavPack block at the start of the stream.");
    setValid(false);
    return;
  }
  if (readProperties) d->properties = new Properties(this, streamStart, streamEnd, propertiesStyle);
}

} // namespace WavPack
} // namespace Zembra
