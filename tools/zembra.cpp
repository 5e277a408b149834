// zembra: show and change the tags of audio files from the command line. Built only on the
// library's public classes (FileRef, Tag, AudioProperties, String).
#include "audioproperties.h"
#include "fileref.h"
#include "tag.h"
#include "zembraversion.h"
#include "zfile.h"
#include "zpicture.h"
#include "zstring.h"
#include "zstringlist.h"
#include "zwriteoptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Zembra;

namespace {

const int ExitOk = 0;
const int ExitFailed = 1;
const int ExitUsage = 2;

const char *const HelpText =
    "Usage: zembra info [--all] [--json] FILE...\n"
    "       zembra set [OPTION...] FILE...\n"
    "       zembra pictures --extract DIR FILE...\n"
    "       zembra --help | --version\n"
    "\n"
    "Show or change the tag fields of MP3, Ogg Vorbis, Ogg Opus, FLAC, Ogg FLAC, Musepack, WavPack,\n"
    "Monkey's Audio, WAV, AIFF and MP4 files. The type of a file is chosen by its extension: .mp3,\n"
    ".ogg, .opus, .flac, .mpc, .wv, .ape, .wav, .aif, .aiff, .aifc, .m4a, .m4b, .m4p, .mp4 or .3g2,\n"
    "in any letter case (also .mp2, .mp1, .mpga, .mpp, .mp+), or by its contents when that fails.\n"
    "\n"
    "zembra info [--all] [--json] FILE...\n"
    "  Prints the seven tag fields (title, artist, album, comment, genre, year, track) and\n"
    "  the audio properties (length as m:ss.mmm, bitrate in kbit/s, sample rate in Hz,\n"
    "  channels, codec) of each FILE.\n"
    "  --json         print one JSON object per line, with the keys file, title, artist,\n"
    "                 album, comment, genre, year, track, length (whole seconds), bitrate,\n"
    "                 samplerate, channels, length_ms, samples (0 when the stream does not\n"
    "                 record them), bits_per_sample (0 when the codec has none), codec,\n"
    "                 lossless, format and tags (the kinds of tag in the file, such as\n"
    "                 \"ID3v2.4\", \"APE\", \"ID3v1\", \"Xiph\") (text as UTF-8; an absent\n"
    "                 year or track is 0), and\n"
    "                 pictures: a list of {type, mime, description, size}\n"
    "  Each picture (cover art) is shown with its type, MIME type, size in bytes and, where\n"
    "  the file stores it, width x height.\n"
    "  --all          also print every field of the tags by key (TITLE, ALBUMARTIST,\n"
    "                 TRACKNUMBER, MUSICBRAINZ_TRACKID, ...) with every value; with --json\n"
    "                 as the key \"fields\": {\"KEY\": [\"value\", ...], ...}\n"
    "\n"
    "zembra set [OPTION...] FILE...\n"
    "  Changes the given fields of each FILE and saves it; other fields are kept.\n"
    "  --title TEXT   set the title\n"
    "  --artist TEXT  set the artist\n"
    "  --album TEXT   set the album\n"
    "  --comment TEXT set the comment\n"
    "  --genre TEXT   set the genre\n"
    "  --year N       set the year (a whole number; 0 clears it)\n"
    "  --track N      set the track number (a whole number; 0 clears it)\n"
    "  --field KEY=VALUE\n"
    "                 set the field KEY (any letter case) to VALUE; repeat the option with\n"
    "                 the same KEY for several values; KEY= with nothing after it removes it\n"
    "  --remove KEY   remove every value of the field KEY\n"
    "  --id3v2-version 3|4\n"
    "                 the ID3v2 version written (default 4)\n"
    "  --padding BYTES\n"
    "                 the padding after a tag that must grow (default: 1 KiB plus 1% of the\n"
    "                 audio, at most 64 KiB; a tag that fits keeps its room)\n"
    "  --picture PATH add the image at PATH (JPEG, PNG, GIF or WebP) as a front cover\n"
    "  --picture-type N\n"
    "                 the picture type (0 to 20, as in ID3v2; 3 is the front cover) of the\n"
    "                 next --picture\n"
    "  --remove-pictures\n"
    "                 remove every picture before adding any\n"
    "  An empty TEXT clears the field. TEXT is read as UTF-8. --name=VALUE works as well.\n"
    "  A KEY that a file cannot store (one its tag format has no place for, or one that is\n"
    "  not valid there) is named on standard error; the file is still saved with the rest\n"
    "  and the exit status is 1.\n"
    "\n"
    "zembra pictures --extract DIR FILE...\n"
    "  Writes each picture of each FILE into the folder DIR as NAME.INDEX.EXT (NAME: the\n"
    "  last part of FILE's name; INDEX: from 0, in the order info lists them; EXT: from the\n"
    "  MIME type, such as jpg or png) and prints the names written.\n"
    "\n"
    "Common options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             end of options: every later argument is a FILE\n"
    "\n"
    "A file that cannot be opened or saved is named on standard error with the reason.\n"
    "Exit status: 0 when every file succeeded, 1 when any file failed, 2 for wrong usage.\n";

// ---- Text: decoding, escaping and output -------------------------------------------------

// Decodes UTF-8 into code points. An ill-formed sequence becomes U+FFFD when `replace` is set;
// otherwise decoding stops there and the result is false.
bool decodeUtf8(const std::string &in, std::u32string &out, bool replace) {
  out.clear();
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
      cp = lead & 0x1F;
      min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
      cp = lead & 0x0F;
      min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
      cp = lead & 0x07;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      if (!replace) return false;
      out.push_back(0xFFFD);
      ++i; // resynchronise on the next byte
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return true;
}

// The code points of a library string; a lone surrogate becomes U+FFFD.
std::u32string codePoints(const String &s) {
  std::u32string out;
  for (auto it = s.begin(); it != s.end(); ++it) {
    char32_t u = *it;
    if (u >= 0xD800 && u <= 0xDBFF) {
      auto next = it + 1;
      if (next != s.end() && *next >= 0xDC00 && *next <= 0xDFFF) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (*next - 0xDC00));
        it = next;
        continue;
      }
      u = 0xFFFD;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    out.push_back(u);
  }
  return out;
}

void appendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string hexEscape(const char *prefix, char32_t cp, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, static_cast<unsigned int>(cp));
  return buf;
}

// A JSON string literal (RFC 8259): quotes, backslashes and control characters escaped.
std::string jsonString(const std::u32string &text) {
  std::string out = "\"";
  for (char32_t cp : text) {
    switch (cp) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (cp < 0x20)
        out += hexEscape("\\u", cp, 4);
      else
        appendUtf8(out, cp);
    }
  }
  return out + "\"";
}

// Text for a terminal: tag values come from the files, so control characters are shown as
// escapes rather than sent to the terminal, and every field stays on one line.
std::string displayText(const std::u32string &text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp == '\n')
      out += "\\n";
    else if (cp == '\t')
      out += "\\t";
    else if (cp == '\r')
      out += "\\r";
    else if (cp < 0x20 || cp == 0x7F)
      out += hexEscape("\\x", cp, 2);
    else if (cp >= 0x80 && cp <= 0x9F)
      out += hexEscape("\\u", cp, 4);
    else
      appendUtf8(out, cp);
  }
  return out;
}

std::u32string fileNameText(const char *name) {
  std::u32string text;
  decodeUtf8(name, text, true);
  return text;
}

void printError(const char *name, const std::string &reason) {
  std::fprintf(stderr, "zembra: %s: %s\n", displayText(fileNameText(name)).c_str(), reason.c_str());
}

void usageError(const std::string &message) {
  std::fprintf(stderr, "zembra: %s\nTry 'zembra --help' for more information.\n", message.c_str());
}

// ---- Opening files -------------------------------------------------------------------------

