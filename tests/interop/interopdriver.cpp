// interop_driver: the library's view of one file as JSON, and setting the seven fields, for the
// cross-checks against other tools (interop.py). Built on the public classes only: FileRef, Tag,
// AudioProperties and String. FLAC in Ogg has no built-in extension, so ".oga" goes through a
// resolver of our own.
//
//   interop_driver caps                       which formats this build opens
//   interop_driver dump FILE                  {"valid":..,"tag":{seven fields},"props":{..}}
//   interop_driver set FILE SAVES TITLE ARTIST ALBUM COMMENT GENRE YEAR TRACK
//                                             sets all seven (UTF-8 text), saves SAVES times
//                                             on the same object, prints {"saved":[..]}
//   interop_driver pictures FILE              [{"type":..,"mime":..,"description":..,
//                                             "data":base64},..]
//   interop_driver addpicture FILE TYPE MIME DESCRIPTION IMAGE
//                                             adds the image file as a picture and saves,
//                                             prints {"saved":..}
//   interop_driver fields FILE                {"fields":{"KEY":["value",..],..}}
//   interop_driver setfields FILE KEY=VALUE.. replaces every field with these (a key repeated
//                                             for several values), saves, prints
//                                             {"saved":..,"notstored":["KEY",..]}
#include "audioproperties.h"
#include "fileref.h"
#if __has_include("mpegproperties.h")
#include "mpegproperties.h"
// Set when the MPEG header is on the include path. It guards the cast in dump, so the driver still
// compiles in a build without that format.
#define INTEROP_HAVE_MPEG 1
#endif
#include "tag.h"
#include "zfile.h"
#include "zpicture.h"
#include "zstring.h"
#include "zstringlist.h"

#if __has_include("oggflacfile.h")
#include "oggflacfile.h"
// Guards the resolver, its registration in main and the extra "oga" entry in caps; the three have
// to stay together, or caps would promise a format that cannot be opened.
#define INTEROP_HAVE_OGGFLAC 1
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Zembra;

