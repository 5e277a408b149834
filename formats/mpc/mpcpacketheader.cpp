// MPC::PacketHeader: parsing of the packet key and its variable-length size.
#include "mpcpacketheader.h"

#include <cstring>

namespace Zembra {
namespace MPC {

// Recognises the stream magic and decodes packet headers from bytes in memory. parse() checks the
// key, lets readSize() advance a position through the size, and sets valid last, so an early
// return yields an invalid header.
ByteVector PacketHeader::magic() {
  return ByteVector("MPCK", 4);
}

bool PacketHeader::startsWithMagic(const ByteVector &data) {
  return data.size() >= 4 && std::memcmp(data.data(), "MPCK", 4) == 0;
}

bool PacketHeader::readSize(const ByteVector &data, unsigned int &pos, unsigned long long &value) {
  value = 0;
  for (unsigned int i = 0; i < 9; ++i) {
    if (pos >= data.size()) return false;
    const unsigned char b = static_cast<unsigned char>(data[static_cast<int>(pos)]);
    ++pos;
    // Earlier bytes are the higher digits: 0x81 0x00 gives 1, then 128.
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

PacketHeader PacketHeader::parse(const ByteVector &data, unsigned int offset) {
  PacketHeader h;
  // The subtraction is unsigned and would wrap without the first test.
  if (data.size() < 2 || offset > data.size() - 2) return h;
  for (unsigned int i = 0; i < 2; ++i) {
    const char c = data[static_cast<int>(offset + i)];
    if (c < 'A' || c > 'Z') return h;
  }
  h.key = data.mid(offset, 2);
  unsigned int pos = offset + 2;
  if (!readSize(data, pos, h.size)) return h;
  h.headerSize = pos - offset;
  // The size includes the header, so a smaller one would make size - headerSize wrap in readSV8().
  h.valid = h.size >= h.headerSize;
  return h;
}

} // namespace MPC
} // namespace Zembra