std::string knownExtensions() {
  std::string list;
  const StringList exts = FileRef::defaultFileExtensions();
  for (auto it = exts.begin(); it != exts.end(); ++it) {
    if (!list.empty()) list += ", ";
    list += "." + it->to8Bit(true);
  }
  return list;
}

// Opens the file; on failure names it on standard error with the reason and returns a null
// reference.
FileRef openFile(const char *name, bool readProperties) {
  struct stat st;
  if (::stat(name, &st) != 0) {
    printError(name, std::strerror(errno));
    return FileRef();
  }
  if (S_ISDIR(st.st_mode)) {
    printError(name, std::strerror(EISDIR));
    return FileRef();
  }
  if (::access(name, R_OK) != 0) {
    printError(name, std::strerror(errno));
    return FileRef();
  }
  FileRef ref(name, readProperties);
  if (!ref.file()) {
    printError(name, "unknown file type (known extensions: " + knownExtensions() + ")");
    return FileRef();
  }
  if (ref.isNull()) {
    printError(name, "not a valid file of its type, or damaged");
    return FileRef();
  }
  return ref;
}

// ---- info ----------------------------------------------------------------------------------

struct Fields {
  PropertyMap all;
  String title, artist, album, comment, genre;
  unsigned int year = 0, track = 0;
  int length = 0, bitrate = 0, sampleRate = 0, channels = 0;
  PictureList pictures;
  int lengthMs = 0, bitsPerSample = 0;
  long long samples = 0;
  String codec, format;
  bool lossless = false;
  StringList tags;
};

Fields readFields(const FileRef &ref, bool all) {
  Fields f;
  if (all) f.all = ref.file()->properties();
  if (const Tag *tag = ref.tag()) {
    f.title = tag->title();
    f.artist = tag->artist();
    f.album = tag->album();
    f.comment = tag->comment();
    f.genre = tag->genre();
    f.year = tag->year();
    f.track = tag->track();
  }
  if (ref.file()) f.pictures = ref.file()->pictures();
  if (const AudioProperties *p = ref.audioProperties()) {
    f.length = p->length();
    f.bitrate = p->bitrate();
    f.sampleRate = p->sampleRate();
    f.channels = p->channels();
    f.lengthMs = p->lengthInMilliseconds();
    f.samples = p->samples();
    f.bitsPerSample = p->bitsPerSample();
    f.codec = p->codec();
    f.lossless = p->isLossless();
  }
  if (File *file = ref.file()) {
    f.format = file->formatName();
    f.tags = file->tagKinds();
  }
  return f;
}

void printJson(const char *name, const Fields &f, bool all) {
  std::string line = "{\"file\":" + jsonString(fileNameText(name));
  const std::pair<const char *, const String *> texts[] = {{"title", &f.title},
                                                           {"artist", &f.artist},
                                                           {"album", &f.album},
                                                           {"comment", &f.comment},
                                                           {"genre", &f.genre}};
  for (const auto &t : texts)
    line += std::string(",\"") + t.first + "\":" + jsonString(codePoints(*t.second));
  line += ",\"year\":" + std::to_string(f.year) + ",\"track\":" + std::to_string(f.track) +
          ",\"length\":" + std::to_string(f.length) + ",\"bitrate\":" + std::to_string(f.bitrate) +
          ",\"samplerate\":" + std::to_string(f.sampleRate) +
          ",\"channels\":" + std::to_string(f.channels) +
          ",\"length_ms\":" + std::to_string(f.lengthMs) +
          ",\"samples\":" + std::to_string(f.samples) +
          ",\"bits_per_sample\":" + std::to_string(f.bitsPerSample) +
          ",\"codec\":" + jsonString(codePoints(f.codec)) +
          ",\"lossless\":" + (f.lossless ? "true" : "false") +
          ",\"format\":" + jsonString(codePoints(f.format)) + ",\"tags\":[";
  for (auto it = f.tags.begin(); it != f.tags.end(); ++it)
    line += (it == f.tags.begin() ? "" : ",") + jsonString(codePoints(*it));
  line += "],\"pictures\":[";
  bool firstPicture = true;
  for (const Picture &p : f.pictures) {
    line += std::string(firstPicture ? "" : ",") + "{\"type\":" + std::to_string(p.type()) +
            ",\"mime\":" + jsonString(codePoints(p.mimeType())) +
            ",\"description\":" + jsonString(codePoints(p.description())) +
            ",\"size\":" + std::to_string(p.size()) + "}";
    firstPicture = false;
  }
  line += "]";
  if (all) {
    line += ",\"fields\":{";
    for (PropertyMap::ConstIterator it = f.all.begin(); it != f.all.end(); ++it) {
      if (it != f.all.begin()) line += ",";
      line += jsonString(codePoints(it->first)) + ":[";
      for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v) {
        if (v != it->second.begin()) line += ",";
        line += jsonString(codePoints(*v));
      }
      line += "]";
    }
    line += "}";
  }
  line += "}\n";
  std::fputs(line.c_str(), stdout);
}

