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

#include <cstring>

namespace Zembra {

namespace {
// Whether the name ends with the extension (given in upper case), in any letter case: the
// byte-wise form of comparing an upper-cased String, without building one per file opened.
bool hasExtension(const char *name, size_t length, const char *ext) {
  const size_t n = std::strlen(ext);
  if (length < n) return false;
  const char *tail = name + length - n;
  for (size_t i = 0; i < n; ++i) {
    const char c = tail[i] >= 'a' && tail[i] <= 'z' ? static_cast<char>(tail[i] - 32) : tail[i];
    if (c != ext[i]) return false;
  }
  return true;
}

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

// The first packet of each beginning-of-stream page: a Vorbis, FLAC or Opus stream among them.
Content oggContent(const ByteVector &data) {
  unsigned int pos = 0;
  while (pos + 27 <= data.size() && data.containsAt("OggS", pos) && (byteAt(data, pos + 5) & 2)) {
    const unsigned int segments = byteAt(data, pos + 26);
    const unsigned int packet = pos + 27 + segments;
    if (packet > data.size()) break;
    if (data.containsAt(ByteVector("\x01vorbis", 7), packet)) return Content::Vorbis;
    if (data.containsAt("OpusHead", packet)) return Content::Opus;
    if (data.containsAt(ByteVector("\x7F"
                                   "FLAC",
                                   5),
                        packet) ||
        data.containsAt("fLaC", packet))
      return Content::OggFLAC;
    unsigned int body = 0;
    for (unsigned int i = 0; i < segments; ++i)
      body += byteAt(data, pos + 27 + i);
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
  // The chunk containers, which carry any ID3v2 tag in a chunk of their own.
  const ByteVector form = file.readBlock(12);
  if (form.size() == 12) {
    const ByteVector magic = form.mid(0, 4), type = form.mid(8, 4);
    if ((magic == "RIFF" || magic == "RF64" || magic == "BW64") && type == "WAVE")
      return Content::WAV;
    if (magic == "FORM" && (type == "AIFF" || type == "AIFC")) return Content::AIFF;
  }
  file.seek(0);
  // Past an ID3v2 tag, which MPEG, FLAC and Musepack files may start with.
  const ByteVector head = file.readBlock(ID3v2::Header::size());
  // An MP4 file starts with its ftyp box.
  if (head.size() >= 8 && head.containsAt("ftyp", 4)) return Content::MP4;
  long start = 0;
  if (head.size() == ID3v2::Header::size() && head.startsWith("ID3"))
    start = static_cast<long>(ID3v2::Header(head).totalSize());
  // A first look through the file's cached window settles most files; the whole probe window,
  // read straight into a fresh buffer, is only for what that look leaves open.
  file.seek(start);
  const ByteVector look = file.readBlock(firstLook);
  const Content c = magicContent(look);
  if (c != Content::Unknown || look.size() < firstLook) return c;
  file.seek(start);
  return magicContent(file.readBlock(probeWindow - ID3v2::Header::size()));
}

// What the bytes after any ID3v2 tag show.
Content magicContent(const ByteVector &data) {
  if (data.startsWith("fLaC")) return Content::FLAC;
  if (data.startsWith("MPCK") ||
      (data.size() > 3 && data.startsWith("MP+") && (data[3] & 0x0F) >= 7))
    return Content::MPC;
  if (data.startsWith("wvpk")) return Content::WavPack;
  if (data.startsWith("MAC ")) return Content::MonkeysAudio;
  if (data.startsWith("OggS")) return oggContent(data);
  return hasMpegFrames(data) ? Content::MPEG : Content::Unknown;
}
} // namespace

File *createBuiltinFile(const char *fileName, bool readAudioProperties,
                        AudioProperties::ReadStyle style) {
  if (!fileName) return nullptr;
  const size_t length = std::strlen(fileName);
  // The one extension of two letters: "x.wv" is a name like "x.mpc".
  if (length > 3 && hasExtension(fileName, length, ".WV"))
    return new WavPack::File(fileName, readAudioProperties, style);
  if (length <= 4) return nullptr;
  if (hasExtension(fileName, length, ".OGG"))
    return new Vorbis::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".MP3") || hasExtension(fileName, length, ".MP2") ||
      hasExtension(fileName, length, ".MP1") || hasExtension(fileName, length, ".MPGA"))
    return new MPEG::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".FLAC"))
    return new FLAC::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".MPC") || hasExtension(fileName, length, ".MPP") ||
      hasExtension(fileName, length, ".MP+"))
    return new MPC::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".APE"))
    return new MonkeysAudio::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".OPUS"))
    return new Ogg::Opus::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".WAV"))
    return new RIFF::WAV::File(fileName, readAudioProperties, style);
  if (hasExtension(fileName, length, ".AIF") || hasExtension(fileName, length, ".AIFF") ||
      hasExtension(fileName, length, ".AIFC"))
    return new RIFF::AIFF::File(fileName, readAudioProperties, style);
  for (const char *ext : {".M4A", ".M4B", ".M4P", ".MP4", ".3G2"}) {
    if (hasExtension(fileName, length, ext))
      return new MP4::File(fileName, readAudioProperties, style);
  }
  return nullptr;
}

File *createBuiltinFileByContent(const char *fileName, bool readAudioProperties,
                                 AudioProperties::ReadStyle style) {
  return createBuiltinFileByContent(fileName, readAudioProperties, style, nullptr);
}

File *createBuiltinFileByContent(const char *fileName, bool readAudioProperties,
                                 AudioProperties::ReadStyle style, File *opened) {
  if (!fileName) return nullptr;
  Content content = Content::Unknown;
  if (opened && opened->isOpen()) {
    // The bytes it has read are still in its windows: no second open, most often no read.
    const long position = opened->tell();
    content = probeContent(*opened);
    opened->seek(position);
  } else {
    ProbeFile probe(fileName);
    if (probe.isOpen()) content = probeContent(probe);
  }
  File *file = nullptr;
  switch (content) {
  case Content::MPEG:
    file = new MPEG::File(fileName, readAudioProperties, style);
    break;
  case Content::Vorbis:
    file = new Vorbis::File(fileName, readAudioProperties, style);
    break;
  case Content::OggFLAC:
    file = new Ogg::FLAC::File(fileName, readAudioProperties, style);
    break;
  case Content::Opus:
    file = new Ogg::Opus::File(fileName, readAudioProperties, style);
    break;
  case Content::FLAC:
    file = new FLAC::File(fileName, readAudioProperties, style);
    break;
  case Content::MPC:
    file = new MPC::File(fileName, readAudioProperties, style);
    break;
  case Content::WavPack:
    file = new WavPack::File(fileName, readAudioProperties, style);
    break;
  case Content::MonkeysAudio:
    file = new MonkeysAudio::File(fileName, readAudioProperties, style);
    break;
  case Content::WAV:
    file = new RIFF::WAV::File(fileName, readAudioProperties, style);
    break;
  case Content::AIFF:
    file = new RIFF::AIFF::File(fileName, readAudioProperties, style);
    break;
  case Content::MP4:
    file = new MP4::File(fileName, readAudioProperties, style);
    break;
  case Content::Unknown:
    break;
  }
  if (file && !file->isValid()) {
    delete file;
    file = nullptr;
  }
  return file;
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