namespace {

#ifdef INTEROP_HAVE_OGGFLAC
// Opens names ending in ".oga" as FLAC in Ogg and declines the rest with null. It holds no state,
// so one object registered in main serves every command.
class OggFlacResolver : public FileRef::FileTypeResolver {
public:
  File *createFile(const char *fileName, bool readAudioProperties,
                   AudioProperties::ReadStyle style) const override {
    // The test n > 4 keeps the pointer arithmetic inside the string and wants at least one
    // character before the extension: "a.oga" has n = 5 and is compared from offset 1. The
    // comparison is case-sensitive, so ".OGA" is declined.
    size_t n = std::strlen(fileName);
    if (n > 4 && std::strcmp(fileName + n - 4, ".oga") == 0)
      return new Ogg::FLAC::File(fileName, readAudioProperties, style);
    return nullptr;
  }
};
#endif

std::string jsonString(const std::string &s) {
  std::string out = "\"";
  // The unsigned type matters: where char is signed, bytes of multi-byte characters would be
  // negative, pass the test for c < 0x20 and be written as escapes.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Converts to UTF-8 before escaping, since the other overload copies high bytes as they are.
std::string jsonString(const String &s) {
  return jsonString(s.to8Bit(true));
}

int caps() {
  std::string out = "{\"extensions\":[";
  const StringList exts = FileRef::defaultFileExtensions();
  bool first = true;
  for (StringList::ConstIterator it = exts.begin(); it != exts.end(); ++it) {
    out += first ? "" : ",";
    out += jsonString(*it);
    first = false;
  }
#ifdef INTEROP_HAVE_OGGFLAC
  // Added by hand because defaultFileExtensions does not list it. The first flag still decides on
  // the comma, so an empty list gives ["oga"] without a leading one.
  out += first ? "" : ",";
  out += "\"oga\"";
#endif
  std::printf("%s]}\n", out.c_str());
  return 0;
}

// Prints a complete object even when the file cannot be opened: "valid" is false, and "tag" and
// "props" are null. The exit status is 0 either way, so the caller has to read the outcome from
// the JSON.
int dump(const char *name) {
  FileRef ref(name);
  std::string out = "{\"valid\":";
  out += ref.isNull() ? "false" : "true";
  Tag *tag = ref.isNull() ? nullptr : ref.tag();
  out += ",\"tag\":";
  if (tag) {
    out += "{\"title\":" + jsonString(tag->title()) + ",\"artist\":" + jsonString(tag->artist()) +
           ",\"album\":" + jsonString(tag->album()) + ",\"comment\":" + jsonString(tag->comment()) +
           ",\"genre\":" + jsonString(tag->genre()) + ",\"year\":" + std::to_string(tag->year()) +
           ",\"track\":" + std::to_string(tag->track()) + "}";
  } else {
    out += "null";
  }
  AudioProperties *props = ref.isNull() ? nullptr : ref.audioProperties();
  out += ",\"props\":";
  if (props) {
    out += "{\"length\":" + std::to_string(props->length()) +
           ",\"bitrate\":" + std::to_string(props->bitrate()) +
           ",\"samplerate\":" + std::to_string(props->sampleRate()) +
           ",\"channels\":" + std::to_string(props->channels()) +
           ",\"length_ms\":" + std::to_string(props->lengthInMilliseconds()) +
           ",\"samples\":" + std::to_string(props->samples()) +
           ",\"bits_per_sample\":" + std::to_string(props->bitsPerSample()) +
           ",\"codec\":" + jsonString(props->codec()) +
           ",\"lossless\":" + (props->isLossless() ? "true" : "false");
#ifdef INTEROP_HAVE_MPEG
    // The samples an MP3 encoder added around the audio (LAME tag), which ffprobe counts.
    if (const MPEG::Properties *mpeg = dynamic_cast<const MPEG::Properties *>(props))
      out += ",\"delay\":" + std::to_string(mpeg->encoderDelay()) +
             ",\"padding\":" + std::to_string(mpeg->encoderPadding());
#endif
    out += "}";
  } else {
    out += "null";
  }
  std::printf("%s}\n", out.c_str());
  return 0;
}

// Returns 2 for a wrong argument count, which main turns into the usage text, 1 if the file has no
// tag to set or a save failed, and 0 otherwise. The count of 11 is the program, the command, FILE,
// SAVES and the seven fields.
int set(int argc, char **argv) {
  if (argc != 11) return 2;
  FileRef ref(argv[2]);
  if (ref.isNull() || !ref.tag()) {
    std::printf("{\"saved\":null}\n");
    return 1;
  }
  Tag *tag = ref.tag();
  tag->setTitle(String(argv[4], String::UTF8));
  tag->setArtist(String(argv[5], String::UTF8));
  tag->setAlbum(String(argv[6], String::UTF8));
  tag->setComment(String(argv[7], String::UTF8));
  tag->setGenre(String(argv[8], String::UTF8));
  // Text that is not a number gives 0, for the year and the track alike.
  tag->setYear(static_cast<unsigned int>(std::strtoul(argv[9], nullptr, 10)));
  tag->setTrack(static_cast<unsigned int>(std::strtoul(argv[10], nullptr, 10)));
  int saves = std::atoi(argv[3]);
  std::string out = "{\"saved\":[";
  bool allSaved = true;
  // Goes on after a failed save, so the array has one entry per requested save, in order. Later
  // rounds save the same open object again, which exercises what it remembers of the file after
  // writing. With SAVES at 0 nothing is written, the array is empty and the result counts as
  // success.
  for (int i = 0; i < saves; ++i) {
    bool ok = ref.save();
    allSaved = allSaved && ok;
    out += i ? "," : "";
    out += ok ? "true" : "false";
  }
  std::printf("%s]}\n", out.c_str());
  return allSaved ? 0 : 1;
}

// Prints the pictures as a JSON array, which is empty if the file has none. A file that cannot be
// opened gives exit status 1 and no output.
int pictures(const char *name) {
  FileRef ref(name);
  if (ref.isNull()) return 1;
  std::string out = "[";
  const PictureList list = ref.file()->pictures();
  for (const Picture &p : list) {
    const ByteVector data = p.data().toBase64();
    // The opening bracket makes the size 1 before the first picture, so a longer string means that
    // a comma is due.
    out += out.size() > 1 ? "," : "";
    // The base64 text goes in without jsonString, as its alphabet has no character that JSON must
    // escape.
    out += "{\"type\":" + std::to_string(p.type()) + ",\"mime\":" + jsonString(p.mimeType()) +
           ",\"description\":" + jsonString(p.description()) + ",\"data\":\"" +
           std::string(data.data(), data.size()) + "\"}";
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}

// Relies on main having checked for exactly seven arguments, as it indexes up to argv[6]. A music
// file or an image that cannot be opened prints null for "saved", which tells that apart from a
// save that was tried and failed.
int addPicture(char **argv) {
  FileRef ref(argv[2]);
  FILE *in = std::fopen(argv[6], "rb");
  if (ref.isNull() || !in) {
    if (in) std::fclose(in);
    std::printf("{\"saved\":null}\n");
    return 1;
  }
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    bytes.append(buf, n);
  std::fclose(in);
  // The constructor takes the MIME type before the picture type, while the command line has them
  // the other way round, hence argv[4] before argv[3].
  const Picture picture(ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())),
                        String(argv[4], String::UTF8), std::atoi(argv[3]),
                        String(argv[5], String::UTF8));
  // If the file refuses the picture, the && skips the save and the file is left as it was.
  const bool ok = ref.file()->addPicture(picture) && ref.save();
  std::printf("{\"saved\":%s}\n", ok ? "true" : "false");
  return ok ? 0 : 1;
}

} // namespace

