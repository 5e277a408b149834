// The 148 genre names of the ID3v1 genre byte, looked up by number and by name.
#ifndef ZEMBRA_ID3V1GENRES_H
#define ZEMBRA_ID3V1GENRES_H

#include "zexport.h"
#include "zmap.h"
#include "zstring.h"
#include "zstringlist.h"

namespace Zembra {
namespace ID3v1 {

// The names in index order.
ZEMBRA_EXPORT StringList genreNames();
// Every name with its index; a name listed twice ("Fusion") maps to its first index.
ZEMBRA_EXPORT Map<String, int> genreNumbers();
// The name at the index, or the null string outside 0 to 147.
ZEMBRA_EXPORT String genreName(int index);
// The index of the name (case counts), or 255 when it is not in the list.
ZEMBRA_EXPORT int genreNumber(const String &name);

} // namespace ID3v1
} // namespace Zembra

#endif
