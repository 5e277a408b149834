// zembra: show and change the tags of audio files from the command line. Built only on the
// library's public classes (FileRef, Tag, AudioProperties, String, and the formats' files for
// stripping).
#include "aifffile.h"
#include "aifftexttag.h"
#include "audioproperties.h"
#include "endtagsfile.h"
#include "fileref.h"
#include "flacfile.h"
#include "id3v2tag.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "tag.h"
#include "wavfile.h"
#include "wavinfotag.h"
#include "xiphcomment.h"
#include "zembraversion.h"
#include "zfile.h"
#include "zpicture.h"
#include "zstring.h"
#include "zstringlist.h"
#include "zwriteoptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Zembra;

namespace {

// These values are the exit status promised at the end of the help text, so scripts may depend on
// them. Wrong usage is kept apart from work that failed.
const int ExitOk = 0;
const int ExitFailed = 1;
const int ExitUsage = 2;

// Printed as it is by --help, both alone and after a command. The options and limits named here
// are stated a second time in parseArguments, so the two have to be changed together.
const char *const HelpText =
    "Usage: zembra info [--all] [--json] FILE...\n"
    "       zembra set [OPTION...] FILE...\n"
    "       zembra pictures --extract DIR FILE...\n"
    "       zembra strip [--id3v1] [--id3v2] [--ape] [--xiph] FILE...\n"
    "       zembra copy SOURCE DEST...\n"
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
    "                 pictures: a list of {type, mime, description, size}. A file name\n"
    "                 that is not UTF-8 is shown with U+FFFD in file, and its bytes are\n"
    "                 given in base64 as file_bytes beside it\n"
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
    "                 the same KEY for several values; KEY= with nothing after it removes it;\n"
    "                 KEY=@PATH reads the value from the file PATH (@- from standard input),\n"
    "                 as it is (UTF-8); KEY=@@TEXT gives the value @TEXT\n"
    "  --remove KEY   remove every value of the field KEY\n"
    "  --id3v2-version 3|4\n"
    "                 the ID3v2 version written (default 4)\n"
    "  --padding BYTES\n"
    "                 the padding after a tag that must grow (default: 1 KiB plus 1% of the\n"
    "                 audio, at most 64 KiB; a tag that fits keeps its room)\n"
    "  --picture PATH add the image at PATH (JPEG, PNG, GIF or WebP) as a front cover;\n"
    "                 - reads it from standard input\n"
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
    "zembra copy SOURCE DEST...\n"
    "  Copies every field of SOURCE (as info --all lists them) into each DEST, of any\n"
    "  format, each replacing the values of its KEY there, and SOURCE's pictures in place of\n"
    "  DEST's when SOURCE has any. A field DEST cannot store is named as an error.\n"
    "\n"
    "zembra strip [--id3v1] [--id3v2] [--ape] [--xiph] FILE...\n"
    "  Removes every tag of each FILE, or only the kinds named, in one save; the audio is\n"
    "  left as it is.\n"
    "  --id3v1        ID3v1 tags (MP3, FLAC, Musepack, WavPack, Monkey's Audio)\n"
    "  --id3v2        ID3v2 tags (MP3, FLAC, Musepack, in front of WavPack and Monkey's\n"
    "                 Audio; the ID3v2 chunk of WAV and AIFF)\n"
    "  --ape          APE tags (MP3, Musepack, WavPack, Monkey's Audio)\n"
    "  --xiph         Xiph comments (Ogg Vorbis, Ogg Opus, FLAC, Ogg FLAC), with a FLAC\n"
    "                 file's pictures\n"
    "  With no kind named, a WAV file's INFO list and an AIFF file's text chunks go too,\n"
    "  and in MP4 files every field and picture.\n"
    "\n"
    "Common options (every command):\n"
    "  -h, --help     show this help and exit (zembra COMMAND --help as well)\n"
    "  --version      show the version and exit\n"
    "  -r, --recursive\n"
    "                 walk every FILE that is a folder: the files in it of a type the\n"
    "                 library reads are done, others skipped; names are shown as the folder\n"
    "                 given followed by the path inside it\n"
    "  --follow       with -r, walk symbolic links to folders too (not done by default)\n"
    "  -j, --jobs N   work on N files at once (default: the number of processors); the\n"
    "                 output is in the order of the files all the same\n"
    "  -q, --quiet    print nothing but errors\n"
    "  -v, --verbose  name each file changed (set, strip, copy)\n"
    "  --             end of options: every later argument is a FILE\n"
    "  With -r and more than a few hundred files, a progress line is shown on standard\n"
    "  error when it is a terminal.\n"
    "\n"
    "A file that cannot be opened or saved is named on standard error with the reason.\n"
    "Exit status: 0 when every file succeeded, 1 when any file failed or standard output\n"
    "could not be written, 2 for wrong usage.\n";

// ---- Text: decoding, escaping and output -------------------------------------------------

// Decodes UTF-8 into code points. An ill-formed sequence becomes U+FFFD when `replace` is set;
// otherwise decoding stops there and the result is false.
bool decodeUtf8(const std::string &in, std::u32string &out, bool replace) {
  // Works through the input one sequence at a time: the lead byte gives the length and the first
  // bits, and each continuation byte adds six more. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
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
    // A length of 0 marks a byte that cannot start a sequence. It stays 0 for 80 to C1 and F5 to
    // FF, which the ranges below leave out.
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
    // The length is checked against the end before any continuation byte is read, so a sequence
    // cut off at the end of the input counts as ill-formed.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // Three forms pass the bit patterns and are still wrong: overlong ones (E0 80 80 gives 0,
    // below 0x800), values past the last code point (F4 90 80 80 gives 0x110000) and surrogates.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      if (!replace) return false;
      out.push_back(0xFFFD);
      // Only one byte is dropped, so a good character after a broken sequence survives: E2 82 41
      // gives U+FFFD twice and then "A".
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
  // Joins surrogate pairs, since the output functions below expect one value per character. D83D
  // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  std::u32string out;
  for (auto it = s.begin(); it != s.end(); ++it) {
    char32_t u = *it;
    if (u >= 0xD800 && u <= 0xDBFF) {
      auto next = it + 1;
      // The end is tested before the next unit is read, so a high surrogate in last place is
      // replaced like any other lone one.
      if (next != s.end() && *next >= 0xDC00 && *next <= 0xDFFF) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (*next - 0xDC00));
        // Moves to the second half of the pair; the loop's own step then goes past it.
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

// Expects a code point that is no surrogate and not above 0x10FFFF, and does not check it.
// decodeUtf8 and codePoints both keep to that. As an example, 0x20AC gives E2 82 AC.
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
      // JSON asks for escapes only below 0x20. Everything above, U+007F included, is written as
      // UTF-8.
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
  // Code points 0x80 to 0x9F are escaped as well, because some terminals obey them as control
  // codes. A backslash in the text is shown as it is, so the result is for reading and cannot be
  // turned back into the value.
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
  // With `replace` set the decoding cannot fail, so its result needs no check. Bytes that are no
  // UTF-8 come out as U+FFFD.
  decodeUtf8(name, text, true);
  return text;
}

// What the work on one file prints; files done in parallel are printed in their order.
struct Report {
  // `out` is dropped under --quiet, while `err` is printed regardless.
  std::string out, err;
  // Set by printError. The functions that work on a file return nothing, so this is how runAll
  // learns that one failed.
  bool failed = false;
};

// The report of the file this thread works on; errors go straight to standard error outside.
thread_local Report *currentReport = nullptr;

// The name is escaped here but the reason is printed as given, so a caller that puts text from a
// file into the reason has to pass it through displayText first.
void printError(const char *name, const std::string &reason) {
  const std::string line = "zembra: " + displayText(fileNameText(name)) + ": " + reason + "\n";
  if (currentReport) {
    // During the work on a file the line is only kept. Printed at once, the messages of files done
    // in parallel would mix and lose their order.
    currentReport->err += line;
    currentReport->failed = true;
  } else {
    // Outside the work on a file nothing records the failure, so the caller has to return it
    // itself, as walkFolder and loadPicture do.
    std::fputs(line.c_str(), stderr);
  }
}

// Goes straight to standard error, as it is used only while arguments are being checked, before
// any work starts. The message is printed as given.
void usageError(const std::string &message) {
  std::fprintf(stderr, "zembra: %s\nTry 'zembra --help' for more information.\n", message.c_str());
}

// ---- Opening files -------------------------------------------------------------------------

std::string knownExtensions() {
  // Asks the library for its list, so the error text follows whatever types it supports. The
  // result looks like ".mp3, .ogg".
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
// A file found by walking a folder (`walked`) whose type is unknown is skipped silently: a null
// reference with `skipped` set.
FileRef openFile(const char *name, bool readProperties, bool walked = false,
                 bool *skipped = nullptr) {
  // The checks run from the most specific reason to the least. FileRef only says whether it could
  // open something, so a missing file, a folder or a lack of permission has to be found out first
  // for the message to name it.
  struct stat st;
  if (::stat(name, &st) != 0) {
    printError(name, std::strerror(errno));
    return FileRef();
  }
  // Folders given with -r have been replaced by the files in them before this point, so this is
  // met for a folder named without -r.
  if (S_ISDIR(st.st_mode)) {
    printError(name, std::strerror(EISDIR));
    return FileRef();
  }
  if (::access(name, R_OK) != 0) {
    printError(name, std::strerror(errno));
    return FileRef();
  }
  FileRef ref(name, readProperties);
  // No file object means that no type matched. In a walked folder that is normal, for instance for
  // cover images and playlists, so it is neither an error nor a failure.
  if (!ref.file() && walked) {
    if (skipped) *skipped = true;
    return FileRef();
  }
  if (!ref.file()) {
    printError(name, "unknown file type (known extensions: " + knownExtensions() + ")");
    return FileRef();
  }
  // Here the type was recognised but the contents could not be read as that type. This is reported
  // for walked files too.
  if (ref.isNull()) {
    printError(name, "not a valid file of its type, or damaged");
    return FileRef();
  }
  return ref;
}

// ---- info ----------------------------------------------------------------------------------

struct Fields {
  // The tag's key and value list, filled only for --all. The rest is read every time, so jsonText
  // and humanText work from one set of values and need no access to the file.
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
  // Tag, file and audio properties are each tested by themselves. What is absent keeps the empty
  // or zero default of Fields, and the output then shows it as such.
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
    // Both lengths are kept: whole seconds and milliseconds go to JSON, while the text form prints
    // the milliseconds only.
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

std::string jsonText(const char *name, const Fields &f, bool all) {
  // Builds the object by hand, one line for each file. All text goes through jsonString, and the
  // numbers are always present, with 0 for an absent one.
  std::string line = "{\"file\":" + jsonString(fileNameText(name));
  // A name that is no UTF-8 is shown with U+FFFD in "file"; its bytes stay recoverable.
  std::u32string exact;
  // The strict decoding serves only as a test; its output is not used. "file_bytes" appears only
  // when the name does not decode.
  if (!decodeUtf8(name, exact, false))
    line += ",\"file_bytes\":\"" +
            std::string(ByteVector(name).toBase64().data(), ByteVector(name).toBase64().size()) +
            "\"";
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
  // The pictures are separated by a flag, since this loop has no iterator to compare with the
  // start of the list.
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
    // Keys come in the order of the map. Each has an array even for a single value, so a reader of
    // the output does not have to handle two forms.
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
  return line + "}\n";
}

// m:ss.mmm, as players show a length.
std::string clockTime(int milliseconds) {
  // Minutes are not split into hours: 3723004 ms gives 62:03.004, and 250 ms gives 0:00.250.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d.%03d", milliseconds / 60000, milliseconds / 1000 % 60,
                milliseconds % 1000);
  return buf;
}

std::string humanText(const char *name, const Fields &f, bool all) {
  std::string out = displayText(fileNameText(name)) + "\n";
  // Labels are padded to one width; an empty value leaves no trailing blanks.
  auto field = [&out](std::string label, const std::string &value) {
    // The label is padded for a value that is not there, so its blanks are cut: "year:       "
    // becomes "year:". It is taken by value because of this change.
    if (value.empty()) label.erase(label.find_last_not_of(' ') + 1);
    out += "  " + label + (value.empty() ? "" : " " + value) + "\n";
  };
  // Zero means absent for the year and the track, so they give an empty value. The audio numbers
  // do not go through here and are printed even as 0.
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
    // The size in pixels is shown only when both sides are known; a 0 in either leaves it out.
    if (p.width() && p.height())
      text += ", " + std::to_string(p.width()) + "x" + std::to_string(p.height());
    if (!p.description().isEmpty())
      text += ", \"" + displayText(codePoints(p.description())) + "\"";
    field("picture:    ", text);
  }
  if (all) {
    out += "  fields:\n";
    // One line for each value, so a key with three values is printed three times. KEY=VALUE is
    // also the form that --field takes.
    for (PropertyMap::ConstIterator it = f.all.begin(); it != f.all.end(); ++it) {
      for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
        out +=
            "    " + displayText(codePoints(it->first)) + "=" + displayText(codePoints(*v)) + "\n";
    }
  }
  return out;
}

// The name shown for an input: "-" is standard input.
const char *inputName(const std::string &path) {
  // The pointer returned for a path belongs to the string passed in and must not be kept longer
  // than that string.
  return path == "-" ? "standard input" : path.c_str();
}

// The whole of the file at `path` ("-": standard input); false (with a message written) when it
// cannot be read, is no regular file or is too large for a value.
bool readInput(const std::string &path, ByteVector &data) {
  // Standard input is neither opened nor closed here, and it skips the check for a regular file,
  // so a pipe works for "-".
  const bool standardInput = path == "-";
  FILE *in = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    printError(path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st;
  // The test uses the handle already opened, so it looks at the very file that will be read. It is
  // needed because opening a folder for reading can succeed on some systems.
  if (!standardInput && (::fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode))) {
    printError(path.c_str(), std::strerror(EISDIR));
    std::fclose(in);
    return false;
  }
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  bool tooLarge = false;
  // `tooLarge` is tested first, so nothing more is read once the limit is passed. A read that
  // returns 0 ends the loop for the end of the file and for an error alike; ferror tells them
  // apart afterwards.
  while (!tooLarge && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    bytes.append(buffer, got);
    // ByteVector is given its length as an unsigned int. Stopping here keeps the cast at the end
    // of this function from wrapping round to a small number.
    tooLarge = bytes.size() >= UINT_MAX;
  }
  // Has to be asked before fclose, after which the stream may not be used.
  const bool failed = std::ferror(in) != 0;
  if (!standardInput) std::fclose(in);
  if (failed || tooLarge) {
    printError(inputName(path), tooLarge ? "too large" : "cannot read it");
    return false;
  }
  data = ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return true;
}

// ---- Arguments -----------------------------------------------------------------------------

enum StripKind { StripID3v1 = 1, StripID3v2 = 2, StripAPE = 4, StripXiph = 8, StripAll = 15 };
// Given by the first argument. It decides which options parseArguments accepts and which function
// runCommand gives to runAll.
enum class Command { Info, Set, Pictures, Strip, Copy };

// Filled by parseArguments, completed by main, and only read from then on. The worker threads
// share it through a const reference without a lock, so nothing may change it while they run.
struct Options {
  bool help = false;
  bool json = false;
  bool all = false;
  // --field and --remove in the order given; no values removes the key.
  std::vector<std::pair<String, StringList>> fields;
  // Whether an option was given is kept apart from its value, because an empty text or a 0 is a
  // real request: it clears the field.
  bool hasTitle = false, hasArtist = false, hasAlbum = false, hasComment = false, hasGenre = false,
       hasYear = false, hasTrack = false;
  String title, artist, album, comment, genre;
  unsigned int year = 0, track = 0;
  WriteOptions write;
  // set: pictures to add (path and type, in order), and whether every picture goes first.
  std::vector<std::pair<std::string, int>> pictures;
  // The type waiting for the next --picture. It goes back to the front cover after each use, so
  // one --picture-type does not reach later pictures.
  int pictureType = Picture::FrontCover;
  bool removePictures = false;
  // pictures: the folder pictures are written into.
  std::string extractDir;
  bool hasExtract = false;
  // strip: the kinds of tag removed (StripKind bits; none given: all).
  int stripKinds = 0;
  bool recursive = false, follow = false, quiet = false, verbose = false;
  unsigned int jobs = 0; // 0: the number of processors
  bool standardInputUsed = false;
  bool inputFailed = false; // a value's file could not be read: a failure, not wrong usage
  // Standard input holds one value at most; false (with a message written) the second time.
  bool useStandardInput() {
    // The first reader takes standard input to its end, so a second one would get an empty value.
    // --picture and --field share this check.
    if (standardInputUsed) {
      usageError("standard input ('-') can be read for one value only");
      return false;
    }
    standardInputUsed = true;
    return true;
  }
  // These point into argv, which lasts as long as the program, so the text is not copied.
  std::vector<const char *> files;
};

// An empty string gives 0, which is how "--year=" clears the year. The options that need a real
// number test for an empty value before they call this.
bool parseNumber(const std::string &s, unsigned int &value) {
  if (s.empty()) {
    value = 0;
    return true;
  }
  unsigned long long n = 0;
  for (char c : s) {
    // Digits only: a sign, a blank or a decimal point is refused, so "-1" cannot turn into a huge
    // value.
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned int>(c - '0');
    // Tested after each digit. The value is at most UINT_MAX before the next multiplication, so
    // ten times that plus 9 fits easily in 64 bits, however long the input is.
    if (n > UINT_MAX) return false;
  }
  value = static_cast<unsigned int>(n);
  return true;
}

// A field value "@PATH" is read from the file at PATH ("@-": standard input, read once); "@@"
// stands for a value that starts with "@". False (with a message written) when the file cannot
// be read or is not UTF-8 text.
bool fieldValueText(std::string &text, Options &o) {
  // Must come before the test for a single "@", or "@@TEXT" would be taken as a file called
  // "@TEXT". One "@" is removed and the rest is the value.
  if (text.compare(0, 2, "@@") == 0) {
    text.erase(0, 1);
    return true;
  }
  if (text.empty() || text[0] != '@') return true;
  const std::string path = text.substr(1);
  // `inputFailed` is left alone here: asking for standard input twice is wrong usage, and main
  // then exits with 2.
  if (path == "-" && !o.useStandardInput()) return false;
  ByteVector data;
  if (!readInput(path, data)) {
    // Tells main that the arguments were right and the reading failed, so that it exits with 1.
    o.inputFailed = true;
    return false;
  }
  // The contents are taken as they are, so a newline at the end of the file becomes part of the
  // value.
  text.assign(data.data(), data.size());
  std::u32string decoded;
  if (!decodeUtf8(text, decoded, false)) {
    printError(inputName(path), "not UTF-8 text");
    o.inputFailed = true;
    return false;
  }
  return true;
}

// Parses the arguments after the command; false (with a message written) on wrong usage.
bool parseArguments(Command command, int argc, char **argv, Options &o) {
  // Goes through the arguments once. Options without a value are dealt with first and `continue`;
  // what is left must be an option with a value, or it is unknown. Files and options may be mixed
  // in any order.
  const bool setCommand = command == Command::Set;
  const bool picturesCommand = command == Command::Pictures;
  bool optionsDone = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // The length test lets a single "-" and an empty argument through as file names rather than
    // options.
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so a wrong option later in the line is still reported instead
      // of the help.
      o.help = true;
      continue;
    }
    if (command == Command::Info && arg == "--json") {
      o.json = true;
      continue;
    }
    struct Flag {
      const char *shortName, *longName;
      bool *target;
    };
    // The table has no test of the command, so these four are accepted by every one of them.
    const Flag flags[] = {{"-r", "--recursive", &o.recursive},
                          {nullptr, "--follow", &o.follow},
                          {"-q", "--quiet", &o.quiet},
                          {"-v", "--verbose", &o.verbose}};
    bool isFlag = false;
    for (const Flag &f : flags) {
      if ((f.shortName && arg == f.shortName) || arg == f.longName) {
        *f.target = true;
        isFlag = true;
      }
    }
    if (isFlag) continue;
    if (command == Command::Strip) {
      const std::pair<const char *, int> kinds[] = {{"--id3v1", StripID3v1},
                                                    {"--id3v2", StripID3v2},
                                                    {"--ape", StripAPE},
                                                    {"--xiph", StripXiph}};
      for (const auto &k : kinds) {
        if (arg == k.first) {
          // Kinds add up as bits: --id3v1 with --ape gives 1 | 4 = 5, and the same option given
          // twice changes nothing.
          o.stripKinds |= k.second;
          isFlag = true;
        }
      }
      if (isFlag) continue;
    }
    if (setCommand && arg == "--remove-pictures") {
      o.removePictures = true;
      continue;
    }
    if (command == Command::Info && arg == "--all") {
      o.all = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    const size_t eq = arg.find('=');
    // Only long options take "=VALUE", and the first "=" splits them, so "--title=a=b" has the
    // value "a=b".
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    } else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2) {
      // "-j4" is the one short option that takes its value in the same argument.
      name = "-j";
      value = arg.substr(2);
      inlineValue = true;
    }
    const bool isJobs = name == "-j" || name == "--jobs";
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
      // For other commands this stays null, so "info --title x" ends up as an unknown option.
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
        !isPicture && !isPictureType && !isExtract && !isJobs) {
      usageError("unknown option '" + displayText(fileNameText(arg.c_str())) + "'");
      return false;
    }
    if (!inlineValue) {
      // The next argument is taken whatever it looks like, so "--title -x" sets the title "-x".
      // Only the end of the line is an error.
      if (i + 1 >= argc) {
        usageError("option '" + name + "' needs a value");
        return false;
      }
      value = argv[++i];
    }
    if (isJobs) {
      unsigned int n = 0;
      // 0 is refused here because Options uses it for "as many as there are processors". The upper
      // bound keeps a slip of the finger from starting a huge number of threads.
      if (value.empty() || !parseNumber(value, n) || n == 0 || n > 1024) {
        usageError("the value of '" + name + "' must be a number of jobs from 1 to 1024");
        return false;
      }
      o.jobs = n;
    } else if (isPicture) {
      if (value.empty()) {
        usageError("option '" + name + "' needs a file name");
        return false;
      }
      // Standard input is claimed now but read later, in loadPicture, so it has to be marked as
      // used here for a following "@-" to be refused.
      if (value == "-" && !o.useStandardInput()) return false;
      // The path is stored with the type in force at this point, so --picture-type has to stand
      // before its --picture.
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
      // The value is decoded only to refuse bad UTF-8. The decoded text is not needed, as String
      // does its own conversion below.
      if (!decodeUtf8(value, decoded, false)) {
        usageError("the value of '" + name + "' is not valid UTF-8");
        return false;
      }
      // For --remove the whole value is the key, so the split is put at its end. A position of 0
      // means an empty key and is refused for both options.
      const size_t at = isField ? value.find('=') : value.size();
      if (at == std::string::npos || at == 0) {
        usageError(isField ? "the value of '--field' must be KEY=VALUE"
                           : "option '--remove' needs a KEY");
        return false;
      }
      std::string valueText = at < value.size() ? value.substr(at + 1) : std::string();
      if (isField && !fieldValueText(valueText, o)) return false;
      // Upper case makes "artist" and "ARTIST" one entry, so that repeated options find it.
      const String key = String(value.substr(0, at), String::UTF8).upper();
      const String fieldValue = String(valueText, String::UTF8);
      // A linear search through a vector, not a map, so that the keys keep the order in which they
      // were first given.
      auto it = o.fields.begin();
      while (it != o.fields.end() && it->first != key)
        ++it;
      if (it == o.fields.end())
        it = o.fields.insert(o.fields.end(), std::make_pair(key, StringList()));
      // --remove drops the values collected so far, but the entry stays: an entry with no values
      // asks for the key's removal. "--field A=1 --remove A --field A=2" leaves the single value
      // 2.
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
      // The value is known to be one of two digits, so taking away '0' gives the number.
      o.write.id3v2Version = value[0] - '0';
    } else if (isPadding) {
      unsigned int n = 0;
      // An empty value is refused, as parseNumber would turn it into a padding of 0.
      if (value.empty() || !parseNumber(value, n)) {
        usageError("the value of '" + name + "' must be a whole number of bytes");
        return false;
      }
      o.write.padding = static_cast<long>(n);
    } else {
      // Only --year and --track come here, every other option having its own branch. An empty
      // value is accepted and gives 0, which clears the field.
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

// The image at `path` as a picture of `type`, its MIME type told by its bytes; false (with a
// message written) for a file that cannot be read or is no JPEG, PNG, GIF or WebP image.
bool loadPicture(const std::string &path, int type, Picture &picture) {
  ByteVector data;
  if (!readInput(path, data)) return false;
  // The first bytes are enough to tell the image formats apart. The name's extension is not looked
  // at, which also makes standard input work.
  const String mime = Picture::mimeTypeOf(data.mid(0, 16));
  if (mime.isEmpty()) {
    printError(inputName(path), "not a JPEG, PNG, GIF or WebP image");
    return false;
  }
  picture = Picture(data, mime, type);
  return true;
}

// ---- The work on one file ------------------------------------------------------------------

// A file to work on: named on the command line, or found by walking a folder given.
struct Item {
  std::string name;
  // Makes openFile pass over a file of unknown type without a message. For a file the user named,
  // the same thing is an error.
  bool walked = false;
};

// One object is shared by all the threads through a const reference. The options are held by
// reference too, so they have to outlive it.
struct Work {
  const Options &options;
  PictureList pictures; // set: the images to add, loaded once; copy: the source's
  PropertyMap fields;   // copy: the source's
};

// Like the other functions for a file, this fills the report and prints nothing; runAll does the
// printing in the order of the files. openFile has already reported the reason when the reference
// is null.
void infoFile(const Work &w, const Item &item, Report &r) {
  bool skipped = false;
  FileRef ref = openFile(item.name.c_str(), true, item.walked, &skipped);
  if (ref.isNull()) return;
  const Fields f = readFields(ref, w.options.all);
  r.out = w.options.json ? jsonText(item.name.c_str(), f, w.options.all)
                         : humanText(item.name.c_str(), f, w.options.all);
}

void reportChanged(const Work &w, const Item &item, Report &r) {
  // Written to `out`, so --quiet wins over --verbose.
  if (w.options.verbose) r.out += displayText(fileNameText(item.name.c_str())) + "\n";
}

// Names each field the file's tags could not store, as a failure of the file.
void reportNotStored(const char *name, const PropertyMap &notStored) {
  // The file is marked as failed through printError, but nothing stops here: the caller still
  // saves the fields that could be stored.
  for (PropertyMap::ConstIterator it = notStored.begin(); it != notStored.end(); ++it)
    printError(name, "cannot store the field " + displayText(codePoints(it->first)) +
                         " in this file's tags");
}

// Sets the pictures (when given) and saves with the options' WriteOptions; failures named.
void saveChanged(const Work &w, const Item &item, FileRef &ref, const PictureList *pictures,
                 Report &r) {
  // The common end of set and copy. A null `pictures` leaves those of the file alone, while an
  // empty list takes them all out.
  const char *name = item.name.c_str();
  // When the pictures are refused no save follows, so the fields changed in memory are not written
  // by this function either.
  if (pictures && !ref.file()->setPictures(*pictures)) {
    // No recorded error means that the format has no place for pictures; otherwise the library's
    // own reason is printed.
    const File::SaveError why = ref.saveError();
    printError(name, std::string("cannot store the pictures: ") +
                         (why == File::SaveError::None ? "the format holds no pictures"
                                                       : File::saveErrorText(why)));
  } else if (!ref.save(w.options.write)) {
    printError(name, std::string("cannot save: ") + File::saveErrorText(ref.saveError()));
  } else {
    reportChanged(w, item, r);
  }
}

// All changes are made in memory first and written by one save at the end, so a return before that
// leaves the file alone.
void setFile(const Work &w, const Item &item, Report &r) {
  const Options &o = w.options;
  const char *name = item.name.c_str();
  // Audio properties are not asked for, as nothing here uses them.
  FileRef ref = openFile(name, false, item.walked);
  if (ref.isNull()) return;
  Tag *tag = ref.tag();
  if (!tag) {
    printError(name, "the file has no tag that can be written");
    return;
  }
  // Only the fields named on the command line are touched. An empty text passes this test and
  // clears its field.
  if (o.hasTitle) tag->setTitle(o.title);
  if (o.hasArtist) tag->setArtist(o.artist);
  if (o.hasAlbum) tag->setAlbum(o.album);
  if (o.hasComment) tag->setComment(o.comment);
  if (o.hasGenre) tag->setGenre(o.genre);
  if (o.hasYear) tag->setYear(o.year);
  if (o.hasTrack) tag->setTrack(o.track);
  // The --field and --remove entries are applied after the plain setters, so where both speak of
  // one field, --field is the later to act. What cannot be stored is collected and named together.
  PropertyMap notStored;
  for (const auto &field : o.fields)
    notStored.merge(ref.file()->setProperty(field.first, field.second));
  reportNotStored(name, notStored);
  PictureList all;
  const bool changePictures = o.removePictures || !w.pictures.isEmpty();
  if (changePictures) {
    // The new pictures go behind those already there. With --remove-pictures the list starts
    // empty, and without any --picture it stays so, which removes them all.
    if (!o.removePictures) all = ref.file()->pictures();
    all.append(w.pictures);
  }
  saveChanged(w, item, ref, changePictures ? &all : nullptr, r);
}

// copy: the fields of the source, each key replacing the values under it, and its pictures in
// place of those of the file when it has any.
void copyFile(const Work &w, const Item &item, Report &r) {
  const char *name = item.name.c_str();
  FileRef ref = openFile(name, false, item.walked);
  if (ref.isNull()) return;
  PropertyMap notStored;
  // Only keys the source has are set; the other fields of the destination are left as they are.
  for (PropertyMap::ConstIterator it = w.fields.begin(); it != w.fields.end(); ++it)
    notStored.merge(ref.file()->setProperty(it->first, it->second));
  reportNotStored(name, notStored);
  // A source without pictures passes null, so the destination keeps its own.
  saveChanged(w, item, ref, w.pictures.isEmpty() ? nullptr : &w.pictures, r);
}

// Removes every field of the comment; its vendor string is not a tag value and stays.
void emptyXiphComment(Ogg::XiphComment *comment) {
  if (!comment) return;
  // The keys are copied out first, because removeField changes the fields that the loop above goes
  // through.
  std::vector<String> keys;
  for (const auto &field : comment->fieldsByKey())
    keys.push_back(field.first);
  for (const String &key : keys)
    comment->removeField(key);
}

// The MPEG tag kinds of the StripKind bits.
int mpegKinds(int kinds) {
  // Translates the bits one by one, since the library's values need not equal those of StripKind.
  // Xiph has no counterpart here: 9, ID3v1 with Xiph, gives ID3v1Tags alone, and Xiph alone gives
  // 0.
  return ((kinds & StripID3v1) ? MPEG::File::ID3v1Tags : 0) |
         ((kinds & StripID3v2) ? MPEG::File::ID3v2Tags : 0) |
         ((kinds & StripAPE) ? MPEG::File::APETags : 0);
}

// Removes every frame, pictures and frames kept unread too, so that the save drops the tag.
void emptyID3v2Tag(ID3v2::Tag *tag) {
  if (!tag) return;
  // Takes the first frame anew each time, as an iterator into the list might not survive a
  // removal. The loop ends because every round makes the list shorter.
  while (!tag->frames().isEmpty())
    tag->removeFrame(tag->frames().front());
}

// The kinds of the files with tags at their end (Musepack's have the same values).
int endTagsKinds(int kinds) {
  // stripTags uses this mapping for MPC::File too. Should the values ever differ, the build stops
  // here instead of the wrong tag being removed.
  static_assert(int(MPC::File::ID3v1Tags) == int(EndTagsFile::ID3v1Tags) &&
                    int(MPC::File::ID3v2Tags) == int(EndTagsFile::ID3v2Tags) &&
                    int(MPC::File::APETags) == int(EndTagsFile::APETags),
                "one mapping for both");
  return ((kinds & StripID3v1) ? EndTagsFile::ID3v1Tags : 0) |
         ((kinds & StripID3v2) ? EndTagsFile::ID3v2Tags : 0) |
         ((kinds & StripAPE) ? EndTagsFile::APETags : 0);
}

// WAV and AIFF: the ID3v2 chunk is the ID3v2 kind; the INFO list and the text chunks go only
// with every tag.
bool stripChunks(RIFF::File *riff, int kinds) {
  if (kinds & StripID3v2) emptyID3v2Tag(riff->ID3v2Tag());
  // Reached for all kinds together (15), which also has the ID3v2 bit, so the chunk above has been
  // emptied as well and one save writes it all.
  if (kinds == StripAll) {
    if (auto *wav = dynamic_cast<RIFF::WAV::File *>(riff)) wav->infoTag()->clear();
    if (auto *aiff = dynamic_cast<RIFF::AIFF::File *>(riff)) aiff->textTag()->clear();
  }
  // Nothing was changed for kinds such as --ape alone, so the file counts as done without being
  // written.
  if (!(kinds & StripID3v2) && kinds != StripAll) return true;
  return riff->save();
}

// Removes the tags of the kinds given in one save, with the format's own means where it has
// them; a format without a kind named has nothing of it to remove. False when the save failed.
bool stripTags(File *file, int kinds) {
  // The tests run in turn and each type that matches returns. A mapping of 0 means that no kind
  // named exists in this format, which is a success with the file left alone.
  if (auto *mpeg = dynamic_cast<MPEG::File *>(file))
    return mpegKinds(kinds) == 0 || mpeg->strip(mpegKinds(kinds));
  if (auto *mpc = dynamic_cast<MPC::File *>(file))
    return endTagsKinds(kinds) == 0 || mpc->strip(endTagsKinds(kinds));
  if (auto *endTags = dynamic_cast<EndTagsFile *>(file))
    return endTagsKinds(kinds) == 0 || endTags->strip(endTagsKinds(kinds));
  if (auto *riff = dynamic_cast<RIFF::File *>(file)) return stripChunks(riff, kinds);
  WriteOptions options;
  // FLAC has no branch by kind in the library call used here: the object is changed step by step
  // and written by one save.
  if (auto *flac = dynamic_cast<FLAC::File *>(file)) {
    // An empty comment, so that a save copies no values of the ID3 tags into a new one.
    flac->xiphComment(true);
    if (kinds & StripXiph) {
      emptyXiphComment(flac->xiphComment());
      // The pictures go with the Xiph kind, as the help text says. If they are refused, the
      // function returns before the save.
      if (!flac->setPictures(PictureList())) return false;
    }
    if (kinds & StripID3v2) flac->removeID3v2Tag();
    // Not writing an ID3v1 tag is not the same as removing one already there, so both options are
    // set.
    if (kinds & StripID3v1) {
      options.id3v1 = WriteOptions::ID3v1Never;
      options.stripOthers = true;
    }
    return flac->save(options);
  }
  // The Ogg formats are recognised by the type of their tag, not of the file, so one branch serves
  // all that use a Xiph comment.
  if (auto *xiph = dynamic_cast<Ogg::XiphComment *>(file->tag())) {
    if (!(kinds & StripXiph)) return true;
    emptyXiphComment(xiph);
    return file->save(options);
  }
  // Any other format: only "every tag" applies, through the generic interface.
  if (kinds != StripAll) return true;
  // An empty map and an empty picture list stand for "remove everything" in the interface that
  // every format shares.
  file->setProperties(PropertyMap());
  file->setPictures(PictureList());
  return file->save(options);
}

void stripFile(const Work &w, const Item &item, Report &r) {
  const char *name = item.name.c_str();
  FileRef ref = openFile(name, false, item.walked);
  if (ref.isNull()) return;
  // No kind named means every kind. The value has to be exactly StripAll, as stripChunks and
  // stripTags compare with it for what goes only when all tags go.
  const int kinds = w.options.stripKinds ? w.options.stripKinds : StripAll;
  if (!stripTags(ref.file(), kinds)) {
    // A failure without a recorded error is taken as the format not being able to do it, since the
    // library gives no other reason.
    const File::SaveError why = ref.saveError();
    printError(name, std::string("cannot strip: ") + (why == File::SaveError::None
                                                          ? "the format cannot remove that tag"
                                                          : File::saveErrorText(why)));
  } else {
    reportChanged(w, item, r);
  }
}

// The last part of a path: a name from outside never leads out of the folder written into.
std::string baseName(const std::string &path) {
  // "music/a.flac/" gives "a.flac": slashes at the end are dropped first, as the part after the
  // last one would be empty.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // A name that is empty or stands for a folder cannot be used for a file, so a fixed word takes
  // its place.
  if (name.empty() || name == "." || name == ".." || name == "/") name = "picture";
  return name;
}

void picturesFile(const Work &w, const Item &item, Report &r) {
  const char *name = item.name.c_str();
  bool skipped = false;
  FileRef ref = openFile(name, false, item.walked, &skipped);
  if (ref.isNull()) return;
  const PictureList pictures = ref.file()->pictures();
  // Counted up as each name is built, so a picture that cannot be written still uses its number
  // and the others keep the index that info shows by order.
  unsigned int index = 0;
  for (const Picture &p : pictures) {
    const std::string out = w.options.extractDir + "/" + baseName(item.name) + "." +
                            std::to_string(index++) + "." + Picture::extensionOf(p.mimeType());
    const ByteVector data = p.data();
    FILE *f = std::fopen(out.c_str(), "wb");
    bool ok = f != nullptr;
    // An empty picture leaves an empty file; fwrite is not called for it.
    if (ok && !data.isEmpty()) ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The data may still be in the buffer until now, so a full disk can show up only when the file
    // is closed.
    if (f && std::fclose(f) != 0) ok = false;
    // A picture whose data is not as long as its stated size counts as a failure even if all the
    // bytes were written.
    if (!ok || data.size() != p.size()) {
      printError(out.c_str(), f ? "cannot write the picture" : std::strerror(errno));
      continue;
    }
    r.out += displayText(fileNameText(out.c_str())) + "\n";
  }
}

// ---- Many files ----------------------------------------------------------------------------

// Adds the files under `dir`, in name order, to `items`. Links to folders are walked only with
// `follow`, and never into a folder being walked (`seen`: a loop of links). Devices, pipes and
// sockets are no audio files: skipped, and never opened.
bool walkFolder(const std::string &dir, bool follow, std::set<std::pair<dev_t, ino_t>> &seen,
                std::vector<Item> &items) {
  // Goes depth first. A folder or entry that cannot be read is reported and makes the result
  // false, but the walk goes on with the rest.
  DIR *d = ::opendir(dir.c_str());
  if (!d) {
    printError(dir.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  // All names are read before any is used, and the folder is closed before going deeper, so a deep
  // tree does not hold one open handle for each level.
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  ::closedir(d);
  // The system returns entries in no fixed order. Sorting by bytes makes the output the same from
  // run to run.
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string &n : names) {
    // A slash is added only if the folder was given without one, so "music/" does not give
    // "music//a.mp3".
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + n;
    struct stat st;
    // lstat looks at the entry itself, which is the only way to see that it is a link. For a link,
    // the stat below replaces `st` with the target's data.
    if (::lstat(path.c_str(), &st) != 0) {
      printError(path.c_str(), std::strerror(errno));
      ok = false;
      continue;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) {
      printError(path.c_str(), std::strerror(errno));
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Device and inode together identify a folder whatever path led to it, so a link back to a
      // folder further up is noticed.
      if ((!link || follow) && seen.insert({st.st_dev, st.st_ino}).second) {
        // The call stands before `ok` so that it is made even after an earlier failure.
        ok = walkFolder(path, follow, seen, items) && ok;
        // Taken out again when its walk is over. `seen` thus holds the folders on the way down,
        // and a folder reached by two links that form no loop is walked both times.
        seen.erase({st.st_dev, st.st_ino});
      }
    } else if (S_ISREG(st.st_mode)) {
      // Links to regular files come here as well, with or without --follow, which concerns folders
      // only.
      items.push_back({path, true});
    }
  }
  return ok;
}

// The files to work on, folders walked with -r; false when a folder could not be read.
bool collectItems(const Options &o, std::vector<Item> &items) {
  bool ok = true;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const char *name : o.files) {
    struct stat st;
    // Without -r, or when stat fails, the name is passed on as it is, and openFile then reports it
    // among the other files in order.
    if (o.recursive && ::stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
      // A folder named on the command line stays in the set, so after "a" a later "." does not go
      // into "a" a second time.
      seen.insert({st.st_dev, st.st_ino});
      ok = walkFolder(name, o.follow, seen, items) && ok;
    } else {
      items.push_back({name, false});
    }
  }
  return ok;
}

// One line on standard error, rewritten in place: files done of all, rate and time left.
class Progress {
public:
  // With `shown` false the object does nothing at all, so runAll can use it without testing.
  Progress(size_t total, bool shown) : total_(total), shown_(shown) {}
  ~Progress() {
    // Clears the line, so that what is written next starts on an empty one. Nothing is sent if no
    // line was ever drawn.
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
  }
  void update(size_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Draws at most five times a second. The first and the last update get through in any case.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200) && done != total_) return;
    last_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0;
    // The time left assumes the average rate so far: 300 of 1200 files in 2 s is 150 a second,
    // which leaves 6 s. A rate of 0 is kept out of the division.
    const long left = rate > 0 ? static_cast<long>((total_ - done) / rate + 0.5) : 0;
    std::fprintf(stderr, "\r\033[K%zu/%zu files, %.0f files/s, %ld s left", done, total_, rate,
                 left);
  }

