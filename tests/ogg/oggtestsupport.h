// Test helpers for Ogg streams: pages built byte by byte, an independent page walker, and a
// minimal Ogg::File that gives the tests access to packets.
#ifndef ZEMBRA_OGGTESTSUPPORT_H
#define ZEMBRA_OGGTESTSUPPORT_H

#include <gtest/gtest.h>

#include "oggfile.h"
#include "zbytevector.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace OggTest {

// One page with the given pieces. The lacing is worked out here, independently of the library;
// with lastComplete false the last piece gets no closing value.
struct PageLayout {
  std::vector<Zembra::ByteVector> pieces;
  bool continued = false;
  bool lastComplete = true;
  long long granule = 0;
  bool eos = false;
  unsigned int sequence = 0;
  unsigned int serial = 0x1234;
};

Zembra::ByteVector lacingFor(const PageLayout &layout);
Zembra::ByteVector buildPage(const PageLayout &layout);
// A page from raw header fields; the checksum is filled in.
Zembra::ByteVector rawPage(unsigned char flags, long long granule, unsigned int serial,
                           unsigned int sequence, const Zembra::ByteVector &lacing,
                           const Zembra::ByteVector &data);

// Packet data of a given size whose bytes tell packets apart.
Zembra::ByteVector filler(unsigned int size, unsigned int seed);

struct RawPage {
  long offset = 0;
  long size = 0;
  unsigned char flags = 0;
  long long granule = 0;
  unsigned int serial = 0;
  unsigned int sequence = 0;
  unsigned int segments = 0;
  bool checksumOk = false;
};

// Walks the pages of a file's bytes from offset 0; stops at the first thing that is not a
// whole page. `complete` tells whether the walk reached the end of the bytes exactly.
std::vector<RawPage> walkPages(const Zembra::ByteVector &bytes, bool *complete = nullptr);
// True when the pages are whole, checksummed right and numbered 0, 1, 2, ...
::testing::AssertionResult wellFormedStream(const Zembra::ByteVector &bytes);

// Whether every program is on the PATH.
bool haveTools(std::initializer_list<const char *> tools);
// A command's standard output; a failing command fails the test.
std::string runOutput(const std::string &command);
// The decoded audio of every audio stream, as ffmpeg hashes it.
std::string audioMd5(const std::string &path);

class StreamFile : public Zembra::Ogg::File {
public:
  explicit StreamFile(const char *name) : Zembra::Ogg::File(name) {}
  Zembra::Tag *tag() const override { return nullptr; }
  Zembra::AudioProperties *audioProperties() const override { return nullptr; }
};

// Where a packet's pieces lie, as a large comment header is parsed in place.
class PiecesFile : public StreamFile {
public:
  explicit PiecesFile(const char *name) : StreamFile(name) {}
  // The packet's bytes as read back from where its pieces say it lies; null when not found.
  Zembra::ByteVector joined(unsigned int index) {
    std::vector<std::pair<long, unsigned int>> pieces;
    if (!packetPieces(index, pieces)) return Zembra::ByteVector::null;
    Zembra::ByteVector out;
    for (const auto &piece : pieces) {
      seek(piece.first);
      out.append(readBlock(piece.second));
    }
    return out;
  }
  // The packet's bytes after a walk that only wanted to know where it lies.
  Zembra::ByteVector afterHeaders(unsigned int index) {
    findPacket(index, false);
    return packet(index);
  }
};

} // namespace OggTest

#endif
