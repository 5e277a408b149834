// The diagnostic channel. Diagnostics are written through ZEMBRA_DEBUG so that the release
// flavour compiles no message text at all; only the debug flavour defines ZEMBRA_DEBUG_OUTPUT.
#ifndef ZEMBRA_DEBUG_H
#define ZEMBRA_DEBUG_H

namespace Zembra {

class String;
class ByteVector;

#ifdef ZEMBRA_DEBUG_OUTPUT
// Writes "Zembra: " + message + line end to standard error.
void debug(const String &message);
// Dumps every byte and its bits to standard output.
void debugData(const ByteVector &v);
#define ZEMBRA_DEBUG(message) ::Zembra::debug(message)
#else
#define ZEMBRA_DEBUG(message) ((void)0)
#endif

} // namespace Zembra

#endif