// m:ss.mmm, as players show a length.
std::string clockTime(int milliseconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d.%03d", milliseconds / 60000, milliseconds / 1000 % 60,
                milliseconds % 1000);
  return buf;
}

void printHuman(const char *name, const Fields &f, bool all) {

  std::string out = displayText(fileNameText(name)) + "\n";
  // Labels are padded to one width; an empty value leaves no trailing blanks.
  auto field = [&out](std::string label, const std::string &value) {
    if (value.empty()) label.erase(label.find_last_not_of(' ') + 1);
    out += "  " + label + (value.empty() ? "" : " " + value) + "\n";
  };
  auto number = [](unsigned int n) { return n ? std::to_string(n) : std::string(); };
  field("title:      ", displayText(codePoints(f.title)));
  field("artist:     ", displayText(codePoints(f.artist)));
  field("album:      ", displayText(codePoints(f.album)));
  field("comment:    ", displayText(codePoints(f.comment)));
  field("genre:      ", displayText(codePoints(f.genre)));
  field("year:       ", number(f.year));
  field("track:      ", number(f.track));
  field("length:     ", clockTime(f.lengthMs));
  field("bitrate:    ", std::to_string(f.bitrate) + " kbit/s");
  field("sample rate:", std::to_string(f.sampleRate) + " Hz");
  field("channels:   ", std::to_string(f.channels));
  field("codec:      ", displayText(codePoints(f.codec)));
  for (const Picture &p : f.pictures) {
    std::string text = std::to_string(p.type()) + " (" + Picture::typeName(p.type()) + "), " +
                       displayText(codePoints(p.mimeType())) + ", " + std::to_string(p.size()) +
                       " bytes";
    if (p.width() && p.height())
      text += ", " + std::to_string(p.width()) + "x" + std::to_string(p.height());
    if (!p.description().isEmpty())
      text += ", \"" + displayText(codePoints(p.description())) + "\"";
    field("picture:    ", text);
  }
  if (all) {
    out += "  fields:\n";
    for (PropertyMap::ConstIterator it = f.all.begin(); it != f.all.end(); ++it) {
      for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
        out +=
            "    " + displayText(codePoints(it->first)) + "=" + displayText(codePoints(*v)) + "\n";
    }
  }
  std::fputs(out.c_str(), stdout);
}

// ---- Arguments -----------------------------------------------------------------------------

struct Options {
  bool help = false;
  bool json = false;
  bool all = false;
  // --field and --remove in the order given; no values removes the key.
  std::vector<std::pair<String, StringList>> fields;
  bool hasTitle = false, hasArtist = false, hasAlbum = false, hasComment = false, hasGenre = false,
       hasYear = false, hasTrack = false;
  String title, artist, album, comment, genre;
  unsigned int year = 0, track = 0;
  WriteOptions write;
  // set: pictures to add (path and type, in order), and whether every picture goes first.
  std::vector<std::pair<std::string, int>> pictures;
  int pictureType = Picture::FrontCover;
  bool removePictures = false;
  // pictures: the folder pictures are written into.
  std::string extractDir;
  bool hasExtract = false;
  std::vector<const char *> files;
};

