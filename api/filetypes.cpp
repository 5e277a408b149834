// Built-in file types: ".OGG", ".MP3", ".FLAC", ".MPC" and the MP4 family (".M4A", ".M4B",
// ".M4P", ".MP4", ".3G2") in any letter case.
#include "filetypes.h"

#include "flacfile.h"
#include "mpcfile.h"
#include "mp4file.h"
#include "mpegfile.h"
#include "vorbisfile.h"

#include <cstring>

namespace Zembra {

namespace {
// Whether the name ends with the extension (given in upper case), in any letter case: the
// byte-wise form of comparing an upper-cased String, without building one per file opened.
bool hasExtension(const char *name, size_t length, const char *ext) {
  const size_t n = std::strlen(ext);
  if (length < n)
    return false;
  const char *tail = name + length - n;
  for (size_t i = 0; i < n; ++i) {
    const char c = tail[i] >= 'a' && tail[i] <= 'z' ? static_cast<char>(tail[i] - 32) : tail[i];
    if (c != ext[i])
      return false;
  }
  return true;
}
} // namespace

File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style) {
  if (!fileName)
    return nullptr;
  const size_t length = std::strlen(fileName);
  if (length <= 4)
    return nullptr;
  if (hasExtension(fileName, length, ".OGG"))
    return new Vorbis::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".MP3"))
    return new MPEG::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".FLAC"))
    return new FLAC::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".MPC"))
    return new MPC::File(fileName, readAudioProperties, style);
  for (const char *ext : {".M4A", ".M4B", ".M4P", ".MP4", ".3G2"}) {
    if (hasExtension(fileName, length, ext))
      return new MP4::File(fileName, readAudioProperties, style);
  }
  return nullptr;
}

StringList builtinFileExtensions() {
  StringList l;
  l.append("ogg");
  l.append("flac");
  l.append("mp3");
  l.append("mpc");
  l.append("m4a");
  l.append("m4b");
  l.append("m4p");
  l.append("mp4");
  l.append("3g2");
  return l;
}

} // namespace Zembra
