// MPC::File: finding, combining, saving and stripping the tags of a Musepack file.
#include "mpcfile.h"

#include "id3v2header.h"
#include "mpcpacketheader.h"
#include "zdebug.h"
#include "zsplice.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace MPC {

namespace {
// A stream header packet takes a few dozen bytes; a larger one is damaged.
const unsigned int maxStreamHeaderSize = 256;

bool startsWith(const ByteVector &data, const char *bytes, unsigned int n) {
  return data.size() >= n && std::memcmp(data.data(), bytes, n) == 0;
}
} // namespace

class File::FilePrivate {
public:
  ~FilePrivate() {
    delete id3v2Header;
    delete properties;
  }

  ID3v2::Header *id3v2Header = nullptr;
  long id3v2Location = -1;
  unsigned int id3v2SizeInFile = 0;
  Properties *properties = nullptr;
  bool hasID3v2 = false;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : EndTagsFile(file), d(new FilePrivate) {
  read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

Properties *File::audioProperties() const {
  return d->properties;
}

void File::removeTags(int tags) {
  if (tags & ID3v2Tags) {
    delete d->id3v2Header;
    d->id3v2Header = nullptr;
  }
  EndTagsFile::removeTags(tags & (ID3v1Tags | APETags));
}

bool File::strip(int tags) {
  // The ID3v2 tag is this format's own to remove, by its save.
  removeTags(tags & ID3v2Tags);
  return EndTagsFile::strip(tags & ~ID3v2Tags);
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
    if (d->id3v2Location + static_cast<long>(d->id3v2SizeInFile) > streamEnd()) {
      ZEMBRA_DEBUG("MPC::File::save() -- The ID3v2 tag reaches past the stream; not removed.");
      return failSave(SaveError::InvalidFile);
    }
    splice.remove(d->id3v2Location, d->id3v2SizeInFile);
  }
  planEndTags(splice, fileLength);

  if (!applySplice(splice)) return false;

  if (removeID3v2) d->hasID3v2 = false;
  endTagsSaved(length());
  return true;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {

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
    // The ID3v1 block and a Lyrics3v2 block are no audio either.
    const long streamLength = streamEnd() - streamStart;
    d->properties = new Properties(readStreamHeader(streamStart), streamLength, propertiesStyle);
  }
}

ByteVector File::readStreamHeader(long offset) {
  if (!isValid()) return ByteVector();
  // One read for the header of either version, and for a stream header packet right after
  // the magic, as it usually is.
  seek(offset);
  const ByteVector start = readBlock(4 + maxStreamHeaderSize);
  const ByteVector header = start.mid(0, 56);
  if (!PacketHeader::startsWithMagic(header)) return header;

  // Stream version 8: the stream header packet comes before the audio, usually first.
  long packetOffset = offset + 4;
  for (int i = 0; i < 64; ++i) {
    ByteVector bytes;
    if (packetOffset == offset + 4) {
      bytes = start.mid(4, PacketHeader::maxSize());
    } else {
      seek(packetOffset);
      bytes = readBlock(PacketHeader::maxSize());
    }
    const PacketHeader packet = PacketHeader::parse(bytes, 0);
    if (!packet.valid || packet.key == "AP" || packet.key == "SE") break;
    if (packet.key == "SH") {
      if (packet.size > maxStreamHeaderSize) break;
      if (packetOffset == offset + 4) {
        // Straight after the magic, as is usual: the bytes of the file are the ones wanted.
        return start.mid(0, 4 + static_cast<unsigned int>(packet.size));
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

String File::formatName() const {
  return "Musepack";
}

} // namespace MPC
} // namespace Zembra