bool parseNumber(const std::string &s, unsigned int &value) {
  if (s.empty()) {
    value = 0;
    return true;
  }
  unsigned long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned int>(c - '0');
    if (n > UINT_MAX) return false;
  }
  value = static_cast<unsigned int>(n);
  return true;
}

// Parses the arguments after the command; false (with a message written) on wrong usage.
bool parseArguments(bool setCommand, bool picturesCommand, int argc, char **argv, Options &o) {
  bool optionsDone = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    if (!setCommand && !picturesCommand && arg == "--json") {
      o.json = true;
      continue;
    }
    if (setCommand && arg == "--remove-pictures") {
      o.removePictures = true;
      continue;
    }
    if (!setCommand && arg == "--all") {
      o.all = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    const size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    struct TextOption {
      const char *name;
      bool *given;
      String *target;
    };
    const TextOption texts[] = {{"--title", &o.hasTitle, &o.title},
                                {"--artist", &o.hasArtist, &o.artist},
                                {"--album", &o.hasAlbum, &o.album},
                                {"--comment", &o.hasComment, &o.comment},
                                {"--genre", &o.hasGenre, &o.genre}};
    const TextOption *text = nullptr;
    for (const auto &t : texts) {
      if (setCommand && name == t.name) text = &t;
    }
    const bool isYear = setCommand && name == "--year";
    const bool isTrack = setCommand && name == "--track";
    const bool isField = setCommand && name == "--field";
    const bool isRemove = setCommand && name == "--remove";
    const bool isVersion = setCommand && name == "--id3v2-version";
    const bool isPadding = setCommand && name == "--padding";
    const bool isPicture = setCommand && name == "--picture";
    const bool isPictureType = setCommand && name == "--picture-type";
    const bool isExtract = picturesCommand && name == "--extract";
    if (!text && !isYear && !isTrack && !isVersion && !isPadding && !isField && !isRemove &&
        !isPicture && !isPictureType && !isExtract) {
      usageError("unknown option '" + displayText(fileNameText(arg.c_str())) + "'");
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        usageError("option '" + name + "' needs a value");
        return false;
      }
      value = argv[++i];
    }
    if (isPicture) {
      if (value.empty()) {
        usageError("option '" + name + "' needs a file name");
        return false;
      }
      o.pictures.emplace_back(value, o.pictureType);
      o.pictureType = Picture::FrontCover;
    } else if (isPictureType) {
      unsigned int n = 0;
      if (value.empty() || !parseNumber(value, n) || n > 20) {
        usageError("the value of '" + name + "' must be a picture type from 0 to 20");
        return false;
      }
      o.pictureType = static_cast<int>(n);
    } else if (isExtract) {
      if (value.empty()) {
        usageError("option '" + name + "' needs a folder");
        return false;
      }
      o.extractDir = value;
      o.hasExtract = true;
    } else if (isField || isRemove) {
      std::u32string decoded;
      if (!decodeUtf8(value, decoded, false)) {
        usageError("the value of '" + name + "' is not valid UTF-8");
        return false;
      }
      const size_t at = isField ? value.find('=') : value.size();
      if (at == std::string::npos || at == 0) {
        usageError(isField ? "the value of '--field' must be KEY=VALUE"
                           : "option '--remove' needs a KEY");
        return false;
      }
      const String key = String(value.substr(0, at), String::UTF8).upper();
      const String fieldValue =
          at < value.size() ? String(value.substr(at + 1), String::UTF8) : String();
      auto it = o.fields.begin();
      while (it != o.fields.end() && it->first != key)
        ++it;
      if (it == o.fields.end())
        it = o.fields.insert(o.fields.end(), std::make_pair(key, StringList()));
      if (isRemove)
        it->second.clear();
      else if (!fieldValue.isEmpty())
        it->second.append(fieldValue);
    } else if (text) {
      std::u32string decoded;
      if (!decodeUtf8(value, decoded, false)) {
        usageError("the value of '" + name + "' is not valid UTF-8");
        return false;
      }
      *text->given = true;
      *text->target = String(value, String::UTF8);
    } else if (isVersion) {
      if (value != "3" && value != "4") {
        usageError("the value of '" + name + "' must be 3 or 4");
        return false;
      }
      o.write.id3v2Version = value[0] - '0';
    } else if (isPadding) {
      unsigned int n = 0;
      if (value.empty() || !parseNumber(value, n)) {
        usageError("the value of '" + name + "' must be a whole number of bytes");
        return false;
      }
      o.write.padding = static_cast<long>(n);
    } else {
      unsigned int n = 0;
      if (!parseNumber(value, n)) {
        usageError("the value of '" + name + "' must be a whole number from 0 to " +
                   std::to_string(UINT_MAX));
        return false;
      }
      (isYear ? o.hasYear : o.hasTrack) = true;
      (isYear ? o.year : o.track) = n;
    }
  }
  return true;
}