private:
  size_t total_;
  bool shown_;
  bool drawn_ = false;
  // `last_` starts from `start_`, so the two must stay declared in this order; members are
  // initialised in the order of their declaration.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_ = start_;
};

// The line appears from 301 files on, as the test is for more than this number.
const size_t ProgressMinimum = 300;

typedef void (*FileWorkFunction)(const Work &, const Item &, Report &);

// Does `work` on every item on up to -j threads (different files on different threads), and
// prints each file's report in the order of the files as soon as it and those before are done.
// Returns whether every file succeeded and all output could be written.
bool runAll(const Work &w, const std::vector<Item> &items, FileWorkFunction work,
            bool blankLineBetween) {
  const size_t n = items.size();
  // Given its full size at once and never resized, because the workers keep pointers into it.
  std::vector<Report> reports(n);
  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next(0);
  auto worker = [&]() {
    // The atomic step hands each index to one worker only. A worker that gets n or more has
    // nothing left to do and ends.
    for (size_t i; (i = next++) < n;) {
      currentReport = &reports[i];
      work(w, items[i], reports[i]);
      currentReport = nullptr;
      {
        // The report is complete before the lock is taken, and the printing thread looks at `done`
        // under the same lock, so it sees the whole report once the mark is set.
        std::lock_guard<std::mutex> lock(mutex);
        done[i] = 1;
      }
      ready.notify_all();
    }
  };
  // The library may answer 0 when it cannot tell the number of processors, which the next line
  // turns into 1.
  unsigned int jobs = w.options.jobs ? w.options.jobs : std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  // No more threads than files. With no files at all this gives 0, no thread starts and the loop
  // below does not run.
  if (jobs > n) jobs = static_cast<unsigned int>(n);
  std::vector<std::thread> threads;
  // For a single job no thread is started, and the work is done in the printing loop itself.
  if (jobs > 1) {
    for (unsigned int t = 0; t < jobs; ++t)
      threads.emplace_back(worker);
  }
  Progress progress(n, n > ProgressMinimum && !w.options.quiet && ::isatty(2));
  bool ok = true;
  bool outputFailed = false;
  bool printedBlock = false;
  // Only this thread prints, going through the files in order and waiting for each, so output
  // never mixes however the work is spread.
  for (size_t i = 0; i < n; ++i) {
    if (threads.empty()) {
      currentReport = &reports[i];
      work(w, items[i], reports[i]);
      currentReport = nullptr;
    } else {
      // The condition is looked at again after each wake-up, since every finished file wakes this
      // thread and not only the one it waits for.
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return done[i] != 0; });
    }
    Report &r = reports[i];
    if (r.failed) ok = false;
    // Errors come before the normal output of the same file, and --quiet does not hold them back.
    std::fputs(r.err.c_str(), stderr);
    if (!w.options.quiet && !r.out.empty() && !outputFailed) {
      // The blank line goes between blocks, so files that printed nothing leave no gap.
      if (blankLineBetween && printedBlock) std::fputs("\n", stdout);
      printedBlock = true;
      if (std::fputs(r.out.c_str(), stdout) == EOF || std::ferror(stdout)) {
        // Nothing more can be shown: the work left is not done.
        outputFailed = true;
        // The workers take no further files: each finishes the one in hand and finds the counter
        // at the end.
        next = n;
      }
    }
    // Gives back the memory of a report already printed, so a long run does not hold the text of
    // all its files.
    r = Report();
    progress.update(i + 1);
    if (outputFailed && !threads.empty()) break;
  }
  // The threads use the vectors, the mutex and the counter above, so they have to end before this
  // function returns.
  for (std::thread &t : threads)
    t.join();
  return ok && !outputFailed;
}

