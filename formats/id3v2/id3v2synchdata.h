// Synch-safe integers (7 bits a byte, most significant first) and the unsynchronisation scheme
// of ID3v2.
#ifndef ZEMBRA_ID3V2SYNCHDATA_H
#define ZEMBRA_ID3V2SYNCHDATA_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

// Reads at most the first 4 bytes; bit 7 of each byte is ignored. Empty data gives 0.
ZEMBRA_EXPORT unsigned int synchSafeToUInt(const ByteVector &data);
// Four bytes; bits above bit 27 are dropped.
ZEMBRA_EXPORT ByteVector synchSafeFromUInt(unsigned int value);

// Undoes unsynchronisation: every FF 00 pair becomes FF.
ZEMBRA_EXPORT ByteVector decodeUnsynchronisation(const ByteVector &data);

} // namespace ID3v2
} // namespace Zembra

#endif