// Writes each key with an array of its values, even for a single value: an ARTIST of a and b and a
// TITLE of c give {"ARTIST":["a","b"],"TITLE":["c"]}. Commas go before each element but the first,
// so empty maps and lists stay valid JSON.
std::string fieldsJson(const PropertyMap &map) {
  std::string out = "{";
  for (PropertyMap::ConstIterator it = map.begin(); it != map.end(); ++it) {
    out += (it == map.begin() ? "" : ",") + jsonString(it->first) + ":[";
    for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      out += (v == it->second.begin() ? "" : ",") + jsonString(*v);
    out += "]";
  }
  return out + "}";
}

int fields(const char *path) {
  FileRef ref(path);
  if (ref.isNull()) return 1;
  std::printf("{\"fields\":%s}\n", fieldsJson(ref.file()->properties()).c_str());
  return 0;
}

// Collects all arguments into a map before touching the file, so one without an equals sign ends
// the command with nothing changed. Without any KEY=VALUE the map is empty, which asks for every
// field to be removed. Once the map is applied the exit status is 0, and "saved" tells whether the
// write worked.
int setFields(int argc, char **argv) {
  FileRef ref(argv[2]);
  if (ref.isNull()) return 1;
  PropertyMap map;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    // Splits at the first equals sign, so a value may contain more of them: "URL=a=b" gives the
    // key URL and the value "a=b".
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return 1;
    // Each argument goes in as a list of one value; a repeated key relies on insert adding to the
    // values already there.
    map.insert(String(arg.substr(0, eq), String::UTF8),
               StringList(String(arg.substr(eq + 1), String::UTF8)));
  }
  // Returns the fields that the file could not take. They are reported by key, while the save
  // below still writes the others.
  const PropertyMap notStored = ref.file()->setProperties(map);
  std::string keys;
  for (PropertyMap::ConstIterator it = notStored.begin(); it != notStored.end(); ++it)
    keys += (keys.empty() ? "" : ",") + jsonString(it->first);
  const bool saved = ref.save();
  std::printf("{\"saved\":%s,\"notstored\":[%s]}\n", saved ? "true" : "false", keys.c_str());
  return 0;
}

// Registers the resolver before any command runs, since the commands open their file through
// FileRef. It is static so that the registered address stays good until exit. A command is chosen
// by its name and its argument count together; a mismatch in either falls through to the usage
// text and status 2.
int main(int argc, char **argv) {
#ifdef INTEROP_HAVE_OGGFLAC
  static OggFlacResolver oggFlac;
  FileRef::addFileTypeResolver(&oggFlac);
#endif
  if (argc == 2 && std::strcmp(argv[1], "caps") == 0) return caps();
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "pictures") == 0) return pictures(argv[2]);
  if (argc == 7 && std::strcmp(argv[1], "addpicture") == 0) return addPicture(argv);
  if (argc == 3 && std::strcmp(argv[1], "fields") == 0) return fields(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "setfields") == 0) return setFields(argc, argv);
  // Checks its own argument count, unlike the fixed-size commands above, and the 2 it returns for
  // a wrong one leads on to the usage text.
  if (argc >= 2 && std::strcmp(argv[1], "set") == 0) {
    int rc = set(argc, argv);
    if (rc != 2) return rc;
  }
  std::fprintf(stderr, "usage: interop_driver caps | dump FILE | set FILE SAVES TITLE ARTIST "
                       "ALBUM COMMENT GENRE YEAR TRACK | pictures FILE | addpicture FILE TYPE "
                       "MIME DESCRIPTION IMAGE\n");
  return 2;
}