// Writes `text` to standard output; false when it could not all be written.
bool writeOut(const char *text) {
  std::fputs(text, stdout);
  // Short text may sit in the buffer after fputs, so an error such as a full disk shows only once
  // it is flushed.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "zembra: cannot write to standard output: %s\n", std::strerror(errno));
  return false;
}

// Names are compared exactly, in lower case. `command` is left unchanged when none matches.
bool parseCommand(const std::string &name, Command &command) {
  const std::pair<const char *, Command> commands[] = {{"info", Command::Info},
                                                       {"set", Command::Set},
                                                       {"pictures", Command::Pictures},
                                                       {"strip", Command::Strip},
                                                       {"copy", Command::Copy}};
  for (const auto &c : commands) {
    if (name == c.first) {
      command = c.second;
      return true;
    }
  }
  return false;
}

// Checks what the command needs besides its files; false (with a message written) if missing.
bool checkCommand(Command command, const Options &o) {
  // --padding, --id3v2-version and --picture-type are not in this list: they say how to write and
  // change nothing by themselves.
  if (command == Command::Set &&
      !(o.hasTitle || o.hasArtist || o.hasAlbum || o.hasComment || o.hasGenre || o.hasYear ||
        o.hasTrack || !o.fields.empty() || !o.pictures.empty() || o.removePictures)) {
    usageError("nothing to set: give at least one of --title, --artist, --album, --comment, "
               "--genre, --year, --track, --field, --remove, --picture, --remove-pictures");
    return false;
  }
  // The count is that of the arguments, before any folder is walked.
  if (command == Command::Copy && o.files.size() < 2) {
    usageError("copy needs a SOURCE and at least one DEST");
    return false;
  }
  if (command == Command::Pictures && !o.hasExtract) {
    usageError("nothing to do: give --extract DIR");
    return false;
  }
  return true;
}

