// Built-in file types: ".OGG", ".MP3", ".FLAC" and ".MPC" in any letter case.
#include "filetypes.h"

// Each format is compiled in once its file class exists (the build defines ZEMBRA_HAVE_<FORMAT>).
#ifdef ZEMBRA_HAVE_VORBIS
#include "vorbisfile.h"
#endif
#ifdef ZEMBRA_HAVE_MPEG
#include "mpegfile.h"
#endif
#ifdef ZEMBRA_HAVE_FLAC
#include "flacfile.h"
#endif
#ifdef ZEMBRA_HAVE_MPC
#include "mpcfile.h"
#endif

namespace Zembra {

File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style) {
  String name(fileName, String::Latin1);
  if (name.size() <= 4)
    return nullptr;
  const String ext4 = name.substr(name.size() - 4).upper();
  const String ext5 = name.substr(name.size() - 5).upper();
  (void)readAudioProperties;
  (void)style;
#ifdef ZEMBRA_HAVE_VORBIS
  if (ext4 == ".OGG")
    return new Vorbis::File(fileName, readAudioProperties, style);
#endif
#ifdef ZEMBRA_HAVE_MPEG
  if (ext4 == ".MP3")
    return new MPEG::File(fileName, readAudioProperties, style);
#endif
#ifdef ZEMBRA_HAVE_FLAC
  if (ext5 == ".FLAC")
    return new FLAC::File(fileName, readAudioProperties, style);
#endif
#ifdef ZEMBRA_HAVE_MPC
  if (ext4 == ".MPC")
    return new MPC::File(fileName, readAudioProperties, style);
#endif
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