int runInfo(const Options &o) {
  int status = ExitOk;
  bool first = true;
  for (const char *name : o.files) {
    FileRef ref = openFile(name, true);
    if (ref.isNull()) {
      status = ExitFailed;
      continue;
    }
    const Fields f = readFields(ref, o.all);
    if (o.json) {
      printJson(name, f, o.all);
    } else {
      if (!first) std::fputs("\n", stdout);
      printHuman(name, f, o.all);
      first = false;
    }
  }
  return status;
}

// The image at `path` as a picture of `type`, its MIME type told by its bytes; false (with a
// message written) for a file that cannot be read or is no JPEG, PNG, GIF or WebP image.
bool loadPicture(const std::string &path, int type, Picture &picture) {
  FILE *in = std::fopen(path.c_str(), "rb");
  struct stat st;
  if (!in || ::fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    printError(path.c_str(), in ? std::strerror(EISDIR) : std::strerror(errno));
    if (in) std::fclose(in);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) >= UINT_MAX) {
    printError(path.c_str(), "the image is too large");
    std::fclose(in);
    return false;
  }
  ByteVector data(static_cast<unsigned int>(st.st_size), 0);
  const size_t got = data.isEmpty() ? 0 : std::fread(data.data(), 1, data.size(), in);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed || got != data.size()) {
    printError(path.c_str(), "cannot read the image");
    return false;
  }
  const String mime = Picture::mimeTypeOf(data.mid(0, 16));
  if (mime.isEmpty()) {
    printError(path.c_str(), "not a JPEG, PNG, GIF or WebP image");
    return false;
  }
  picture = Picture(data, mime, type);
  return true;
}

int runSet(const Options &o) {
  int status = ExitOk;
  PictureList pictures;
  for (const auto &p : o.pictures) {
    Picture picture;
    if (!loadPicture(p.first, p.second, picture)) return ExitFailed; // no file is changed
    pictures.append(picture);
  }
  for (const char *name : o.files) {
    FileRef ref = openFile(name, false);
    if (ref.isNull()) {
      status = ExitFailed;
      continue;
    }
    Tag *tag = ref.tag();
    if (!tag) {
      printError(name, "the file has no tag that can be written");
      status = ExitFailed;
      continue;
    }
    if (o.hasTitle) tag->setTitle(o.title);
    if (o.hasArtist) tag->setArtist(o.artist);
    if (o.hasAlbum) tag->setAlbum(o.album);
    if (o.hasComment) tag->setComment(o.comment);
    if (o.hasGenre) tag->setGenre(o.genre);
    if (o.hasYear) tag->setYear(o.year);
    if (o.hasTrack) tag->setTrack(o.track);
    PropertyMap notStored;
    for (const auto &field : o.fields)
      notStored.merge(ref.file()->setProperty(field.first, field.second));
    for (PropertyMap::ConstIterator it = notStored.begin(); it != notStored.end(); ++it) {
      printError(name, "cannot store the field " + displayText(codePoints(it->first)) +
                           " in this file's tags");
      status = ExitFailed;
    }
    bool picturesOk = true;
    if (o.removePictures || !pictures.isEmpty()) {
      PictureList all = o.removePictures ? PictureList() : ref.file()->pictures();
      all.append(pictures);
      picturesOk = ref.file()->setPictures(all);
    }
    if (!picturesOk) {
      const File::SaveError why = ref.saveError();
      printError(name, std::string("cannot store the pictures: ") +
                           (why == File::SaveError::None ? "the format holds no pictures"
                                                         : File::saveErrorText(why)));
      status = ExitFailed;
    } else if (!ref.save(o.write)) {
      printError(name, std::string("cannot save: ") + File::saveErrorText(ref.saveError()));
      status = ExitFailed;
    }
  }
  return status;
}

