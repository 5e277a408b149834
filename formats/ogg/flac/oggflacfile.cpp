// Ogg::FLAC::File: the walk over the metadata packets and the rewriting of the comment packet.
#include "oggflacfile.h"

#include "oggpacketdata.h"
#include "xiphcommentpieces.h"

#include "zdebug.h"
#include "zpadding.h"
#include "zstring.h"
#include "zwriteoptions.h"

#include <algorithm>

namespace Zembra {
namespace Ogg {
namespace FLAC {

namespace {

const unsigned char lastBlockFlag = 0x80;
// The block length field is 24 bits wide.
const unsigned int maxBlockLength = (1u << 24) - 1;

} // namespace

class File::FilePrivate {
public:
  ~FilePrivate() {
    delete comment;
    delete properties;
  }
  Ogg::XiphComment *comment = nullptr;
  Zembra::FLAC::Properties *properties = nullptr;
  ByteVector streamInfoData;
  ByteVector xiphCommentData;
  long streamStart = 0;
  long streamLength = 0;
  // The bytes after the last metadata packet: the audio pages, for the bitrate.
  long audioLength = 0;
  bool scanned = false;
  bool hasXiphComment = false;
  // xiphCommentData holds the block's body; it is read only when asked for.
  bool haveCommentData = false;
  int commentPacket = 0;
  unsigned int commentLength = 0;
  // The comment block's header as the walk read it.
  ByteVector commentHeader;
  // The PADDING block packet right after the comment packet: its data length, or -1.
  long paddingLength = -1;
  // Packet 0 is the mapping header, which counts the header packets.
  bool mapped = false;
};

namespace {
// The lacing values a packet of `size` bytes takes in the page headers.
long lacing(long size) {
  return size / 255 + 1;
}
} // namespace

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : Ogg::File(file), d(new FilePrivate) {
  setPacketPerPage(true);
  read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

Ogg::XiphComment *File::tag() const {
  return d->comment;
}

Zembra::FLAC::Properties *File::audioProperties() const {
  return d->properties;
}

ByteVector File::streamInfoData() {
  scan();
  return d->streamInfoData;
}

ByteVector File::xiphCommentData() {
  scan();
  if (d->hasXiphComment && !d->haveCommentData) {
    d->xiphCommentData =
        packet(static_cast<unsigned int>(d->commentPacket)).mid(4, d->commentLength);
    d->haveCommentData = true;
  }
  return d->xiphCommentData;
}

long File::streamLength() {
  scan();
  return d->streamLength;
}

bool File::acceptsStream(const ByteVector &firstPacket) const {
  return firstPacket.startsWith("fLaC") ||
         (firstPacket.size() >= 5 && firstPacket[0] == 0x7F && firstPacket.mid(1, 4) == "FLAC");
}

bool File::save() {
  return save(WriteOptions());
}

bool File::save(const WriteOptions &options) {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("Ogg::FLAC::File::save() - Cannot save to a read only file.");
    return failSave(SaveError::ReadOnly);
  }
  if (!isValid() || !d->scanned || !d->comment) {
    ZEMBRA_DEBUG("Ogg::FLAC::File::save() -- Cannot save a stream that could not be read.");
    return failSave(SaveError::InvalidFile);
  }
  // Packet 0 is the identification packet: the comment may only replace a comment block.
  if (!d->hasXiphComment) {
    ZEMBRA_DEBUG("Ogg::FLAC::File::save() -- The stream has no comment block to replace.");
    return failSave(SaveError::InvalidFile);
  }
  const Splice::Data body = XiphCommentPieces::render(*d->comment, true);
  if (body.size() > static_cast<long>(maxBlockLength)) {
    ZEMBRA_DEBUG("Ogg::FLAC::File::save() -- The Xiph comment is too large for a metadata block.");
    return failSave(SaveError::TooLarge);
  }
  const unsigned int index = static_cast<unsigned int>(d->commentPacket);
  const ByteVector old = blockHeader(index);
  const long oldSize = packetSize(index);
  if (old.size() < 4 || oldSize < 4) {
    ZEMBRA_DEBUG("Ogg::FLAC::File::save() -- The comment block is no longer in the stream.");
    return failSave(SaveError::InvalidFile);
  }
  const bool wasLast = (static_cast<unsigned char>(old[0]) & lastBlockFlag) != 0;
  const long content = 4 + body.size();
  long padding = -1; // the data of the PADDING block after the comment; -1: none
  if (d->paddingLength >= 0) {
    // The two packets are the room; the padding is chosen so that their bytes and lacing values
    // add up as before, which keeps the pages as long as they were.
    const long room = oldSize + 4 + d->paddingLength;
    padding = Padding::choose(content + 4, room, d->audioLength, options.padding);
    if (options.padding < 0 && content + 4 <= room) {
      const long before = room + lacing(oldSize) + lacing(4 + d->paddingLength);
      for (long p = std::max(0L, padding - 3); p <= padding + 3; ++p) {
        if (content + 4 + p + lacing(content) + lacing(4 + p) == before) {
          padding = p;
          break;
        }
      }
    }
    padding = std::min(padding, static_cast<long>(maxBlockLength));
  } else if (options.padding > 0 || (options.padding < 0 && content > oldSize)) {
    padding = std::min(options.padding >= 0 ? options.padding : Padding::forGrowth(d->audioLength),
                       static_cast<long>(maxBlockLength));
  }
  // With a new PADDING block the comment is no longer last, and the mapping header counts one
  // more header packet (0 there: the count is not known).
  const bool adding = d->paddingLength < 0 && padding >= 0;
  if (adding && d->mapped) {
    ByteVector mapping = packet(0);
    if (mapping.size() < 9) return failSave(SaveError::InvalidFile);
    const unsigned int count = mapping.mid(7, 2).toUShort(true);
    if (count != 0) {
      if (count == 0xFFFF) return failSave(SaveError::TooLarge);
      const ByteVector counted = ByteVector::fromShort(static_cast<short>(count + 1), true);
      mapping[7] = counted[0];
      mapping[8] = counted[1];
      if (!setPacket(0, mapping)) return failSave(SaveError::InvalidFile);
    }
  }
  const bool commentLast = wasLast && padding < 0;
  ByteVector block = ByteVector::fromUInt(static_cast<unsigned int>(body.size()), true);
  block[0] = static_cast<char>(4 | (commentLast ? lastBlockFlag : 0));
  PacketData data;
  data.data.append(block);
  data.data.append(body);
  if (!setPacket(index, data)) return failSave(SaveError::InvalidFile);
  if (padding >= 0) {
    ByteVector paddingBlock = ByteVector::fromUInt(static_cast<unsigned int>(padding), true);
    const ByteVector next = adding ? ByteVector() : packet(index + 1);
    const bool paddingLast = adding ? wasLast : (next.size() >= 1 && (next[0] & 0x80) != 0);
    paddingBlock[0] = static_cast<char>(1 | (paddingLast ? lastBlockFlag : 0));
    paddingBlock.append(ByteVector(static_cast<unsigned int>(padding), 0));
    if (adding ? !addPacketAfter(index, paddingBlock) : !setPacket(index + 1, paddingBlock))
      return failSave(SaveError::InvalidFile);
  }
  if (!Ogg::File::save()) return false;
  // The layout changed: walk it again as a fresh open would.
  d->scanned = false;
  d->hasXiphComment = false;
  d->paddingLength = -1;
  d->haveCommentData = false;
  d->xiphCommentData = ByteVector();
  scan();
  if (!d->scanned) return failSave(SaveError::IOError);
  return true;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  scan();
  if (!d->scanned) {
    setValid(false);
    return;
  }

  if (d->hasXiphComment) {
    // A comment block that fills its packet is parsed where it lies: a large value in it stays
    // in the file until asked for.
    if (packetSize(static_cast<unsigned int>(d->commentPacket)) ==
        static_cast<long>(d->commentLength) + 4)
      d->comment = readXiphComment(static_cast<unsigned int>(d->commentPacket), d->commentHeader);
    if (!d->comment) d->comment = new Ogg::XiphComment(xiphCommentData());
  } else {
    d->comment = new Ogg::XiphComment();
  }

  if (readProperties) {
    // An encoder that streams (ffmpeg) leaves STREAMINFO's sample count 0; the last granule
    // position is that count.
    ByteVector streamInfo = streamInfoData();
    // The last page is looked for only then: FLAC pages are long, and finding the last one
    // may take more than the end of the file.
    const bool noSampleCount = streamInfo.size() >= 18 && (streamInfo[13] & 0x0F) == 0 &&
                               streamInfo.mid(14, 4).toUInt(true) == 0;
    const PageHeader *last = noSampleCount ? lastPageHeader() : nullptr;
    if (noSampleCount && last && last->granulePosition() > 0 &&
        last->granulePosition() < (1ll << 36)) {
      const unsigned long long samples = static_cast<unsigned long long>(last->granulePosition());
      streamInfo[13] = static_cast<char>((streamInfo[13] & 0xF0) | (samples >> 32));
      const ByteVector low = ByteVector::fromUInt(static_cast<unsigned int>(samples), true);
      for (int i = 0; i < 4; ++i)
        streamInfo[14 + i] = low[i];
    }
    d->properties = new Zembra::FLAC::Properties(streamInfo, d->audioLength, propertiesStyle);
  }
}

void File::scan() {
  if (d->scanned || !isValid()) return;

  unsigned int index = 0;
  long total = 0;

  ByteVector metadata = packet(index);
  if (metadata.isNull()) return;

  if (!metadata.startsWith("fLaC")) {
    // The mapping header: 0x7F, "FLAC", major and minor version, header count, "fLaC", then
    // the STREAMINFO block.
    if (metadata.mid(1, 4) != "FLAC" || metadata.at(5) != 1) return;
    metadata = metadata.mid(13);
    d->mapped = true;
  } else {
    metadata = packet(++index);
    if (metadata.isNull()) return;
  }

  unsigned char first = static_cast<unsigned char>(metadata.at(0));
  unsigned int blockLength = metadata.mid(1, 3).toUInt(true);
  total += blockLength;
  if ((first & 0x7F) != 0) {
    ZEMBRA_DEBUG("Ogg::FLAC::File::scan() -- Invalid Ogg/FLAC stream");
    return;
  }
  d->streamInfoData = metadata.mid(4, blockLength);

  while (!(first & lastBlockFlag)) {
    // The block header alone: a block's body (a picture, mostly) is not needed here.
    metadata = blockHeader(++index);
    if (metadata.isNull()) return;
    first = static_cast<unsigned char>(metadata.at(0));
    blockLength = metadata.mid(1, 3).toUInt(true);
    total += blockLength;
    const int type = first & 0x7F;
    // As in native FLAC, the first comment block is the one read and written.
    if (type == 4 && !d->hasXiphComment) {
      d->commentLength = blockLength;
      d->commentHeader = metadata;
      d->hasXiphComment = true;
      d->commentPacket = static_cast<int>(index);
    } else if (type == 1 && d->hasXiphComment &&
               index == static_cast<unsigned int>(d->commentPacket) + 1) {
      d->paddingLength = blockLength;
    } else if (type >= 6) {
      ZEMBRA_DEBUG("Ogg::FLAC::File::scan() -- Unknown metadata block");
    }
  }

  d->streamStart = total;
  d->streamLength = length() - total;
  // streamLength leaves the page headers of the metadata pages in, which puts the bitrate of a
  // short file with a large comment or picture far off.
  std::vector<std::pair<long, unsigned int>> pieces;
  d->audioLength = packetPieces(index, pieces) && !pieces.empty()
                       ? length() - (pieces.back().first + static_cast<long>(pieces.back().second))
                       : d->streamLength;
  d->scanned = true;
}

ByteVector File::blockHeader(unsigned int index) {
  std::vector<std::pair<long, unsigned int>> pieces;
  // The walk goes on to the next block from where this one ends: its pages are kept. The
  // header mostly lies on the packet's first page, where no list of its pieces is needed.
  const bool found = findPacket(index, false);
  if (found) {
    const ByteVector head = packetHead(index, 4);
    if (!head.isNull()) return head;
  }
  if (!found || !packetPieces(index, pieces) || pieces.empty()) {
    const ByteVector whole = packet(index);
    return whole.isNull() ? ByteVector::null : whole.mid(0, 4);
  }
  ByteVector head;
  for (const auto &piece : pieces) {
    if (head.size() >= 4) break;
    head.append(readAt(piece.first, std::min(piece.second, 4 - head.size())));
  }
  return head;
}

String File::formatName() const {
  return "Ogg FLAC";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->hasXiphComment) kinds.append("Xiph");
  return kinds;
}

} // namespace FLAC
} // namespace Ogg
} // namespace Zembra
