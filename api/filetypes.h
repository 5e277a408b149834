// The file types built into the library, chosen by the file name's extension.
#ifndef ZEMBRA_FILETYPES_H
#define ZEMBRA_FILETYPES_H

#include "audioproperties.h"
#include "zfile.h"
#include "zstringlist.h"

namespace Zembra {

// A new file of the built-in class for the name's extension, or null.
File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style);
StringList builtinFileExtensions();

} // namespace Zembra

#endif
