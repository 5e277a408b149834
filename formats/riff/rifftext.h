// Text in RIFF and IFF chunks, whose encoding the formats leave open.
#ifndef ZEMBRA_RIFFTEXT_H
#define ZEMBRA_RIFFTEXT_H

#include "zbytevector.h"
#include "zstring.h"

namespace Zembra {
namespace RIFF {

//! Text up to the first NUL: UTF-8 when it is valid UTF-8, else Windows-1252.
String decodeText(const ByteVector &data);
//! Windows-1252 when every character has a byte there, else UTF-8; ended by a NUL.
ByteVector encodeText(const String &text);

} // namespace RIFF
} // namespace Zembra

#endif
