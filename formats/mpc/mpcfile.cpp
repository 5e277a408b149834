// MPC::File: finding, combining, saving and stripping the tags of a Musepack file.
#include "mpcfile.h"

#include "apefooter.h"
#include "apetag.h"
#include "combinedtag.h"
#include "id3v1tag.h"
#include "id3v2header.h"
#include "mpcpacketheader.h"
#include "zdebug.h"
#include "zsplice.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace MPC {

namespace {
// The APE preamble and the ID3v2 identifier, compared in place.
bool startsWith(const ByteVector &data, const char *bytes, unsigned int n) {
  return data.size() >= n && std::memcmp(data.data(), bytes, n) == 0;
}
const char *const apePreamble = "APETAGEX";
} // namespace

class File::FilePrivate {
public:
  ~FilePrivate() {
    if (activeIsCombined) delete activeTag;
    delete id3v1Tag;
    delete apeTag;
    delete id3v2Header;
    delete properties;
  }

  APE::Tag *apeTag = nullptr;
  long apeLocation = -1;
  unsigned int apeSizeInFile = 0;
  ID3v1::Tag *id3v1Tag = nullptr;
  long id3v1Location = -1;
  ID3v2::Header *id3v2Header = nullptr;
  long id3v2Location = -1;
  unsigned int id3v2SizeInFile = 0;
  Zembra::Tag *activeTag = nullptr;
  bool activeIsCombined = false;
  Properties *properties = nullptr;
  bool hasAPE = false;
  bool hasID3v1 = false;
  bool hasID3v2 = false;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : Zembra::File(file), d(new FilePrivate) {
  read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

Zembra::Tag *File::tag() const {
  return d->activeTag;
}

Properties *File::audioProperties() const {
  return d->properties;
}

void File::setActiveTag(Zembra::Tag *tag, bool combined) {
  if (d->activeIsCombined) delete d->activeTag;
  d->activeTag = tag;
  d->activeIsCombined = combined;
}

ID3v1::Tag *File::id3v1Tag(bool create) {
  if (!d->id3v1Tag && create) {
    d->id3v1Tag = new ID3v1::Tag();
    if (d->apeTag)
      setActiveTag(new CombinedTag(d->apeTag, d->id3v1Tag), true);
    else
      setActiveTag(d->id3v1Tag, false);
  }
  return d->id3v1Tag;
}

APE::Tag *File::apeTag(bool create) {
  if (!d->apeTag && create) {
    d->apeTag = new APE::Tag();
    if (d->id3v1Tag)
      setActiveTag(new CombinedTag(d->apeTag, d->id3v1Tag), true);
    else
      setActiveTag(d->apeTag, false);
  }
  return d->apeTag;
}

void File::removeTags(int tags) {
  if (tags & ID3v1Tags) {
    delete d->id3v1Tag;
    d->id3v1Tag = nullptr;
    if (!d->apeTag) d->apeTag = new APE::Tag();
    setActiveTag(d->apeTag, false);
  }
  if (tags & ID3v2Tags) {
    delete d->id3v2Header;
    d->id3v2Header = nullptr;
  }
  if (tags & APETags) {
    delete d->apeTag;
    d->apeTag = nullptr;
    if (d->id3v1Tag) {
      setActiveTag(d->id3v1Tag, false);
    } else {
      d->apeTag = new APE::Tag();
      setActiveTag(d->apeTag, false);
    }
  }
}

bool File::save() {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("MPC::File::save() -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }

  // Everything is planned against the file as read and applied at once.
  const long fileLength = length();
  Splice splice;
  const bool removeID3v2 = d->hasID3v2 && !d->id3v2Header;
  if (removeID3v2) {
    // A damaged size must not take the stream or the end tags with it.
    const long endTags = d->hasAPE ? d->apeLocation : d->hasID3v1 ? d->id3v1Location : fileLength;
    if (d->id3v2Location + static_cast<long>(d->id3v2SizeInFile) > endTags) {
      ZEMBRA_DEBUG("MPC::File::save() -- The ID3v2 tag reaches past the stream; not removed.");
      return failSave(SaveError::InvalidFile);
    }
    splice.remove(d->id3v2Location, d->id3v2SizeInFile);
  }

  ByteVector apeData;
  long apeTail = 0;
  if (d->apeTag) {
    apeData = d->apeTag->render();
    // Ahead of the ID3v1 tag (or the end), and ahead of a Lyrics3v2 block there; what lies
    // between it and the ID3v1 tag stays as it is.
    const APE::Tag::Place place =
        APE::Tag::place(this, d->hasAPE ? d->apeLocation : -1, d->apeSizeInFile,
                        d->hasID3v1 ? d->id3v1Location : fileLength);
    splice.replace(place.offset, place.replaced, apeData);
    apeTail = place.tail;
  } else if (d->hasAPE) {
    splice.remove(d->apeLocation, d->apeSizeInFile);
  }

  if (d->id3v1Tag)
    splice.replace(d->hasID3v1 ? d->id3v1Location : fileLength, d->hasID3v1 ? 128 : 0,
                   d->id3v1Tag->render());
  else if (d->hasID3v1)
    splice.remove(d->id3v1Location, 128);

  if (!applySplice(splice)) return false;

  // The new layout: the APE tag just before the ID3v1 tag at the end, or before the block that
  // stood there.
  const long newLength = length();
  if (removeID3v2) d->hasID3v2 = false;
  d->hasID3v1 = d->id3v1Tag != nullptr;
  d->id3v1Location = d->hasID3v1 ? newLength - 128 : -1;
  d->hasAPE = d->apeTag != nullptr;
  d->apeSizeInFile = d->hasAPE ? apeData.size() : 0;
  d->apeLocation =
      d->hasAPE ? newLength - (d->hasID3v1 ? 128 : 0) - apeTail - static_cast<long>(apeData.size())
                : -1;
  return true;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  const long fileLength = isValid() ? length() : 0;

  if (isValid() && fileLength >= 128) {
    const long offset = ID3v1::Tag::find(this);
    if (offset >= 0) {
      d->id3v1Location = offset;
      d->id3v1Tag = new ID3v1::Tag(this, offset);
      d->hasID3v1 = true;
    }
  }

  const long footerOffset = APE::Tag::findFooter(this, d->hasID3v1 ? d->id3v1Location : fileLength);
  if (footerOffset >= 0) {
    d->apeTag = new APE::Tag(this, footerOffset);
    const APE::Footer *footer = d->apeTag->footer();
    d->apeSizeInFile = footer->totalTagSize();
    const long footerEnd = footerOffset + 32;
    // A header flag is trusted only when the header is really there: else the 32 bytes
    // before the items (audio) would be replaced with the tag.
    if (footer->hasHeader() && d->apeSizeInFile >= 32 &&
        static_cast<long>(d->apeSizeInFile) <= footerEnd) {
      seek(footerEnd - static_cast<long>(d->apeSizeInFile));
      if (!startsWith(readBlock(8), apePreamble, 8)) d->apeSizeInFile = footer->tagSize();
    }
    if (d->apeSizeInFile < 32 || static_cast<long>(d->apeSizeInFile) > footerEnd) {
      // A damaged size: only the footer itself is known to belong to the tag, and only it
      // may be replaced or removed.
      d->apeSizeInFile = 32;
    }
    d->apeLocation = footerEnd - static_cast<long>(d->apeSizeInFile);
    d->hasAPE = true;
  }

  if (d->apeTag && d->id3v1Tag)
    setActiveTag(new CombinedTag(d->apeTag, d->id3v1Tag), true);
  else if (d->apeTag)
    setActiveTag(d->apeTag, false);
  else if (d->id3v1Tag)
    setActiveTag(d->id3v1Tag, false);
  else {
    d->apeTag = new APE::Tag();
    setActiveTag(d->apeTag, false);
  }

  if (isValid()) {
    seek(0);
    const ByteVector header = readBlock(ID3v2::Header::size());
    if (startsWith(header, "ID3", 3)) {
      d->id3v2Location = 0;
      d->id3v2Header = new ID3v2::Header(header);
      d->id3v2SizeInFile = d->id3v2Header->totalSize();
      d->hasID3v2 = true;
    }
  }

  if (readProperties) {
    const long streamStart = d->hasID3v2 ? d->id3v2Location + d->id3v2SizeInFile : 0;
    // The ID3v1 block is no audio either: counted in, it raised a short file's bitrate.
    const long streamLength = fileLength - static_cast<long>(d->id3v2SizeInFile) -
                              static_cast<long>(d->apeSizeInFile) - (d->hasID3v1 ? 128 : 0);
    d->properties = new Properties(readStreamHeader(streamStart), streamLength, propertiesStyle);
  }
}

ByteVector File::readStreamHeader(long offset) {
  if (!isValid()) return ByteVector();
  seek(offset);
  const ByteVector header = readBlock(56);
  if (!PacketHeader::startsWithMagic(header)) return header;

  // Stream version 8: the stream header packet comes before the audio, usually first.
  long packetOffset = offset + 4;
  for (int i = 0; i < 64; ++i) {
    seek(packetOffset);
    const ByteVector bytes = readBlock(PacketHeader::maxSize());
    const PacketHeader packet = PacketHeader::parse(bytes, 0);
    if (!packet.valid || packet.key == "AP" || packet.key == "SE") break;
    if (packet.key == "SH") {
      // Its fields take a few dozen bytes; a larger size is a damaged header.
      if (packet.size > 256) break;
      if (packetOffset == offset + 4) {
        // Straight after the magic, as is usual: the bytes of the file are the ones wanted.
        seek(offset);
        return readBlock(4 + static_cast<unsigned long>(packet.size));
      }
      seek(packetOffset);
      ByteVector data = PacketHeader::magic();
      data.append(readBlock(static_cast<unsigned long>(packet.size)));
      return data;
    }
    if (packet.size > static_cast<unsigned long long>(length() - packetOffset)) break;
    packetOffset += static_cast<long>(packet.size);
  }
  return header;
}

PictureList File::pictures() const {
  return d->apeTag ? d->apeTag->pictures() : PictureList();
}

bool File::setPictures(const PictureList &pictures) {
  if (!isValid()) return false;
  // No tag is made only to hold no pictures.
  if (d->apeTag || !pictures.isEmpty()) apeTag(true)->setPictures(pictures);
  return true;
}

String File::formatName() const {
  return "Musepack";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->hasID3v2) kinds.append(ID3v2::Header::kindAt(this, d->id3v2Location));
  if (d->hasAPE) kinds.append("APE");
  if (d->hasID3v1) kinds.append("ID3v1");
  return kinds;
}

} // namespace MPC
} // namespace Zembra
