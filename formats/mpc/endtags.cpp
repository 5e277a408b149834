// EndTags: finding, combining, saving and stripping the APE and ID3v1 tags at a file's end.
#include "endtags.h"

#include "apefooter.h"
#include "apetag.h"
#include "combinedtag.h"
#include "id3v1tag.h"
#include "zfile.h"
#include "apetagpieces.h"
#include "zsplice.h"

#include <cstring>

namespace Zembra {

namespace {
bool startsWith(const ByteVector &data, const char *bytes, unsigned int n) {
  return data.size() >= n && std::memcmp(data.data(), bytes, n) == 0;
}
const char *const apePreamble = "APETAGEX";
} // namespace

class EndTags::EndTagsPrivate {
public:
  ~EndTagsPrivate() {
    if (activeIsCombined) delete activeTag;
    delete id3v1Tag;
    delete apeTag;
  }

  APE::Tag *apeTag = nullptr;
  long apeLocation = -1;
  unsigned int apeSizeInFile = 0;
  ID3v1::Tag *id3v1Tag = nullptr;
  long id3v1Location = -1;
  // A Lyrics3v2 block ahead of the ID3v1 tag (or the end) where no APE tag is: no audio either.
  long lyricsLocation = -1;
  Tag *activeTag = nullptr;
  bool activeIsCombined = false;
  bool hasAPE = false;
  bool hasID3v1 = false;
  unsigned int renderedAPESize = 0;
  long apeTail = 0;
  // The APE tag was made only to be the view when no tag was left (not asked for).
  bool apeStandIn = false;
  bool writeEmptyStandIn = true;
  bool apeWritten = false;
};

EndTags::EndTags() : d(new EndTagsPrivate) {}

EndTags::~EndTags() {
  delete d;
}

Tag *EndTags::tag() const {
  return d->activeTag;
}

void EndTags::setActive(Tag *tag, bool combined) {
  if (d->activeIsCombined) delete d->activeTag;
  d->activeTag = tag;
  d->activeIsCombined = combined;
}

void EndTags::combine() {
  if (d->apeTag && d->id3v1Tag)
    setActive(new CombinedTag(d->apeTag, d->id3v1Tag), true);
  else if (d->apeTag)
    setActive(d->apeTag, false);
  else if (d->id3v1Tag)
    setActive(d->id3v1Tag, false);
  else {
    d->apeTag = new APE::Tag();
    d->apeStandIn = true;
    setActive(d->apeTag, false);
  }
}

ID3v1::Tag *EndTags::id3v1Tag(bool create) {
  if (!d->id3v1Tag && create) {
    d->id3v1Tag = new ID3v1::Tag();
    combine();
  }
  return d->id3v1Tag;
}

APE::Tag *EndTags::apeTag(bool create) {
  if (create) d->apeStandIn = false;
  if (!d->apeTag && create) {
    d->apeTag = new APE::Tag();
    combine();
  }
  return d->apeTag;
}

void EndTags::remove(bool id3v1, bool ape) {
  if (id3v1) {
    delete d->id3v1Tag;
    d->id3v1Tag = nullptr;
  }
  if (ape) {
    // The view may be the combined one over the tag about to go.
    setActive(nullptr, false);
    delete d->apeTag;
    d->apeTag = nullptr;
  }
  if (id3v1 && !d->apeTag) {
    d->apeTag = new APE::Tag();
    d->apeStandIn = true;
  }
  if (id3v1 || ape) combine();
}

void EndTags::setWriteEmptyStandIn(bool write) {
  d->writeEmptyStandIn = write;
}

long EndTags::start(long fileLength) const {
  if (d->hasAPE) return d->apeLocation;
  if (d->lyricsLocation >= 0) return d->lyricsLocation;
  if (d->hasID3v1) return d->id3v1Location;
  return fileLength;
}

long EndTags::sizeInFile() const {
  return static_cast<long>(d->apeSizeInFile) + (d->hasID3v1 ? 128 : 0);
}

bool EndTags::hasAPE() const {
  return d->hasAPE;
}

bool EndTags::hasID3v1() const {
  return d->hasID3v1;
}

long EndTags::apeSizeInFile() const {
  return static_cast<long>(d->apeSizeInFile);
}

void EndTags::read(File *file) {
  const long fileLength = file->isValid() ? file->length() : 0;

  if (file->isValid() && fileLength >= 128) {
    const long offset = ID3v1::Tag::find(file);
    if (offset >= 0) {
      d->id3v1Location = offset;
      d->id3v1Tag = new ID3v1::Tag(file, offset);
      d->hasID3v1 = true;
    }
  }

  // Ahead of the ID3v1 tag, or of a Lyrics3v2 block before it.
  long lyricsStart = -1;
  const long footerOffset =
      APE::Tag::findFooter(file, d->hasID3v1 ? d->id3v1Location : fileLength, lyricsStart);
  if (footerOffset < 0) d->lyricsLocation = lyricsStart;
  if (footerOffset >= 0) {
    d->apeTag = new APE::Tag(file, footerOffset);
    const APE::Footer *footer = d->apeTag->footer();
    d->apeSizeInFile = footer->totalTagSize();
    const long footerEnd = footerOffset + 32;
    // A header flag is trusted only when the header is really there: else the 32 bytes
    // before the items (audio) would be replaced with the tag.
    if (footer->hasHeader() && d->apeSizeInFile >= 32 &&
        static_cast<long>(d->apeSizeInFile) <= footerEnd) {
      file->seek(footerEnd - static_cast<long>(d->apeSizeInFile));
      if (!startsWith(file->readBlock(8), apePreamble, 8)) d->apeSizeInFile = footer->tagSize();
    }
    if (d->apeSizeInFile < 32 || static_cast<long>(d->apeSizeInFile) > footerEnd) {
      // A damaged size: only the footer itself is known to belong to the tag, and only it
      // may be replaced or removed.
      d->apeSizeInFile = 32;
    }
    d->apeLocation = footerEnd - static_cast<long>(d->apeSizeInFile);
    d->hasAPE = true;
  }

  combine();
}

void EndTags::plan(File *file, Splice &splice, long fileLength) {
  d->renderedAPESize = 0;
  d->apeTail = 0;
  d->apeWritten =
      d->apeTag && !(d->apeStandIn && !d->writeEmptyStandIn && d->apeTag->items().isEmpty());
  if (d->apeWritten) {
    const Splice::Data data = APE::TagPieces::render(*d->apeTag, true);
    d->renderedAPESize = static_cast<unsigned int>(data.size());
    // Ahead of the ID3v1 tag (or the end), and ahead of a Lyrics3v2 block there; what lies
    // between it and the ID3v1 tag stays as it is.
    const APE::Tag::Place place =
        APE::Tag::place(file, d->hasAPE ? d->apeLocation : -1, d->apeSizeInFile,
                        d->hasID3v1 ? d->id3v1Location : fileLength);
    splice.replace(place.offset, place.replaced, data);
    d->apeTail = place.tail;
  } else if (d->hasAPE) {
    splice.remove(d->apeLocation, d->apeSizeInFile);
  }

  if (d->id3v1Tag)
    splice.replace(d->hasID3v1 ? d->id3v1Location : fileLength, d->hasID3v1 ? 128 : 0,
                   d->id3v1Tag->render());
  else if (d->hasID3v1)
    splice.remove(d->id3v1Location, 128);
}

void EndTags::saved(long fileLength) {
  // The new layout: the APE tag just before the ID3v1 tag at the end, or before the block that
  // stood there.
  d->hasID3v1 = d->id3v1Tag != nullptr;
  d->id3v1Location = d->hasID3v1 ? fileLength - 128 : -1;
  d->hasAPE = d->apeWritten;
  d->apeSizeInFile = d->hasAPE ? d->renderedAPESize : 0;
  d->apeLocation = d->hasAPE ? fileLength - (d->hasID3v1 ? 128 : 0) - d->apeTail -
                                   static_cast<long>(d->renderedAPESize)
                             : -1;
}

} // namespace Zembra