// What can fail for all files, such as loading images, the folder to write into and the source of
// a copy, is settled first, so that a mistake there does not leave half of the files changed.
int runCommand(Command command, const Options &o) {
  Work w{o, PictureList(), PropertyMap()};
  // Each image is read and recognised once, and its data then serves every file. Standard input
  // could not be read again anyway.
  for (const auto &p : o.pictures) {
    Picture picture;
    if (!loadPicture(p.first, p.second, picture)) return ExitFailed; // no file is changed
    w.pictures.append(picture);
  }
  if (command == Command::Pictures) {
    struct stat st;
    // The folder has to exist already; it is not created.
    if (::stat(o.extractDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      printError(o.extractDir.c_str(), ::stat(o.extractDir.c_str(), &st) != 0
                                           ? std::strerror(errno)
                                           : std::strerror(ENOTDIR));
      return ExitFailed;
    }
  }
  // `o` is const, so the list of files is changed in a copy. `w` goes on using the original
  // options.
  Options targets = o;
  if (command == Command::Copy) {
    // The source is read once, before any file changes.
    FileRef source = openFile(o.files.front(), false);
    if (source.isNull()) return ExitFailed;
    w.fields = source.file()->properties();
    w.pictures = source.file()->pictures();
    // The first name is the source, so only the others are worked on.
    targets.files.erase(targets.files.begin());
  }
  std::vector<Item> items;
  // A folder that cannot be read makes the exit status 1, but the files found elsewhere are still
  // done.
  bool ok = collectItems(targets, items);
  const FileWorkFunction work = command == Command::Info       ? infoFile
                                : command == Command::Set      ? setFile
                                : command == Command::Pictures ? picturesFile
                                : command == Command::Copy     ? copyFile
                                                               : stripFile;
  // runAll stands on the left of && so that it runs even when collecting the files had failures.
  // Only the text form of info puts blank lines between files, as JSON is one object for each
  // line.
  ok = runAll(w, items, work, command == Command::Info && !o.json) && ok;
  return ok ? ExitOk : ExitFailed;
}

} // namespace

