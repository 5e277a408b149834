// MPC::PacketHeader: the key and size that start every packet of a Musepack stream version 8.
#ifndef ZEMBRA_MPCPACKETHEADER_H
#define ZEMBRA_MPCPACKETHEADER_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace MPC {

class ZEMBRA_EXPORT PacketHeader {
public:
  // The header at offset; not valid when the key is not two capital letters or the bytes end
  // inside it.
  static PacketHeader parse(const ByteVector &data, unsigned int offset);

  // "MPCK", the first bytes of a stream version 8.
  static ByteVector magic();
  // Whether data starts with magic(), compared in place.
  static bool startsWithMagic(const ByteVector &data);

  // Reads a variable-length number (seven bits a byte, high bit set on all but the last) at
  // pos and moves pos past it; false when the bytes end first or it is too long.
  static bool readSize(const ByteVector &data, unsigned int &pos, unsigned long long &value);

  // The largest header: two key bytes and a size of up to nine bytes.
  static unsigned int maxSize() { return 11; }

  // Whether a whole header was read, and the two key bytes of the packet.
  bool valid = false;
  ByteVector key;
  // The whole packet, header included.
  unsigned long long size = 0;
  unsigned int headerSize = 0;
};

} // namespace MPC
} // namespace Zembra

#endif
