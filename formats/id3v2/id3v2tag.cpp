// ID3v2::Tag: reading a tag body into frames, the generic fields over the frames, and
// rendering as version 2.4.
#include "id3v2tag.h"
#include "zbytevectorlist.h"

#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v1genres.h"
#include "id3v2extendedheader.h"
#include "id3v2footer.h"
#include "id3v2header.h"
#include "id3v2synchdata.h"
#include "textidentificationframe.h"
#include "zdebug.h"
#include "zfile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace Zembra {
namespace ID3v2 {

namespace {

// The largest body a synch-safe size field can state.
const unsigned int maxTagSize = 0x0fffffff;

// Tags at least this large are read frame by frame, so that a large picture is read from the
// file only when it is asked for; smaller ones are read whole.
const unsigned int frameByFrameTagSize = 64 * 1024;
// Pictures of at least this many bytes are left in the file until asked for.
const unsigned int deferredPictureSize = 32 * 1024;
// Read of a large picture frame at once: its MIME type and description mostly end in it.
const unsigned int pictureHeadSize = 4096;

// A picture frame whose bytes lie in the file as they are: no flag transforms or adds any.
bool plainPicture(const Frame::Header &header) {
  return header.frameID() == "APIC" && header.frameSize() >= deferredPictureSize &&
         !header.compression() && !header.encryption() && !header.unsynchronisation() &&
         !header.dataLengthIndicator() && !header.groupingIdentity();
}

bool allDigits(const String &s) {
  for (String::Unit c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isLatin1(const String &s) {
  for (String::Unit c : s) {
    if (c > 0xff) return false;
  }
  return true;
}

// A four-byte identifier as one number, for quick comparison; 0 for any other.
unsigned int idKey(const char *id, size_t n) {
  if (n != 4) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(id);
  return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
}

unsigned int idKey(const ByteVector &id) {
  return id.size() == 4 ? idKey(id.data(), 4) : 0;
}

} // namespace

class Tag::TagPrivate {
public:
  ~TagPrivate() {
    delete list;
    delete framesById;
  }

  File *file = nullptr;
  long tagOffset = -1;
  const FrameFactory *factory = nullptr;
  Header header;
  ExtendedHeader *extendedHeader = nullptr;
  Footer *footer = nullptr;

  // Every frame in tag order, each with the identifier it had when added. The list that
  // frames() hands out and the map by identifier are built when first asked for and kept up
  // to date from then on; until then the generic fields find their frames here, which saves
  // a map entry and two list nodes per frame.
  struct Entry {
    ByteVector id;
    unsigned int key; // idKey(id)
    Frame *frame;
  };
  std::vector<Entry> frames;
  FrameList *list = nullptr;
  FrameListMap *framesById = nullptr;
  std::vector<const char *> asked; // string literals, before the map is built

  FrameList &frameList() {
    if (!list) {
      list = new FrameList;
      for (const Entry &e : frames)
        list->append(e.frame);
    }
    return *list;
  }

  FrameListMap &byId() {
    if (!framesById) {
      framesById = new FrameListMap;
      for (const Entry &e : frames)
        (*framesById)[e.id].append(e.frame);
      // frames(id) leaves an (empty) entry behind for every identifier asked for.
      for (const char *id : asked)
        (*framesById)[ByteVector(id)];
      asked = std::vector<const char *>();
    }
    return *framesById;
  }

  void add(Frame *frame) {
    if (frames.empty()) frames.reserve(16);
    const ByteVector id = frame->frameID();
    frames.push_back(Entry{id, idKey(id), frame});
    if (list) list->append(frame);
    if (framesById) (*framesById)[frames.back().id].append(frame);
  }

  // What frames(id).front() gives, or null when there is no such frame.
  Frame *first(const char *id) {
    if (!framesById) {
      const size_t n = std::strlen(id);
      const unsigned int key = idKey(id, n);
      for (const Entry &e : frames) {
        if (key ? e.key == key : e.id == id) return e.frame;
      }
      for (const char *k : asked) {
        if (std::strcmp(k, id) == 0) return nullptr;
      }
      asked.push_back(id);
      return nullptr;
    }
    const FrameList &l = (*framesById)[ByteVector(id)];
    return l.isEmpty() ? nullptr : l.front();
  }
};

Tag::Tag() : d(new TagPrivate) {
  d->factory = FrameFactory::instance();
}

Tag::Tag(File *file, long tagOffset, const FrameFactory *factory) : d(new TagPrivate) {
  d->file = file;
  d->tagOffset = tagOffset;
  d->factory = factory ? factory : FrameFactory::instance();
  read();
}

Tag::~Tag() {
  for (const TagPrivate::Entry &e : d->frames)
    delete e.frame;
  delete d->extendedHeader;
  delete d->footer;
  delete d;
}

Header *Tag::header() const {
  return &d->header;
}
ExtendedHeader *Tag::extendedHeader() const {
  return d->extendedHeader;
}
Footer *Tag::footer() const {
  return d->footer;
}
const FrameList &Tag::frames() const {
  return d->frameList();
}
const FrameList &Tag::frames(const ByteVector &frameID) const {
  return d->byId()[frameID];
}
const FrameListMap &Tag::framesById() const {
  return d->byId();
}

void Tag::addFrame(Frame *frame) {
  if (!frame) return;
  d->add(frame);
}

void Tag::removeFrame(Frame *frame, bool del) {
  std::vector<TagPrivate::Entry>::iterator it = d->frames.begin();
  while (it != d->frames.end() && it->frame != frame)
    ++it;
  if (it == d->frames.end()) return;
  d->frames.erase(it);
  if (d->list) d->list->erase(d->list->find(frame));
  // Look in every list: the identifier may have changed since the frame was added.
  FrameListMap &byId = d->byId();
  for (FrameListMap::Iterator m = byId.begin(); m != byId.end(); ++m) {
    FrameList::Iterator f = m->second.find(frame);
    if (f != m->second.end()) {
      m->second.erase(f);
      break;
    }
  }
  if (del) delete frame;
}

void Tag::removeFrames(const ByteVector &id) {
  const FrameList l = d->byId()[id];
  for (Frame *frame : l)
    removeFrame(frame, true);
}

String Tag::title() const {
  const Frame *f = d->first("TIT2");
  return f ? f->toString() : String::null;
}

String Tag::artist() const {
  const Frame *f = d->first("TPE1");
  return f ? f->toString() : String::null;
}

String Tag::album() const {
  const Frame *f = d->first("TALB");
  return f ? f->toString() : String::null;
}

String Tag::comment() const {
  const Frame *f = d->first("COMM");
  return f ? f->toString() : String::null;
}

String Tag::genre() const {
  const Frame *frame = d->first("TCON");
  if (!frame) return String::null;
  const TextIdentificationFrame *f = dynamic_cast<const TextIdentificationFrame *>(frame);
  if (!f) return String::null;

  // Genre numbers stored as plain digits (as setGenre stores them) read as names in every
  // version; version 2.4 also counts an empty string as the number 0.
  const bool v4 = d->header.majorVersion() == 4;
  const unsigned int count = f->valueCount();
  auto isNumber = [v4](const String &s) {
    if (!allDigits(s) || (!v4 && s.isEmpty())) return false;
    const int n = s.toInt();
    return n >= 0 && n <= 255;
  };
  bool numberSeen = false;
  for (unsigned int i = 0; i < count && !numberSeen; ++i)
    numberSeen = isNumber(f->value(i));
  if (numberSeen) {
    String genreString;
    for (unsigned int i = 0; i < count; ++i) {
      const String &s = f->value(i);
      if (!genreString.isEmpty()) genreString += " ";
      if (allDigits(s) && (v4 || !s.isEmpty())) {
        if (isNumber(s)) genreString += ID3v1::genreName(s.toInt());
      } else {
        genreString += s;
      }
    }
    return genreString;
  }

  // "(n)" names genre n; "(n)text" is the text.
  const String s = f->toString();
  if (s.isEmpty() || s[0] != '(') return s;
  unsigned int closing = 1;
  while (closing < s.size() && s[static_cast<int>(closing)] != ')')
    ++closing;
  if (closing == s.size()) return s;
  if (closing == s.size() - 1) return ID3v1::genreName(s.substr(1, closing - 1).toInt());
  return s.substr(closing + 1);
}

unsigned int Tag::year() const {
  const Frame *f = d->first("TDRC");
  if (!f) return 0;
  const String s = f->toString();
  return static_cast<unsigned int>(s.size() <= 4 ? s.toInt() : s.substr(0, 4).toInt());
}

unsigned int Tag::track() const {
  const Frame *f = d->first("TRCK");
  if (!f) return 0;
  return static_cast<unsigned int>(f->toString().toInt());
}

void Tag::setTextFrame(const ByteVector &id, const String &value) {
  if (value.isEmpty()) {
    removeFrames(id);
    return;
  }
  const FrameList &l = frames(id);
  // A frame kept raw (encrypted, say) or marked to be left out of the rendering would swallow
  // the new value: such frames give way to a fresh text frame.
  if (!l.isEmpty() && (!dynamic_cast<TextIdentificationFrame *>(l.front()) ||
                       (l.front()->header() && l.front()->header()->tagAlterPreservation())))
    removeFrames(id);
  if (l.isEmpty()) addFrame(new TextIdentificationFrame(id, d->factory->defaultTextEncoding()));
  Frame *frame = l.front();
  frame->setText(value);
  // Latin-1 cannot hold the text; writing it so would lose characters.
  TextIdentificationFrame *f = dynamic_cast<TextIdentificationFrame *>(frame);
  if (f && f->textEncoding() == String::Latin1 && !isLatin1(value))
    f->setTextEncoding(String::UTF8);
}

void Tag::setTitle(const String &s) {
  setTextFrame("TIT2", s);
}
void Tag::setArtist(const String &s) {
  setTextFrame("TPE1", s);
}
void Tag::setAlbum(const String &s) {
  setTextFrame("TALB", s);
}

void Tag::setComment(const String &s) {
  if (s.isEmpty()) {
    removeFrames("COMM");
    return;
  }
  const FrameList &l = frames("COMM");
  // As for the text fields: a raw or dropped frame would swallow the comment.
  if (!l.isEmpty() && (!dynamic_cast<CommentsFrame *>(l.front()) ||
                       (l.front()->header() && l.front()->header()->tagAlterPreservation())))
    removeFrames("COMM");
  CommentsFrame *f = l.isEmpty() ? nullptr : static_cast<CommentsFrame *>(l.front());
  if (!f) {
    f = new CommentsFrame(d->factory->defaultTextEncoding());
    addFrame(f);
  }
  f->setText(s);
  // Latin-1 cannot hold the text; writing it so would lose characters.
  if (f->textEncoding() == String::Latin1 && !(isLatin1(s) && isLatin1(f->description())))
    f->setTextEncoding(String::UTF8);
}

void Tag::setGenre(const String &s) {
  if (s.isEmpty()) {
    removeFrames("TCON");
    return;
  }
  const int n = ID3v1::genreNumber(s);
  setTextFrame("TCON", n != 255 ? String::number(n) : s);
}

void Tag::setYear(unsigned int i) {
  if (i == 0) {
    removeFrames("TDRC");
    return;
  }
  setTextFrame("TDRC", String::number(static_cast<int>(i)));
}

void Tag::setTrack(unsigned int i) {
  if (i == 0) {
    removeFrames("TRCK");
    return;
  }
  setTextFrame("TRCK", String::number(static_cast<int>(i)));
}

bool Tag::isEmpty() const {
  return d->frames.empty();
}

String::Type Tag::textEncodingFor(const StringList &texts) const {
  const String::Type encoding = d->factory->defaultTextEncoding();
  if (encoding != String::Latin1) return encoding;
  for (const String &s : texts) {
    if (!isLatin1(s)) return String::UTF8;
  }
  return encoding;
}

ByteVector Tag::render() const {
  ByteVectorList parts;
  parts.append(ByteVector()); // the header, once the size is known
  unsigned int size = 0;
  for (const TagPrivate::Entry &e : d->frames) {
    const Frame *frame = e.frame;
    const Frame::Header *h = frame->header();
    if (!h || h->tagAlterPreservation()) continue;
    if (h->frameID().size() != 4) {
      ZEMBRA_DEBUG("ID3v2::Tag::render() -- A frame without a four-byte identifier was left out.");
      continue;
    }
    // Header and fields go into the one join of the whole tag, a large picture uncopied.
    ByteVectorList rendered;
    const unsigned int renderedSize = frame->renderPieces(rendered);
    // A frame of size 0 would end the reading of the tag and hide every frame after it.
    if (renderedSize <= Frame::headerSize(4)) continue;
    if (renderedSize > maxTagSize - size) {
      ZEMBRA_DEBUG("ID3v2::Tag::render() -- The frames do not fit into an ID3v2 tag.");
      return ByteVector::null;
    }
    parts.append(rendered);
    size += renderedSize;
  }

  unsigned int padding = size < d->header.tagSize() ? d->header.tagSize() - size : 1024;
  if (padding > maxTagSize - size) padding = maxTagSize - size;
  if (padding) parts.append(ByteVector(padding, 0));

  d->header.setTagSize(size + padding);
  // Nothing is unsynchronised, and neither an extended header nor a footer is written.
  d->header.setUnsynchronisation(false);
  d->header.setExtendedHeader(false);
  d->header.setFooterPresent(false);
  parts.front() = d->header.render();
  return parts.toByteVector(ByteVector());
}

void Tag::read() {
  if (!d->file || !d->file->isOpen() || d->tagOffset < 0) return;
  d->file->seek(d->tagOffset);
  d->header.setData(d->file->readBlock(Header::size()));
  if (d->header.tagSize() == 0) return;
  if (readFrameByFrame()) return;
  const ByteVector body = d->file->readBlock(d->header.tagSize());
  if (body.size() < d->header.tagSize()) {
    // The tag occupies no more than the file holds; padding and replacing go by that.
    ZEMBRA_DEBUG("ID3v2::Tag::read() -- The tag is larger than the file.");
    d->header.setTagSize(body.size());
  }
  parse(body);
}

// What parse() does with the whole body, for a large version 2.3 or 2.4 tag whose frames lie
// in the file as they are; false (nothing read) for any other. Each frame is read on its own,
// and a large plain picture only as far as its description.
bool Tag::readFrameByFrame() {
  const int version = d->header.majorVersion();
  if ((version != 3 && version != 4) || d->header.unsynchronisation() ||
      d->header.extendedHeader() || d->header.tagSize() < frameByFrameTagSize)
    return false;
  const long bodyStart = d->tagOffset + static_cast<long>(Header::size());
  const long fileLength = d->file->length();
  if (bodyStart > fileLength) return false;
  unsigned long long length = d->header.tagSize();
  if (length > static_cast<unsigned long long>(fileLength - bodyStart)) {
    ZEMBRA_DEBUG("ID3v2::Tag::read() -- The tag is larger than the file.");
    length = static_cast<unsigned long long>(fileLength - bodyStart);
    d->header.setTagSize(static_cast<unsigned int>(length));
  }

  readFrames(0, length, static_cast<unsigned int>(version),
             [&](unsigned long long position, bool &padding) {
               return frameInFile(bodyStart + static_cast<long>(position), length - position,
                                  static_cast<unsigned int>(version), padding);
             });
  return true;
}

// The frame at `at` in the file, with `left` bytes of the tag from there on; a large plain
// picture read only as far as its description.
Frame *Tag::frameInFile(long at, unsigned long long left, unsigned int version, bool &padding) {
  const unsigned int frameHeaderSize = Frame::headerSize(version);
  d->file->seek(at);
  const ByteVector head = d->file->readBlock(frameHeaderSize);
  if (head.size() < frameHeaderSize) return nullptr;
  if (head[0] == 0) {
    padding = true;
    return nullptr;
  }
  const Frame::Header header(head, version);
  if (plainPicture(header) && frameHeaderSize + header.frameSize() <= left) {
    ByteVector part = head;
    part.append(d->file->readBlock(pictureHeadSize));
    Frame *frame = d->factory->createFrame(part, &d->header);
    AttachedPictureFrame *picture = dynamic_cast<AttachedPictureFrame *>(frame);
    if (picture &&
        picture->deferPicture(d->file, at + static_cast<long>(frameHeaderSize), header.frameSize()))
      return frame;
    delete frame;
  }
  // The frame cut at the end of the tag, as parse() would see it.
  d->file->seek(at);
  return d->factory->createFrame(
      d->file->readBlock(static_cast<unsigned long>(
          std::min<unsigned long long>(left, frameHeaderSize + header.frameSize()))),
      &d->header);
}

// The frames of a body of `length` bytes from `position` on, each made by `frameAt` (null to
// stop, with `padding` set where a zero byte begins the padding).
void Tag::readFrames(unsigned long long position, unsigned long long length, unsigned int version,
                     const std::function<Frame *(unsigned long long, bool &)> &frameAt) {
  const unsigned int frameHeaderSize = Frame::headerSize(version);
  while (position + frameHeaderSize < length) {
    bool padding = false;
    Frame *frame = frameAt(position, padding);
    if (padding) {
      if (d->header.footerPresent())
        ZEMBRA_DEBUG("Padding *and* a footer found.  This is not allowed by the spec.");
      break;
    }
    if (!frame) break;
    position += static_cast<unsigned long long>(frame->size()) + frameHeaderSize;
    addFrame(frame);
  }
  if (version < 4) mergeDate();
}

void Tag::parse(const ByteVector &data) {
  const int version = d->header.majorVersion();
  if (version < 3 && d->header.extendedHeader()) {
    // In version 2.2 this flag means compression, for which no scheme was ever defined.
    ZEMBRA_DEBUG("ID3v2::Tag::parse() -- A compressed version 2.2 tag cannot be read.");
    return;
  }

  // Versions 2.2 and 2.3 unsynchronise the whole body; version 2.4 does it frame by frame.
  const ByteVector body =
      (version < 4 && d->header.unsynchronisation()) ? decodeUnsynchronisation(data) : data;

  const unsigned int length = body.size();
  // The frames run to the end of the body: the tag size leaves out the footer, and taking the
  // extended header off the length as well as skipping it would lose the last frames.
  unsigned long long position = 0;
  if (d->header.extendedHeader()) {
    if (!d->extendedHeader) d->extendedHeader = new ExtendedHeader;
    d->extendedHeader->setData(body, version == 3 ? 3u : 4u);
    if (d->extendedHeader->size() <= length) position = d->extendedHeader->size();
  }

  readFrames(position, length, version < 0 ? 0u : unsigned(version),
             [&](unsigned long long at, bool &padding) -> Frame * {
               if (body[static_cast<unsigned int>(at)] == 0) {
                 padding = true;
                 return nullptr;
               }
               return d->factory->createFrame(body.mid(static_cast<unsigned int>(at)), &d->header);
             });
}

// Version 2.3 "TDAT" (and 2.2 "TDA") hold day and month as DDMM. Version 2.4 has no such
// frame: the day joins the year of "TDRC" as yyyy-MM-dd, and the frame goes.
void Tag::mergeDate() {
  if (!d->first("TDAT")) return;
  const FrameList dates = frames("TDAT");
  if (dates.isEmpty()) return;
  const FrameList &years = frames("TDRC");
  TextIdentificationFrame *year =
      years.isEmpty() ? nullptr : dynamic_cast<TextIdentificationFrame *>(years.front());
  for (Frame *date : dates) {
    const String dm = date->toString();
    if (year) {
      const String y = year->toString();
      const int day = dm.substr(0, 2).toInt();
      const int month = dm.substr(2, 2).toInt();
      if (y.size() == 4 && allDigits(y) && dm.size() == 4 && allDigits(dm) && day >= 1 &&
          day <= 31 && month >= 1 && month <= 12) {
        year->setText(y + "-" + dm.substr(2, 2) + "-" + dm.substr(0, 2));
        year = nullptr;
      }
    }
    removeFrame(date, true);
  }
}

} // namespace ID3v2
} // namespace Zembra
