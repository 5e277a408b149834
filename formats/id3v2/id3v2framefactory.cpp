// ID3v2::FrameFactory: frame header checks, identifier translation and the choice of class.
#include "id3v2framefactory.h"

#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v2header.h"
#include "relativevolumeframe.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unknownframe.h"
#include "unsynchronizedlyricsframe.h"
#include "urllinkframe.h"
#include "zdebug.h"

#include <cstring>

namespace Zembra {
namespace ID3v2 {

namespace {

// A three- or four-byte identifier as one number, for comparison without a byte loop. Four
// bytes of letters and digits never give a number below 2^24, so the two lengths never meet.
constexpr unsigned int idNumber(const char *s) {
  return s[3] ? (unsigned(s[0]) << 24) | (unsigned(s[1]) << 16) | (unsigned(s[2]) << 8) |
                    unsigned(s[3])
              : (unsigned(s[0]) << 16) | (unsigned(s[1]) << 8) | unsigned(s[2]);
}

// The same for the n bytes of an identifier read from a file; 0 for any other length.
unsigned int idNumber(const char *id, unsigned int n) {
  if (n != 3 && n != 4) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(id);
  const unsigned int three = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | unsigned(p[2]);
  return n == 3 ? three : (three << 8) | unsigned(p[3]);
}

unsigned int idNumber(const ByteVector &id) {
  return idNumber(id.data(), id.size());
}

struct Rename {
  unsigned int from;
  const char *to;
};

const unsigned int obsolete22[] = {idNumber("CRM"), idNumber("EQU"), idNumber("LNK"),
                                   idNumber("RVA"), idNumber("TIM"), idNumber("TSI")};
const unsigned int obsolete23[] = {idNumber("EQUA"), idNumber("RVAD"), idNumber("TIME"),
                                   idNumber("TRDA"), idNumber("TSIZ")};

// Version 2.2 identifiers and their 2.4 forms. "TDA" (day and month) keeps a 2.3-style
// identifier of its own: the tag merges it into the date of "TDRC".
const Rename table22[] = {
    {idNumber("BUF"), "RBUF"}, {idNumber("CNT"), "PCNT"}, {idNumber("COM"), "COMM"},
    {idNumber("CRA"), "AENC"}, {idNumber("ETC"), "ETCO"}, {idNumber("GEO"), "GEOB"},
    {idNumber("IPL"), "TIPL"}, {idNumber("MCI"), "MCDI"}, {idNumber("MLL"), "MLLT"},
    {idNumber("PIC"), "APIC"}, {idNumber("POP"), "POPM"}, {idNumber("REV"), "RVRB"},
    {idNumber("SLT"), "SYLT"}, {idNumber("STC"), "SYTC"}, {idNumber("TAL"), "TALB"},
    {idNumber("TBP"), "TBPM"}, {idNumber("TCM"), "TCOM"}, {idNumber("TCO"), "TCON"},
    {idNumber("TCR"), "TCOP"}, {idNumber("TDA"), "TDAT"}, {idNumber("TDY"), "TDLY"},
    {idNumber("TEN"), "TENC"}, {idNumber("TFT"), "TFLT"}, {idNumber("TKE"), "TKEY"},
    {idNumber("TLA"), "TLAN"}, {idNumber("TLE"), "TLEN"}, {idNumber("TMT"), "TMED"},
    {idNumber("TOA"), "TOPE"}, {idNumber("TOF"), "TOFN"}, {idNumber("TOL"), "TOLY"},
    {idNumber("TOR"), "TDOR"}, {idNumber("TOT"), "TOAL"}, {idNumber("TP1"), "TPE1"},
    {idNumber("TP2"), "TPE2"}, {idNumber("TP3"), "TPE3"}, {idNumber("TP4"), "TPE4"},
    {idNumber("TPA"), "TPOS"}, {idNumber("TPB"), "TPUB"}, {idNumber("TRC"), "TSRC"},
    {idNumber("TRD"), "TDRC"}, {idNumber("TRK"), "TRCK"}, {idNumber("TSS"), "TSSE"},
    {idNumber("TT1"), "TIT1"}, {idNumber("TT2"), "TIT2"}, {idNumber("TT3"), "TIT3"},
    {idNumber("TXT"), "TEXT"}, {idNumber("TXX"), "TXXX"}, {idNumber("TYE"), "TDRC"},
    {idNumber("UFI"), "UFID"}, {idNumber("ULT"), "USLT"}, {idNumber("WAF"), "WOAF"},
    {idNumber("WAR"), "WOAR"}, {idNumber("WAS"), "WOAS"}, {idNumber("WCM"), "WCOM"},
    {idNumber("WCP"), "WCOP"}, {idNumber("WPB"), "WPUB"}, {idNumber("WXX"), "WXXX"},
};

// "TDAT" stays as it is for the same reason as "TDA".
// "IPLS" holds the same role and name pairs as "TIPL".
const Rename table23[] = {
    {idNumber("IPLS"), "TIPL"}, {idNumber("TORY"), "TDOR"}, {idNumber("TYER"), "TDRC"}};

// Whether a frame identifier is this one; cheaper than building a vector to compare with.
bool sameID(const ByteVector &frameID, const char *id) {
  const char *p = frameID.data();
  const unsigned int n = frameID.size();
  for (unsigned int i = 0; i < n; ++i) {
    if (id[i] == 0 || id[i] != p[i]) return false;
  }
  return id[n] == 0;
}

// Renames the frame when its identifier `id` (the header's own) is `from`.
void rename(const ByteVector &id, const char *from, const char *to, Frame::Header *header) {
  if (sameID(id, from)) header->setFrameID(ByteVector(to));
}

void obsoleteDiagnostic(const ByteVector &id) {
  ZEMBRA_DEBUG("ID3v2.4 no longer supports the frame type " + String(id, String::Latin1) +
               ".  It will be discarded from the tag.");
  (void)id;
}

// The version 2.4 identifier of the frame with identifier number `key` read from a tag of
// `version`, or null when it keeps its own; *obsolete when version 2.4 has no such frame.
const char *renamed(unsigned int key, unsigned int version, bool *obsolete) {
  if (version == 2) {
    for (unsigned int old : obsolete22) {
      if (key == old) {
        *obsolete = true;
        return nullptr;
      }
    }
    for (const Rename &r : table22) {
      if (key == r.from) return r.to;
    }
    return nullptr;
  }
  if (version == 3) {
    for (unsigned int old : obsolete23) {
      if (key == old) {
        *obsolete = true;
        return nullptr;
      }
    }
    for (const Rename &r : table23) {
      if (key == r.from) return r.to; // no 2.4 name is renamed again
    }
  }
  // Written as 2.4, a "TRDC" read from 2.3 would come back as "TDRC", ahead of the one a
  // caller set: it takes that name at once.
  if (key == idNumber("TRDC")) return "TDRC";
  return nullptr;
}

} // namespace

class FrameFactory::FrameFactoryPrivate {
public:
  String::Type defaultEncoding = String::Latin1;
  bool useDefaultEncoding = false;
};

bool FrameFactory::isFrameID(const char *id, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i) {
    const char c = id[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

unsigned int FrameFactory::plainFrameSize(const ByteVector &header) {
  if (header.size() < 8) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(header.data());
  return (unsigned(p[4]) << 24) | (unsigned(p[5]) << 16) | (unsigned(p[6]) << 8) | unsigned(p[7]);
}

FrameFactory *FrameFactory::instance() {
  static FrameFactory *factory = new FrameFactory;
  return factory;
}

FrameFactory::FrameFactory() : d(new FrameFactoryPrivate) {}

FrameFactory::~FrameFactory() {
  delete d;
}

String::Type FrameFactory::defaultTextEncoding() const {
  return d->defaultEncoding;
}

void FrameFactory::setDefaultTextEncoding(String::Type encoding) {
  d->useDefaultEncoding = true;
  d->defaultEncoding = encoding;
}

Frame *FrameFactory::createFrame(const ByteVector &data, unsigned int version) const {
  return createFrame(data, version, false);
}

Frame *FrameFactory::createFrame(const ByteVector &data, bool synchSafeInts) const {
  return createFrame(data, synchSafeInts ? 4u : 3u, false);
}

Frame *FrameFactory::createFrame(const ByteVector &data, const Header *tagHeader) const {
  return createFrame(data, tagHeader, false);
}

Frame *FrameFactory::createFrame(const ByteVector &data, const Header *tagHeader,
                                 bool plainSizes) const {
  const int major = tagHeader ? tagHeader->majorVersion() : 4;
  const unsigned int version = major < 0 ? 0u : static_cast<unsigned int>(major);
  // In version 2.4 the header flag means that every frame is unsynchronised; earlier versions
  // unsynchronise the whole body, which the tag undoes before it reads frames.
  const bool unsynchronised = tagHeader && version >= 4 && tagHeader->unsynchronisation();
  return createFrame(data, version, unsynchronised, plainSizes);
}

bool FrameFactory::forcesEncoding() const {
  return d->useDefaultEncoding;
}

Frame *FrameFactory::createFrame(const ByteVector &data, unsigned int version, bool unsynchronised,
                                 bool plainSizes) const {
  return createFrame(data, version, unsynchronised, plainSizes, d->useDefaultEncoding,
                     d->defaultEncoding);
}

Frame *FrameFactory::createFrame(const ByteVector &data, unsigned int version, bool unsynchronised,
                                 bool plainSizes, bool forceEncoding, String::Type forced) const {
  // Parsed here and copied into the frame's own header: a header on the heap for every frame
  // read would cost an allocation each.
  Frame::Header parsed(data, version);
  parsed.inPlace_ = true;
  Frame::Header *header = &parsed;
  if (plainSizes && version >= 4) header->setFrameSize(plainFrameSize(data));
  if (header->frameSize() == 0 || header->id().isEmpty() ||
      !isFrameID(header->id().data(), header->id().size()))
    return nullptr;
  if (unsynchronised) header->setUnsynchronisation(true);

  // A frame that cannot be written back as it was is kept in memory and left out of the
  // rendering (the tag drops frames whose tag alter preservation flag is set).
  if (header->encryption()) {
    ZEMBRA_DEBUG("Encrypted frames are currently not supported.");
    header->setTagAlterPreservation(true);
    return new UnknownFrame(data, header);
  }
  if (header->compression()) {
    bool ok = true;
    Frame::fieldBytes(data, header, &ok);
    if (!ok) {
      ZEMBRA_DEBUG("ID3v2::FrameFactory::createFrame() -- A compressed frame could not be "
                   "inflated; it will be discarded from the tag.");
      header->setTagAlterPreservation(true);
      return new UnknownFrame(data, header);
    }
  }
  if (!translateFrameID(header)) {
    header->setTagAlterPreservation(true);
    return new UnknownFrame(data, header);
  }
  if (header->id().size() != 4) {
    // A version 2.2 frame without a 2.4 identifier would be written with a broken header.
    obsoleteDiagnostic(header->id());
    header->setTagAlterPreservation(true);
    return new UnknownFrame(data, header);
  }

  const ByteVector &id = header->id();
  Frame *frame = nullptr;
  if (id[0] == 'T') { // four bytes, as checked above
    TextIdentificationFrame *f = sameID(id, "TXXX") ? new UserTextIdentificationFrame(data, header)
                                                    : new TextIdentificationFrame(data, header);
    if (forceEncoding) f->setTextEncoding(forced);
    frame = f;
  } else if (sameID(id, "COMM")) {
    CommentsFrame *f = new CommentsFrame(data, header);
    if (forceEncoding) f->setTextEncoding(forced);
    frame = f;
  } else if (sameID(id, "USLT")) {
    UnsynchronizedLyricsFrame *f = new UnsynchronizedLyricsFrame(data, header);
    if (forceEncoding) f->setTextEncoding(forced);
    frame = f;
  } else if (sameID(id, "WXXX")) {
    UserUrlLinkFrame *f = new UserUrlLinkFrame(data, header);
    if (forceEncoding) f->setTextEncoding(forced);
    frame = f;
  } else if (id[0] == 'W') {
    frame = new UrlLinkFrame(data, header);
  } else if (sameID(id, "APIC")) {
    AttachedPictureFrame *f = new AttachedPictureFrame(data, header);
    if (forceEncoding) f->setTextEncoding(forced);
    frame = f;
  } else if (sameID(id, "RVA2")) {
    frame = new RelativeVolumeFrame(data, header);
  } else if (sameID(id, "UFID")) {
    frame = new UniqueFileIdentifierFrame(data, header);
  } else {
    frame = new UnknownFrame(data, header);
  }
  return frame;
}

bool FrameFactory::translateFrameID(Frame::Header *header) const {
  const ByteVector &id = header->id();
  bool obsolete = false;
  const char *to = renamed(idNumber(id), header->version(), &obsolete);
  if (obsolete) {
    obsoleteDiagnostic(id);
    return false;
  }
  if (to) header->setFrameID(ByteVector(to));
  return true;
}

unsigned int FrameFactory::translatedID(const char *id, unsigned int n, unsigned int version) {
  const unsigned int key = idNumber(id, n);
  bool obsolete = false;
  const char *to = renamed(key, version, &obsolete);
  if (to) return idNumber(to);
  return n == 4 ? key : 0;
}

void FrameFactory::renameFrameID(const char *from, const char *to, Frame::Header *header) const {
  rename(header->id(), from, to, header);
}

} // namespace ID3v2
} // namespace Zembra
