// Track and disc numbers held as "n/total" in one field, read and written as two keys.
#ifndef ZEMBRA_FIELDNUMBERS_H
#define ZEMBRA_FIELDNUMBERS_H

#include "zpropertymap.h"
#include "zstring.h"

namespace Zembra {

// Splits "n/total" (digits only) into its parts; false, and nothing set, for any other text.
bool splitNumberPair(const String &text, String &number, String &total);

// Adds the field's number under numberKey and its total under totalKey; a text that is not
// "n" or "n/total" goes under numberKey as it is.
void insertNumberPair(PropertyMap &map, const String &text, const char *numberKey,
                      const char *totalKey);

// The text of the field once its number (or, with `total`, its total) is `value`; the other
// part is kept. Empty when neither part is left.
String withNumberPart(const String &stored, bool total, const String &value);

} // namespace Zembra

#endif