// The last part of a path: a name from outside never leads out of the folder written into.
std::string baseName(const std::string &path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") name = "picture";
  return name;
}

int runPictures(const Options &o) {
  int status = ExitOk;
  struct stat st;
  if (::stat(o.extractDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    printError(o.extractDir.c_str(), ::stat(o.extractDir.c_str(), &st) != 0
                                         ? std::strerror(errno)
                                         : std::strerror(ENOTDIR));
    return ExitFailed;
  }
  for (const char *name : o.files) {
    FileRef ref = openFile(name, false);
    if (ref.isNull()) {
      status = ExitFailed;
      continue;
    }
    const PictureList pictures = ref.file()->pictures();
    unsigned int index = 0;
    for (const Picture &p : pictures) {
      const std::string out = o.extractDir + "/" + baseName(name) + "." + std::to_string(index++) +
                              "." + Picture::extensionOf(p.mimeType());
      const ByteVector data = p.data();
      FILE *f = std::fopen(out.c_str(), "wb");
      bool ok = f != nullptr;
      if (ok && !data.isEmpty()) ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
      if (f && std::fclose(f) != 0) ok = false;
      if (!ok || data.size() != p.size()) {
        printError(out.c_str(), f ? "cannot write the picture" : std::strerror(errno));
        status = ExitFailed;
        continue;
      }
      std::printf("%s\n", displayText(fileNameText(out.c_str())).c_str());
    }
  }
  return status;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    usageError("missing command");
    return ExitUsage;
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(HelpText, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? ExitOk : ExitFailed;
  }
  if (command == "--version") {
    std::printf("zembra %s\n", Zembra::version());
    return ExitOk;
  }
  const bool isSet = command == "set";
  const bool isPictures = command == "pictures";
  if (!isSet && !isPictures && command != "info") {
    usageError("unknown command '" + displayText(fileNameText(command.c_str())) + "'");
    return ExitUsage;
  }
  Options o;
  if (!parseArguments(isSet, isPictures, argc - 2, argv + 2, o)) return ExitUsage;
  if (o.help) {
    std::fputs(HelpText, stdout);
    return ExitOk;
  }
  if (o.files.empty()) {
    usageError("no FILE given");
    return ExitUsage;
  }
  if (isSet &&
      !(o.hasTitle || o.hasArtist || o.hasAlbum || o.hasComment || o.hasGenre || o.hasYear ||
        o.hasTrack || !o.fields.empty() || !o.pictures.empty() || o.removePictures)) {
    usageError("nothing to set: give at least one of --title, --artist, --album, --comment, "
               "--genre, --year, --track, --field, --remove, --picture, "
               "--remove-pictures");
    return ExitUsage;
  }
  if (isPictures && !o.hasExtract) {
    usageError("nothing to do: give --extract DIR");
    return ExitUsage;
  }
  int status = isSet ? runSet(o) : isPictures ? runPictures(o) : runInfo(o);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zembra: cannot write to standard output\n");
    status = ExitFailed;
  }
  return status;
}
