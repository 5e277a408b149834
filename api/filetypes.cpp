// Built-in file types: ".OGG", ".MP3", ".FLAC" and ".MPC" in any letter case.
#include "filetypes.h"

#include "flacfile.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "vorbisfile.h"

namespace Zembra {

File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style) {
  if (!fileName)
    return nullptr;
  const String name(fileName, String::Latin1);
  if (name.size() <= 4)
    return nullptr;
  const String ext4 = name.substr(name.size() - 4).upper();
  const String ext5 = name.substr(name.size() - 5).upper();
  if (ext4 == ".OGG")
    return new Vorbis::File(fileName, readAudioProperties, style);
  if (ext4 == ".MP3")
    return new MPEG::File(fileName, readAudioProperties, style);
  if (ext5 == ".FLAC")
    return new FLAC::File(fileName, readAudioProperties, style);
  if (ext4 == ".MPC")
    return new MPC::File(fileName, readAudioProperties, style);
  return nullptr;
}

StringList builtinFileExtensions() {
  StringList l;
  l.append("ogg");
  l.append("flac");
  l.append("mp3");
  l.append("mpc");
  return l;
}

} // namespace Zembra
