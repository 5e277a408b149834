// The file types built into the library, chosen by the file name's extension or by content.
#ifndef ZEMBRA_FILETYPES_H
#define ZEMBRA_FILETYPES_H

#include "audioproperties.h"
#include "zfile.h"
#include "zstringlist.h"

namespace Zembra {

// A new file of the built-in class for the name's extension, or null.
File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style);
// A new, valid file of the built-in class for the format that the file's first bytes hold (after
// any ID3v2 tag; at most 64 KiB are read), or null.
File *createBuiltinFileByContent(const char *fileName, bool readAudioProperties,
                                 AudioProperties::ReadStyle style);
// The same, looking at the bytes through `opened` (a built-in file of that name, open, whose
// format turned out otherwise) instead of opening the file again; its position is kept.
File *createBuiltinFileByContent(const char *fileName, bool readAudioProperties,
                                 AudioProperties::ReadStyle style, File *opened);
StringList builtinFileExtensions();

} // namespace Zembra

#endif