int main(int argc, char **argv) {
  // A closed pipe is a write error, reported through the exit status, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    usageError("missing command");
    return ExitUsage;
  }
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help")
    return writeOut(HelpText) ? ExitOk : ExitFailed;
  if (name == "--version")
    return writeOut((std::string("zembra ") + Zembra::version() + "\n").c_str()) ? ExitOk
                                                                                 : ExitFailed;
  // The value is a placeholder until parseCommand sets it; when that fails it is not used.
  Command command = Command::Info;
  if (!parseCommand(name, command)) {
    usageError("unknown command '" + displayText(fileNameText(name.c_str())) + "'");
    return ExitUsage;
  }
  Options o;
  // The program name and the command are skipped. A value's file that could not be read is a
  // failure (1), and anything else wrong here is usage (2).
  if (!parseArguments(command, argc - 2, argv + 2, o))
    return o.inputFailed ? ExitFailed : ExitUsage;
  // Asked before the checks for files and for missing options, so "zembra set --help" works by
  // itself.
  if (o.help) return writeOut(HelpText) ? ExitOk : ExitFailed;
  if (o.files.empty()) {
    usageError("no FILE given");
    return ExitUsage;
  }
  if (!checkCommand(command, o)) return ExitUsage;
  // Files of one base name write the same picture names: one at a time, the last one wins.
  if (command == Command::Pictures) o.jobs = 1;
  int status = runCommand(command, o);
  // Output still in the buffer is written only here, so a full disk or a closed pipe may first be
  // noticed at this point and has to change the status.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = ExitFailed;
  // The message is for failed output only; a file that failed has already been named.
  if (status == ExitFailed && std::ferror(stdout))
    std::fprintf(stderr, "zembra: cannot write to standard output: %s\n", std::strerror(errno));
  return status;
}
