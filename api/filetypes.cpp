// Built-in file types: chosen by the extension (".OGG", ".MP3", ".MP2", ".MP1", ".MPGA",
// ".FLAC", ".MPC", ".MPP", ".MP+", ".WV", ".APE", ".OPUS", ".WAV", ".AIF", ".AIFF", ".AIFC",
// ".M4A", ".M4B", ".M4P", ".MP4", ".3G2" in any letter case), or by what the file's first bytes
// hold.
#include "filetypes.h"

#include "aifffile.h"
#include "flacfile.h"
#include "id3v2header.h"
#include "monkeysaudiofile.h"
#include "mp4file.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "mpegheader.h"
#include "oggflacfile.h"
#include "opusfile.h"
#include "vorbisfile.h"
#include "wavfile.h"
#include "wavpackfile.h"
#include "xingheader.h"
#include "zfilehandoff.h"

#include <cstring>

namespace Zembra {

namespace {
enum class Content {
  Unknown,
  MPEG,
  Vorbis,
  OggFLAC,
  Opus,
  FLAC,
  MPC,
  WavPack,
  MonkeysAudio,
  WAV,
  AIFF,
  MP4
};

// The probe reads no more than this, whatever sizes the file claims.
const unsigned int probeWindow = 64 * 1024;
// The first look at the bytes after any ID3v2 tag: no more than one cached window of the file.
const unsigned int firstLook = 4 * 1024;

// Only reads: the stream of a file whose format is not known yet.
class ProbeFile : public File {
public:
  explicit ProbeFile(const char *name) : File(name) {}
  Tag *tag() const override { return nullptr; }
  AudioProperties *audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

unsigned char byteAt(const ByteVector &data, unsigned int i) {
  return static_cast<unsigned char>(data[static_cast<int>(i)]);
}

// Bytes read for the probe, for its many small comparisons: each against a literal whose length
// is known where it is written.
class Look {
public:
  explicit Look(const ByteVector &data)
      : bytes_(reinterpret_cast<const unsigned char *>(data.data())), size_(data.size()) {}
  unsigned int size() const { return size_; }
  // The byte at `i`, below size().
  unsigned char operator[](unsigned int i) const { return bytes_[i]; }
  // Whether the literal (its terminator left out) lies at `pos`.
  template <size_t N> bool has(unsigned int pos, const char (&literal)[N]) const {
    return pos <= size_ && N - 1 <= size_ - pos && std::memcmp(bytes_ + pos, literal, N - 1) == 0;
  }

private:
  const unsigned char *bytes_;
  unsigned int size_;
};

// The first packet of each beginning-of-stream page: a Vorbis, FLAC or Opus stream among them.
Content oggContent(const Look &data) {
  unsigned int pos = 0;
  while (pos + 27 <= data.size() && data.has(pos, "OggS") && (data[pos + 5] & 2)) {
    const unsigned int segments = data[pos + 26];
    const unsigned int packet = pos + 27 + segments;
    if (packet > data.size()) break;
    if (data.has(packet, "\x01vorbis")) return Content::Vorbis;
    if (data.has(packet, "OpusHead")) return Content::Opus;
    if (data.has(packet, "\x7F"
                         "FLAC") ||
        data.has(packet, "fLaC"))
      return Content::OggFLAC;
    unsigned int body = 0;
    for (unsigned int i = 0; i < segments; ++i)
      body += data[pos + 27 + i];
    pos = packet + body;
  }
  return Content::Unknown;
}

// A frame header with a known layer, bitrate and sample rate, checked on the bytes before it
// is parsed (which would report every false sync).
bool plausibleFrame(const ByteVector &data, unsigned int i) {
  if (i + 4 > data.size() || byteAt(data, i) != 0xFF) return false;
  const unsigned char b1 = byteAt(data, i + 1);
  const unsigned char b2 = byteAt(data, i + 2);
  return (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0 && (b2 >> 4) != 0 &&
         (b2 >> 4) != 15 && ((b2 >> 2) & 3) != 3;
}

// MPEG audio: a frame followed by another of the same kind, or a first frame that carries a
// Xing, Info or VBRI header.
bool hasMpegFrames(const ByteVector &data) {
  for (unsigned int i = 0; i + 4 <= data.size(); ++i) {
    if (!plausibleFrame(data, i)) continue;
    const MPEG::Header h(data.mid(i, 4));
    if (!h.isValid() || h.frameLength() <= 0) continue;
    const unsigned int next = i + static_cast<unsigned int>(h.frameLength());
    if (plausibleFrame(data, next)) {
      const MPEG::Header n(data.mid(next, 4));
      if (n.isValid() && n.version() == h.version() && n.layer() == h.layer() &&
          n.sampleRate() == h.sampleRate())
        return true;
    }
    const unsigned int xing = i + MPEG::XingHeader::offsetInFrame(h.version(), h.channelMode());
    if (data.containsAt("Xing", xing) || data.containsAt("Info", xing) ||
        data.containsAt("VBRI", i + MPEG::XingHeader::vbriOffsetInFrame()))
      return true;
  }
  return false;
}

Content magicContent(const ByteVector &data);

Content probeContent(File &file) {
  // One look at the start of the file through its cached window settles most files: from the
  // start, wherever a reader that gave the file up left the position.
  file.seek(0);
  const ByteVector start = file.readBlock(firstLook);
  const Look look(start);
  // The chunk containers, which carry any ID3v2 tag in a chunk of their own.
  if ((look.has(0, "RIFF") || look.has(0, "RF64") || look.has(0, "BW64")) && look.has(8, "WAVE"))
    return Content::WAV;
  if (look.has(0, "FORM") && (look.has(8, "AIFF") || look.has(8, "AIFC"))) return Content::AIFF;
  // An MP4 file starts with its ftyp box.
  if (look.has(4, "ftyp")) return Content::MP4;
  // Past an ID3v2 tag, which MPEG, FLAC and Musepack files may start with.
  long tagEnd = 0;
  if (look.size() >= ID3v2::Header::size() && look.has(0, "ID3"))
    tagEnd = static_cast<long>(ID3v2::Header(start.mid(0, ID3v2::Header::size())).totalSize());
  if (tagEnd == 0) {
    const Content c = magicContent(start);
    if (c != Content::Unknown || look.size() < firstLook) return c;
  } else {
    file.seek(tagEnd);
    const ByteVector past = file.readBlock(firstLook);
    const Content c = magicContent(past);
    if (c != Content::Unknown || past.size() < firstLook) return c;
  }
  // The whole probe window, read straight into a fresh buffer, is only for what the first look
  // leaves open.
  file.seek(tagEnd);
  return magicContent(file.readBlock(probeWindow - ID3v2::Header::size()));
}

// What the bytes after any ID3v2 tag show.
Content magicContent(const ByteVector &bytes) {
  const Look data(bytes);
  if (data.has(0, "fLaC")) return Content::FLAC;
  if (data.has(0, "MPCK") || (data.size() > 3 && data.has(0, "MP+") && (data[3] & 0x0F) >= 7))
    return Content::MPC;
  if (data.has(0, "wvpk")) return Content::WavPack;
  if (data.has(0, "MAC ")) return Content::MonkeysAudio;
  if (data.has(0, "OggS")) return oggContent(data);
  return hasMpegFrames(bytes) ? Content::MPEG : Content::Unknown;
}
} // namespace

namespace {
// The built-in types by extension (upper case, without the dot).
const struct {
  char extension[5]; // padded with zeros, compared four bytes at once
  Content content;
} extensionTypes[] = {
    {"OGG", Content::Vorbis},       {"MP3", Content::MPEG},  {"MP2", Content::MPEG},
    {"MP1", Content::MPEG},         {"MPGA", Content::MPEG}, {"FLAC", Content::FLAC},
    {"MPC", Content::MPC},          {"MPP", Content::MPC},   {"MP+", Content::MPC},
    {"APE", Content::MonkeysAudio}, {"OPUS", Content::Opus}, {"WAV", Content::WAV},
    {"AIF", Content::AIFF},         {"AIFF", Content::AIFF}, {"AIFC", Content::AIFF},
    {"M4A", Content::MP4},          {"M4B", Content::MP4},   {"M4P", Content::MP4},
    {"MP4", Content::MP4},          {"3G2", Content::MP4},
};

// What the name's extension (in any letter case) gives. The upper-cased extension is built
// once, in place of comparing the name's tail with every known one.
Content contentByName(const char *name) {
  const size_t length = std::strlen(name);
  const char *dot = std::strrchr(name, '.');
  if (!dot) return Content::Unknown;
  const size_t n = length - static_cast<size_t>(dot + 1 - name);
  if (n < 2 || n > 4) return Content::Unknown;
  char ext[5] = {};
  for (size_t i = 0; i < n; ++i) {
    const char c = dot[1 + i];
    ext[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  // The one extension of two letters: "x.wv" is a name like "x.mpc".
  if (n == 2)
    return length > 3 && ext[0] == 'W' && ext[1] == 'V' ? Content::WavPack : Content::Unknown;
  if (length <= 4) return Content::Unknown;
  for (const auto &t : extensionTypes) {
    if (std::memcmp(ext, t.extension, 4) == 0) return t.content;
  }
  return Content::Unknown;
}

File *createFile(Content content, const char *fileName, bool readAudioProperties,
                 AudioProperties::ReadStyle style) {
  switch (content) {
  case Content::MPEG:
    return new MPEG::File(fileName, readAudioProperties, style);
  case Content::Vorbis:
    return new Vorbis::File(fileName, readAudioProperties, style);
  case Content::OggFLAC:
    return new Ogg::FLAC::File(fileName, readAudioProperties, style);
  case Content::Opus:
    return new Ogg::Opus::File(fileName, readAudioProperties, style);
  case Content::FLAC:
    return new FLAC::File(fileName, readAudioProperties, style);
  case Content::MPC:
    return new MPC::File(fileName, readAudioProperties, style);
  case Content::WavPack:
    return new WavPack::File(fileName, readAudioProperties, style);
  case Content::MonkeysAudio:
    return new MonkeysAudio::File(fileName, readAudioProperties, style);
  case Content::WAV:
    return new RIFF::WAV::File(fileName, readAudioProperties, style);
  case Content::AIFF:
    return new RIFF::AIFF::File(fileName, readAudioProperties, style);
  case Content::MP4:
    return new MP4::File(fileName, readAudioProperties, style);
  case Content::Unknown:
    break;
  }
  return nullptr;
}
// The file of the probed type, made from the descriptor the probe read through (a file that
// does not open as that type gives it back); null when it does not open.
File *createProbed(Content content, const char *fileName, bool readAudioProperties,
                   AudioProperties::ReadStyle style, File *probed) {
  FileHandOff handOff(probed);
  File *file = createFile(content, fileName, readAudioProperties, style);
  if (file && !file->isValid()) {
    handOff.giveBack(file);
    delete file;
    file = nullptr;
  }
  return file;
}
} // namespace

File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style) {
  if (!fileName) return nullptr;
  return createFile(contentByName(fileName), fileName, readAudioProperties, style);
}

File *createBuiltinFileByContent(const char *fileName, bool readAudioProperties,
                                 AudioProperties::ReadStyle style) {
  return createBuiltinFileByContent(fileName, readAudioProperties, style, nullptr);
}

File *createBuiltinFileByContent(const char *fileName, bool readAudioProperties,
                                 AudioProperties::ReadStyle style, File *opened) {
  if (!fileName) return nullptr;
  if (opened && opened->isOpen()) {
    // The bytes it has read are still in its windows: no second open, most often no read.
    const long position = opened->tell();
    const Content content = probeContent(*opened);
    opened->seek(position);
    return createProbed(content, fileName, readAudioProperties, style, opened);
  }
  ProbeFile probe(fileName);
  const Content content = probe.isOpen() ? probeContent(probe) : Content::Unknown;
  return createProbed(content, fileName, readAudioProperties, style, &probe);
}

StringList builtinFileExtensions() {
  StringList l;
  l.append("ogg");
  l.append("flac");
  l.append("mp3");
  l.append("mpc");
  l.append("wv");
  l.append("ape");
  l.append("opus");
  l.append("wav");
  l.append("aif");
  l.append("aiff");
  l.append("aifc");
  l.append("m4a");
  l.append("m4b");
  l.append("m4p");
  l.append("mp4");
  l.append("3g2");
  return l;
}

} // namespace Zembra
