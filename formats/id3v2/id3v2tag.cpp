// ID3v2::Tag: reading a tag body into frames, the generic fields over the frames, and
// rendering as version 2.4.
#include "id3v2tag.h"
#include "zbytevectorlist.h"

#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v1genres.h"
#include "id3v2downgrade.h"
#include "id3v2extendedheader.h"
#include "id3v2footer.h"
#include "id3v2header.h"
#include "id3v2synchdata.h"
#include "id3v2tagpieces.h"
#include "relativevolumeframe.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unknownframe.h"
#include "unsynchronizedlyricsframe.h"
#include "urllinkframe.h"
#include "zdebug.h"
#include "zfile.h"
#include "zpadding.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <typeinfo>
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
// Frames of at least this many bytes go first in a tag written anew (a page of the file).
const unsigned long long largeFrameSize = 4096;
// Padding of at least this many bytes after the frames of a body read whole is not kept with
// the frames' records (a window of the file's).
const unsigned int largePadding = 16 * 1024;
// A tag in memory up to this size is rendered as one buffer.
const long joinedTagSize = 64 * 1024;
// Pictures of at least this many bytes are left in the file until asked for.
const unsigned int deferredPictureSize = 32 * 1024;
// Read of a large picture frame at once: its MIME type and description mostly end in it.
const unsigned int pictureHeadSize = 4096;
// Read of a large tag in the file at once: enough for the headers and text frames of most tags,
// and small enough to lie mostly in one of the file's read windows (a read across two is
// copied).
const unsigned int stretchSize = 1024;

// A picture frame whose bytes lie in the file as they are: no flag transforms or adds any.
bool plainPicture(const Frame::Header &header) {
  return header.frameSize() >= deferredPictureSize && header.frameID() == "APIC" &&
         !header.compression() && !header.encryption() && !header.unsynchronisation() &&
         !header.dataLengthIndicator() && !header.groupingIdentity();
}

bool allDigits(const String &s) {
  for (String::Unit c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether s is the two-letter genre code ab ("RX", "CR"), without building a String to compare.
bool isCode(const String &s, char a, char b) {
  return s.size() == 2 && s[0] == static_cast<String::Unit>(a) &&
         s[1] == static_cast<String::Unit>(b);
}

bool isLatin1(const String &s) {
  for (String::Unit c : s) {
    if (c > 0xff) return false;
  }
  return true;
}

// A four-byte identifier as one number, for quick comparison; 0 for any other.
constexpr unsigned int idKey(const char *id, size_t n) {
  return n != 4 ? 0
                : (unsigned(static_cast<unsigned char>(id[0])) << 24) |
                      (unsigned(static_cast<unsigned char>(id[1])) << 16) |
                      (unsigned(static_cast<unsigned char>(id[2])) << 8) |
                      unsigned(static_cast<unsigned char>(id[3]));
}

unsigned int idKey(const ByteVector &id) {
  return id.size() == 4 ? idKey(id.data(), 4) : 0;
}

// The identifiers the generic fields read, by their index in first().
enum GenericId { Title, Artist, Album, Genre, Date, TrackNumber, genericIdCount };
const char *const genericIds[genericIdCount] = {"TIT2", "TPE1", "TALB", "TCON", "TDRC", "TRCK"};
constexpr unsigned int genericKeys[genericIdCount] = {idKey("TIT2", 4), idKey("TPE1", 4),
                                                      idKey("TALB", 4), idKey("TCON", 4),
                                                      idKey("TDRC", 4), idKey("TRCK", 4)};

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
  std::vector<Entry> entries;
  FrameList *list = nullptr;
  FrameListMap *framesById = nullptr;
  unsigned int askedGeneric = 0; // bits of genericIds, before the map is built
  std::vector<ByteVector> askedIds; // the same for other identifiers

  // A tag read with the process-wide factory keeps, until anything but the generic fields is
  // asked for, a record of each frame in place of the frame: the generic fields decode the few
  // frames they need straight from the tag's bytes, which costs a fraction of making every
  // frame. The frames are made from the same bytes, all at once, when first needed.
  struct Record {
    Frame *frame;            // made while reading (a large frame in the file), else null
    unsigned int key;        // idKey() of the identifier the frame has once made
    unsigned int buffer;     // heldAt(buffer) holds the frame
    unsigned int offset;     // of the frame header in the buffer
    unsigned int length;     // the bytes the factory is given (0xffffffff: to the end)
    unsigned int fieldsSize; // of the field bytes after the header, cut at the end of the tag
    bool plain;              // no flag adds or transforms field bytes
  };
  bool lazy = false;
  bool reading = false;
  std::vector<Record> records;
  // The body, or the stretches of the file that hold records: mostly one, kept apart from the
  // others to spare a vector.
  ByteVector firstHeld;
  std::vector<ByteVector> moreHeld;
  unsigned int heldCount = 0;
  unsigned int heldGeneration = 0;
  // Whether a record is of a frame that the date merges (see mergeDate()).
  bool mergesDate = false;

  // Notes the identifier of a record.
  void note(unsigned int key) {
    constexpr unsigned int tdat = idKey("TDAT", 4), tim = idKey("TIME", 4), tyer = idKey("TYER", 4);
    mergesDate = mergesDate || key == tdat || key == tim || (version >= 4 && key == tyer);
  }

  const ByteVector &heldAt(unsigned int i) const { return i == 0 ? firstHeld : moreHeld[i - 1]; }
  void hold(const ByteVector &buffer) {
    if (heldCount++ == 0)
      firstHeld = buffer;
    else
      moreHeld.push_back(buffer);
  }
  // How the frames are made: as the factory and the header stood when the tag was read.
  unsigned int version = 4;
  bool unsynchronised = false;
  bool plainSizes = false;
  bool forceEncoding = false;
  String::Type forcedEncoding = String::Latin1;

  // The frames of the records, made.
  void make() {
    if (!lazy) return;
    lazy = false;
    std::vector<Record> all;
    all.swap(records);
    for (const Record &r : all) {
      Frame *frame = r.frame ? r.frame
                             : factory->createFrame(heldAt(r.buffer).mid(r.offset, r.length), version,
                                                    unsynchronised, plainSizes, forceEncoding,
                                                    forcedEncoding);
      if (frame) add(frame);
    }
    firstHeld = ByteVector();
    moreHeld = std::vector<ByteVector>();
    heldCount = 0;
  }

  std::vector<Entry> &frames() {
    make();
    return entries;
  }

  size_t count() const { return lazy ? records.size() : entries.size(); }

  FrameList &frameList() {
    if (!list) {
      // Made first: making adds to the list.
      const std::vector<Entry> &all = frames();
      list = new FrameList;
      for (const Entry &e : all)
        list->append(e.frame);
    }
    return *list;
  }

  FrameListMap &byId() {
    if (!framesById) {
      const std::vector<Entry> &all = frames();
      framesById = new FrameListMap;
      for (const Entry &e : all)
        (*framesById)[e.id].append(e.frame);
      // frames(id) leaves an (empty) entry behind for every identifier asked for.
      for (unsigned int i = 0; i < static_cast<unsigned int>(genericIdCount); ++i) {
        if (askedGeneric & (1u << i)) (*framesById)[ByteVector(genericIds[i])];
      }
      for (const ByteVector &id : askedIds)
        (*framesById)[id];
      askedGeneric = 0;
      askedIds = std::vector<ByteVector>();
    }
    return *framesById;
  }

  void add(Frame *frame) {
    if (reading && lazy) {
      records.push_back(Record{frame, idKey(frame->frameID()), 0, 0, 0, 0, false});
      note(records.back().key);
      return;
    }
    std::vector<Entry> &all = frames();
    if (all.empty()) all.reserve(16);
    all.push_back(Entry{frame->frameID(), 0, frame});
    all.back().key = idKey(all.back().id);
    if (list) list->append(frame);
    if (framesById) (*framesById)[all.back().id].append(frame);
  }

  // Gives a frame of the tag another identifier, in place.
  void rename(Frame *frame, const char *id) {
    std::vector<Entry> &all = frames();
    for (Entry &e : all) {
      if (e.frame != frame) continue;
      if (framesById) {
        FrameList &old = (*framesById)[e.id];
        old.erase(old.find(frame));
      }
      frame->header()->setFrameID(ByteVector(id));
      e.id = frame->frameID();
      e.key = idKey(e.id);
      if (framesById) {
        // In tag order among the frames already there.
        FrameList &l = (*framesById)[e.id];
        l.clear();
        for (const Entry &other : all) {
          if (other.id == e.id) l.append(other.frame);
        }
      }
      return;
    }
  }

  // What frames(id) gives, as a copy; before the map is built, without building it (a setter
  // changes a frame or two, and the map would cost an entry and a list for every frame).
  std::vector<Frame *> framesOf(const ByteVector &id) {
    std::vector<Frame *> l;
    if (framesById) {
      for (Frame *f : (*framesById)[id])
        l.push_back(f);
      return l;
    }
    const unsigned int key = idKey(id);
    for (const Entry &e : frames()) {
      if (key ? e.key == key : e.id == id) l.push_back(e.frame);
    }
    if (std::find(askedIds.begin(), askedIds.end(), id) == askedIds.end()) askedIds.push_back(id);
    return l;
  }

  // Notes that frames(id) was asked for, for the map built later.
  void ask(unsigned int generic) { askedGeneric |= 1u << generic; }

  // What frames(id).front() gives, or null when there is no such frame.
  Frame *first(unsigned int generic) {
    const char *id = genericIds[generic];
    if (!framesById) {
      const unsigned int key = genericKeys[generic];
      for (const Entry &e : frames()) {
        if (e.key == key) return e.frame;
      }
      ask(generic);
      return nullptr;
    }
    const FrameList &l = (*framesById)[ByteVector(id)];
    return l.isEmpty() ? nullptr : l.front();
  }

  // The field bytes of a record.
  ByteVector fieldsOf(const Record &r) const {
    return heldAt(r.buffer).mid(r.offset + Frame::headerSize(version), r.fieldsSize);
  }

  // The first frame of this identifier as the generic fields read it: made (*frame), or its
  // record's field bytes (*fields, *frame null). False when the tag has no such frame.
  bool firstOf(unsigned int generic, const Frame **frame, ByteVector *fields) {
    if (lazy) {
      const unsigned int key = genericKeys[generic];
      for (const Record &r : records) {
        if (r.key != key) continue;
        if (r.frame || r.plain) {
          *frame = r.frame;
          if (!r.frame) *fields = fieldsOf(r);
          return true;
        }
        // Its fields need more than plain decoding.
        make();
        break;
      }
      if (lazy) {
        ask(generic);
        return false;
      }
    }
    *frame = first(generic);
    return *frame != nullptr;
  }

  // What toString().substr(0, maxChars).toInt() of the first frame of this identifier gives;
  // 0 without one.
  int numberOf(unsigned int generic, unsigned int maxChars) {
    const Frame *frame = nullptr;
    ByteVector fields;
    if (!firstOf(generic, &frame, &fields)) return 0;
    if (!frame) return TextIdentificationFrame::leadingNumber(fields, maxChars);
    const String s = frame->toString();
    return s.size() <= maxChars ? s.toInt() : s.substr(0, maxChars).toInt();
  }

  // What toString() of the first frame of this identifier gives; null without one.
  String textOf(unsigned int generic) {
    const Frame *frame = nullptr;
    ByteVector fields;
    if (!firstOf(generic, &frame, &fields)) return String::null;
    return frame ? frame->toString() : TextIdentificationFrame::textOf(fields);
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
  for (const TagPrivate::Entry &e : d->entries)
    delete e.frame;
  for (const TagPrivate::Record &r : d->records)
    delete r.frame;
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
  std::vector<TagPrivate::Entry> &all = d->frames();
  std::vector<TagPrivate::Entry>::iterator it = all.begin();
  while (it != all.end() && it->frame != frame)
    ++it;
  if (it == all.end()) return;
  all.erase(it);
  if (d->list) d->list->erase(d->list->find(frame));
  // Look in every list: the identifier may have changed since the frame was added.
  if (d->framesById) {
    FrameListMap &byId = *d->framesById;
    for (FrameListMap::Iterator m = byId.begin(); m != byId.end(); ++m) {
      FrameList::Iterator f = m->second.find(frame);
      if (f != m->second.end()) {
        m->second.erase(f);
        break;
      }
    }
  }
  if (del) delete frame;
}

void Tag::removeFrames(const ByteVector &id) {
  for (Frame *frame : d->framesOf(id))
    removeFrame(frame, true);
}

PictureList Tag::pictures() const {
  PictureList list;
  for (Frame *frame : frames("APIC")) {
    const AttachedPictureFrame *apic = dynamic_cast<const AttachedPictureFrame *>(frame);
    if (apic && !apic->isDamaged()) list.append(apic->toPicture());
  }
  return list;
}

void Tag::setPictures(const PictureList &pictures) {
  const FrameList old = frames("APIC");
  for (Frame *frame : old) {
    const AttachedPictureFrame *apic = dynamic_cast<const AttachedPictureFrame *>(frame);
    if (apic && !apic->isDamaged()) removeFrame(frame, true);
  }
  for (const Picture &picture : pictures)
    addFrame(new AttachedPictureFrame(picture));
}

String Tag::title() const {
  return d->textOf(Title);
}

String Tag::artist() const {
  return d->textOf(Artist);
}

String Tag::album() const {
  return d->textOf(Album);
}

// The frame of the generic comment: the first "COMM" without a description. Taggers keep their
// own data in described ones (iTunes its volume levels as "iTunNORM"); one of those only when
// there is no other.
Frame *Tag::genericComment() const {
  Frame *described = nullptr;
  for (const TagPrivate::Entry &e : d->frames()) {
    constexpr unsigned int comm = idKey("COMM", 4);
    if (e.key != comm) continue;
    const CommentsFrame *f = dynamic_cast<const CommentsFrame *>(e.frame);
    if (f && f->description().isEmpty()) return e.frame;
    if (!described) described = e.frame;
  }
  return described;
}

String Tag::comment() const {
  if (d->lazy) {
    // As genericComment() chooses, from the records.
    constexpr unsigned int key = idKey("COMM", 4);
    const TagPrivate::Record *described = nullptr;
    for (const TagPrivate::Record &r : d->records) {
      if (r.key != key) continue;
      if (r.frame) {
        const CommentsFrame *f = dynamic_cast<const CommentsFrame *>(r.frame);
        if (f && f->description().isEmpty()) return r.frame->toString();
      } else if (r.plain) {
        String::Type encoding = String::Latin1;
        ByteVector language;
        String description, text;
        CommentsFrame::readFields(d->fieldsOf(r), &encoding, &language, &description, &text);
        if (description.isEmpty()) return text;
      } else {
        // Its fields need more than plain decoding.
        d->make();
        break;
      }
      if (!described) described = &r;
    }
    if (d->lazy) {
      if (!described) return String::null;
      if (described->frame) return described->frame->toString();
      String::Type encoding = String::Latin1;
      ByteVector language;
      String description, text;
      CommentsFrame::readFields(d->fieldsOf(*described), &encoding, &language, &description,
                                &text);
      return text;
    }
  }
  const Frame *f = genericComment();
  return f ? f->toString() : String::null;
}

namespace {

// The genre that the first value `s` of a "TCON" frame of a tag of version `majorVersion`
// stands for.
String genreOf(const String &s, int majorVersion) {
  // Genre numbers stored as plain digits (as setGenre stores them) read as names in every
  // version; version 2.4 also counts an empty string as the number 0.
  if (allDigits(s) && (!s.isEmpty() || majorVersion == 4)) {
    const int n = s.toInt();
    return n <= 255 ? ID3v1::genreName(n) : s;
  }
  if (isCode(s, 'R', 'X')) return "Remix";
  if (isCode(s, 'C', 'R')) return "Cover";
  if (s.size() < 2 || s[0] != '(') return s;
  // "((" begins a text that itself begins with "(".
  if (s[1] == '(') return s.substr(1);

  // References "(n)", "(RX)" or "(CR)", then perhaps a text that refines them.
  String reference;
  bool referenced = false;
  unsigned int at = 0;
  while (at < s.size() && s[static_cast<int>(at)] == '(') {
    unsigned int closing = at + 1;
    while (closing < s.size() && s[static_cast<int>(closing)] != ')')
      ++closing;
    if (closing == s.size()) break;
    if (!referenced) reference = s.substr(at + 1, closing - at - 1);
    referenced = true;
    at = closing + 1;
  }
  if (!referenced) return s;
  if (at < s.size()) return s.substr(at);
  if (isCode(reference, 'R', 'X')) return "Remix";
  if (isCode(reference, 'C', 'R')) return "Cover";
  return ID3v1::genreName(reference.toInt());
}

} // namespace

String Tag::genre() const {
  const Frame *frame = nullptr;
  ByteVector fields;
  if (!d->firstOf(Genre, &frame, &fields)) return String::null;
  if (!frame) {
    String value;
    if (TextIdentificationFrame::onlyValue(fields, &value))
      return genreOf(value, d->header.majorVersion());
    String::Type encoding = String::Latin1;
    bool hasValues = false;
    String first;
    std::vector<String> rest;
    TextIdentificationFrame::readValues(fields, &encoding, &hasValues, &first, &rest);
    if (!hasValues) return TextIdentificationFrame::joinedValues(hasValues, first, rest);
    return genreOf(first, d->header.majorVersion());
  }
  const TextIdentificationFrame *f = dynamic_cast<const TextIdentificationFrame *>(frame);
  if (!f) return String::null;
  if (f->valueCount() == 0) return f->toString();
  // A genre of several values ("(17)(RX)", or NUL-separated in version 2.4) is its first.
  return genreOf(f->value(0), d->header.majorVersion());
}

unsigned int Tag::year() const {
  return static_cast<unsigned int>(d->numberOf(Date, 4));
}

unsigned int Tag::track() const {
  return static_cast<unsigned int>(d->numberOf(TrackNumber, 0xffffffffu));
}

void Tag::setTextFrame(const ByteVector &id, const String &value) {
  if (value.isEmpty()) {
    removeFrames(id);
    return;
  }
  // One frame takes the value and the others go: version 2.4 allows one frame per text
  // identifier, and readers would show a stale one. A frame kept raw (encrypted, say) or marked
  // to be left out of the rendering would swallow the value: such frames give way.
  TextIdentificationFrame *f = nullptr;
  for (Frame *frame : d->framesOf(id)) {
    TextIdentificationFrame *text = dynamic_cast<TextIdentificationFrame *>(frame);
    if (!f && text && !(frame->header() && frame->header()->tagAlterPreservation()))
      f = text;
    else
      removeFrame(frame, true);
  }
  if (!f) {
    f = new TextIdentificationFrame(id, d->factory->defaultTextEncoding());
    addFrame(f);
  }
  f->setText(value);
  // Latin-1 cannot hold the text; writing it so would lose characters.
  if (f->textEncoding() == String::Latin1 && !isLatin1(value)) f->setTextEncoding(String::UTF8);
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
  // Only comments without a description are the generic one; described ones belong to their
  // taggers and stay as they are.
  CommentsFrame *f = nullptr;
  for (Frame *frame : d->framesOf("COMM")) {
    CommentsFrame *comment = dynamic_cast<CommentsFrame *>(frame);
    const bool dropped = frame->header() && frame->header()->tagAlterPreservation();
    if (comment && !comment->description().isEmpty() && !dropped) continue;
    // A raw or dropped frame would swallow the comment; a second one without a description
    // would be a stale duplicate.
    if (!f && comment && !dropped && !s.isEmpty())
      f = comment;
    else
      removeFrame(frame, true);
  }
  // With a described comment left, an empty one keeps that from being read as the comment.
  if (s.isEmpty() && !genericComment()) return;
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
  const Frame *f = d->first(TrackNumber);
  setTextFrame("TRCK", trackText(i, f ? f->toString() : String()));
}

bool Tag::isEmpty() const {
  return d->count() == 0;
}

String::Type Tag::textEncodingFor(const StringList &texts) const {
  const String::Type encoding = d->factory->defaultTextEncoding();
  if (encoding != String::Latin1) return encoding;
  for (const String &s : texts) {
    if (!isLatin1(s)) return String::UTF8;
  }
  return encoding;
}

namespace {

// A frame that the rendering writes: it has a header with a four-byte identifier and is not
// marked to be left out.
bool rendered(const Frame *frame) {
  const Frame::Header *h = frame->header();
  return h && !h->tagAlterPreservation() && h->frameID().size() == 4;
}

// A frame of one of the library's own classes other than the picture's: its fields render as one
// vector. The picture hands its bytes over uncopied, and a class derived elsewhere may render
// its fields in pieces of its own.
bool rendersWhole(const Frame *frame) {
  const std::type_info &t = typeid(*frame);
  return t == typeid(TextIdentificationFrame) || t == typeid(UserTextIdentificationFrame) ||
         t == typeid(CommentsFrame) || t == typeid(UnknownFrame) || t == typeid(UrlLinkFrame) ||
         t == typeid(UserUrlLinkFrame) || t == typeid(UniqueFileIdentifierFrame) ||
         t == typeid(RelativeVolumeFrame) || t == typeid(UnsynchronizedLyricsFrame);
}

// A text frame other than "TXXX": version 2.4 allows one per identifier.
const TextIdentificationFrame *singleTextFrame(const Frame *frame) {
  // The common case without the two casts.
  if (typeid(*frame) == typeid(TextIdentificationFrame))
    return static_cast<const TextIdentificationFrame *>(frame);
  const TextIdentificationFrame *f = dynamic_cast<const TextIdentificationFrame *>(frame);
  return f && !dynamic_cast<const UserTextIdentificationFrame *>(f) ? f : nullptr;
}

} // namespace

ByteVector Tag::render() const { return render(4, -1); }

ByteVector Tag::render(int version, long requestedPadding) const {
  Splice::Data data;
  if (!TagPieces::render(*this, version, requestedPadding, false, &data)) return ByteVector::null;
  return data.inHand();
}

bool TagPieces::renderForSave(const Tag &tag, int version, long room, long audioSize,
                              long requestedPadding, Splice::Data *out) {
  // The frames are rendered once; the padding chosen for their size follows them.
  Splice::Data frames;
  unsigned int size = 0;
  bool reorders = false;
  if (!renderFrames(tag, version, true, false, &frames, &size, &reorders)) return false;
  const long content = static_cast<long>(Header::size()) + static_cast<long>(size);
  const long padding = Padding::choose(content, room, audioSize, requestedPadding);
  if (content + padding == room) {
    // Written over the old tag: its order stays while the pictures left in the file stay where
    // they are, as the save may then be made in place.
    finish(tag, version, padding, frames, size, out);
    long at = tag.d->tagOffset;
    bool moves = at < 0;
    for (const Splice::Data::Piece &p : out->pieces()) {
      moves = moves || (p.kind == Splice::Data::Piece::FileStretch && p.offset != at);
      at += p.length;
    }
    if (!moves) return true;
  }
  if (!reorders) {
    // The large frames come first already.
    if (content + padding != room) finish(tag, version, padding, frames, size, out);
    return true;
  }
  // A tag written anew (the audio or its pictures move anyway) gets its large frames first, so
  // that the next change of a text field touches only the tail of the tag, within a page.
  return render(tag, version, padding, true, out, true);
}

bool TagPieces::renderPadded(const Tag &tag, int version, long room, long audioSize,
                             long requestedPadding, bool keepInFile, Splice::Data *out) {
  Splice::Data frames;
  unsigned int size = 0;
  if (!renderFrames(tag, version, keepInFile, false, &frames, &size, nullptr)) return false;
  const long content = static_cast<long>(Header::size()) + static_cast<long>(size);
  finish(tag, version, Padding::choose(content, room, audioSize, requestedPadding), frames, size,
         out);
  return true;
}

bool TagPieces::render(const Tag &tag, int version, long requestedPadding, bool keepInFile,
                       Splice::Data *out, bool largeFirst) {
  Splice::Data parts;
  unsigned int size = 0;
  if (!renderFrames(tag, version, keepInFile, largeFirst, &parts, &size, nullptr)) return false;
  finish(tag, version, requestedPadding, parts, size, out);
  return true;
}

bool TagPieces::renderFrames(const Tag &tag, int version, bool keepInFile, bool largeFirst,
                             Splice::Data *out, unsigned int *outSize, bool *reorders) {
  bool small = false; // a frame that is not large has been rendered
  Tag::TagPrivate *d = tag.d;
  // Text frames that stand more than once (as a 2.3 tag may hold them) are written as one frame
  // of all their values, where the first stood.
  std::vector<std::pair<unsigned int, const TextIdentificationFrame *>> texts;
  for (const Tag::TagPrivate::Entry &e : d->frames()) {
    const TextIdentificationFrame *f = singleTextFrame(e.frame);
    if (f && rendered(f)) texts.emplace_back(e.key, f);
  }
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::pair<unsigned int, const TextIdentificationFrame *> &a,
                      const std::pair<unsigned int, const TextIdentificationFrame *> &b) {
                     return a.first < b.first;
                   });
  std::vector<const Frame *> later; // frames merged into an earlier one
  std::vector<std::pair<const Frame *, TextIdentificationFrame *>> merged; // first, merged
  for (size_t i = 0; i < texts.size();) {
    size_t j = i + 1;
    while (j < texts.size() && texts[j].first == texts[i].first)
      ++j;
    if (j - i > 1) {
      const TextIdentificationFrame *head = texts[i].second;
      TextIdentificationFrame *all =
          new TextIdentificationFrame(head->frameID(), head->textEncoding());
      StringList values;
      bool latin1 = true;
      for (size_t k = i; k < j; ++k) {
        for (const String &v : texts[k].second->textList()) {
          if (values.find(v) != values.end()) continue;
          values.append(v);
          latin1 = latin1 && isLatin1(v);
        }
        if (k > i) later.push_back(texts[k].second);
      }
      all->setTextList(values);
      if (all->textEncoding() == String::Latin1 && !latin1) all->setTextEncoding(String::UTF8);
      merged.emplace_back(head, all);
    }
    i = j;
  }

  Splice::Data &parts = *out;
  parts = Splice::Data();
  Splice::Data smallParts; // with largeFirst: the frames that go after the large ones
  // Frames rendered whole in hand wait here and join into one piece of their target, sized
  // first: a piece for each header and each frame's fields would cost more than the rendering.
  struct Whole {
    const Frame::Header *header;
    ByteVector fields;
  };
  std::vector<Whole> wholeParts, wholeSmall;
  auto flush = [&](Splice::Data *target) {
    std::vector<Whole> &run = target == &parts ? wholeParts : wholeSmall;
    if (run.empty()) return;
    unsigned long long total = 0;
    for (const Whole &w : run)
      total += Frame::headerSize(4) + w.fields.size();
    ByteVector joined(static_cast<unsigned int>(total), 0);
    char *at = joined.data();
    for (const Whole &w : run) {
      at += w.header->renderInto(at);
      if (!w.fields.isEmpty()) std::memcpy(at, w.fields.data(), w.fields.size());
      at += w.fields.size();
    }
    target->append(joined);
    run.clear();
  };
  Downgrade downgrade;
  unsigned int size = 0;
  bool tooLarge = false;
  for (const Tag::TagPrivate::Entry &e : d->frames()) {
    const Frame *frame = e.frame;
    const Frame::Header *h = frame->header();
    if (!h || h->tagAlterPreservation()) continue;
    if (h->frameID().size() != 4) {
      ZEMBRA_DEBUG("ID3v2::Tag::render() -- A frame without a four-byte identifier was left out.");
      continue;
    }
    if (std::find(later.begin(), later.end(), frame) != later.end()) continue;
    for (const auto &m : merged) {
      if (m.first == frame) frame = m.second;
    }
    const bool inOne = version != 3 && rendersWhole(frame);
    const AttachedPictureFrame *anyPicture =
        inOne ? nullptr : dynamic_cast<const AttachedPictureFrame *>(frame);
    // A picture waiting in the file stays there: the save copies it file to file.
    const AttachedPictureFrame *picture = keepInFile ? anyPicture : nullptr;
    ByteVector head;
    std::vector<std::pair<long, unsigned int>> where;
    // Pictures, objects and any frame of a page or more.
    auto into = [&](unsigned long long frameSize) {
      const bool large = anyPicture || h->frameID() == "GEOB" || frameSize >= largeFrameSize;
      if (reorders && large && small) *reorders = true;
      small = small || !large;
      return largeFirst && !large ? &smallParts : &parts;
    };
    if (picture && picture->renderHead(&head, &where)) {
      unsigned long long whole = head.size();
      for (const auto &w : where)
        whole += w.second;
      if (whole > maxTagSize - size) {
        ZEMBRA_DEBUG("ID3v2::Tag::render() -- The frames do not fit into an ID3v2 tag.");
        tooLarge = true;
        break;
      }
      if (version == 3) {
        // Only the head changes: the picture follows it as it is, in a frame sized for both.
        ByteVectorList converted;
        downgrade.add(head, converted);
        if (converted.size() != 1) continue;
        ByteVector f = converted.front();
        const unsigned long long frame23 = f.size() - 10 + (whole - head.size());
        if (frame23 + 10 > maxTagSize - size) {
          tooLarge = true;
          break;
        }
        f = f.mid(0, 4) + ByteVector::fromUInt(static_cast<unsigned int>(frame23), true) + f.mid(8);
        whole = f.size() + (whole - head.size());
        head = f;
      }
      Splice::Data *target = into(whole);
      flush(target);
      target->append(head);
      for (const auto &w : where)
        target->appendFile(w.first, w.second);
      size += static_cast<unsigned int>(whole);
      continue;
    }
    if (inOne) {
      const ByteVector fields = frame->renderFields();
      frame->header()->setFrameSize(fields.size());
      // A frame of size 0 would end the reading of the tag and hide every frame after it.
      if (fields.isEmpty()) continue;
      const unsigned long long renderedSize = Frame::headerSize(4) + fields.size();
      if (renderedSize > maxTagSize - size) {
        ZEMBRA_DEBUG("ID3v2::Tag::render() -- The frames do not fit into an ID3v2 tag.");
        tooLarge = true;
        break;
      }
      Splice::Data *target = into(renderedSize);
      (target == &parts ? wholeParts : wholeSmall).push_back(Whole{frame->header(), fields});
      size += static_cast<unsigned int>(renderedSize);
      continue;
    }
    // Header and fields go into the one join of the whole tag, a large picture uncopied.
    ByteVectorList rendered;
    const unsigned int renderedSize = frame->renderPieces(rendered);
    // A frame of size 0 would end the reading of the tag and hide every frame after it.
    if (renderedSize <= Frame::headerSize(4)) continue;
    if (renderedSize > maxTagSize - size) {
      ZEMBRA_DEBUG("ID3v2::Tag::render() -- The frames do not fit into an ID3v2 tag.");
      tooLarge = true;
      break;
    }
    Splice::Data *target = into(renderedSize);
    flush(target);
    if (version == 3) {
      ByteVectorList converted;
      downgrade.add(rendered.toByteVector(ByteVector()), converted);
      for (const ByteVector &f : converted) {
        if (f.size() > maxTagSize - size) {
          ZEMBRA_DEBUG("ID3v2::Tag::render() -- The frames do not fit into an ID3v2 tag.");
          tooLarge = true;
          break;
        }
        target->append(f);
        size += f.size();
      }
      if (tooLarge) break;
      continue;
    }
    for (const ByteVector &piece : rendered)
      target->append(piece);
    size += renderedSize;
  }
  flush(&parts);
  flush(&smallParts);
  parts.append(smallParts);
  for (const auto &m : merged)
    delete m.second;
  if (tooLarge) return false;
  if (version == 3) {
    ByteVectorList people;
    downgrade.finish(people);
    for (const ByteVector &f : people) {
      if (f.size() > maxTagSize - size) return false;
      parts.append(f);
      size += f.size();
    }
  }
  *outSize = size;
  return true;
}

void TagPieces::finish(const Tag &tag, int version, long requestedPadding,
                       const Splice::Data &parts, unsigned int size, Splice::Data *out) {
  Tag::TagPrivate *d = tag.d;
  unsigned int padding = requestedPadding >= 0 ? static_cast<unsigned int>(std::min<long>(requestedPadding, maxTagSize))
                         : size < d->header.tagSize() ? d->header.tagSize() - size : 1024;
  if (padding > maxTagSize - size) padding = maxTagSize - size;

  d->header.setTagSize(size + padding);
  // Nothing is unsynchronised, and neither an extended header nor a footer is written.
  d->header.setUnsynchronisation(false);
  d->header.setExtendedHeader(false);
  d->header.setFooterPresent(false);
  ByteVector header = d->header.render();
  if (version == 3)
    header[3] = 3;
  if (parts.isInHand() && parts.size() <= joinedTagSize) {
    // One buffer of the final size, as most tags lie in memory whole. A larger one (a picture
    // just added) keeps its pieces: joining them would hold the picture twice.
    ByteVector whole(static_cast<unsigned int>(header.size() + parts.size() + padding), 0);
    char *at = whole.data();
    std::memcpy(at, header.data(), header.size());
    at += header.size();
    for (const Splice::Data::Piece &p : parts.pieces()) {
      std::memcpy(at, p.bytes.data(), p.bytes.size());
      at += p.bytes.size();
    }
    *out = Splice::Data(whole);
    return;
  }
  *out = Splice::Data(header);
  out->append(parts);
  if (padding) out->append(ByteVector(padding, 0));
}

// The bytes and frames of a tag body, for readFrames().
class Tag::FrameSource {
public:
  virtual ~FrameSource() = default;
  // The n bytes at `position`, or null when the body holds fewer.
  virtual const unsigned char *bytesAt(unsigned long long position, unsigned int n) = 0;
  // The frame at `position`, or null.
  virtual Frame *frameAt(unsigned long long position, bool plainSizes) = 0;
  // Whether frames come cheaply enough to be made twice.
  virtual bool inMemory() const = 0;
  // The buffer that holds the n bytes at `position` (at *offset in it), or null; buffers of
  // one generation are the same.
  virtual const ByteVector *held(unsigned long long position, unsigned long long n,
                                 unsigned int *offset, unsigned int *generation) = 0;
};

// A body read whole into memory.
class Tag::BodySource : public Tag::FrameSource {
public:
  BodySource(const ByteVector &body, const FrameFactory *factory, const Header *header)
      : body_(body), factory_(factory), header_(header) {}
  const unsigned char *bytesAt(unsigned long long position, unsigned int n) override {
    if (position + n > body_.size()) return nullptr;
    return reinterpret_cast<const unsigned char *>(body_.data()) + position;
  }
  Frame *frameAt(unsigned long long position, bool plainSizes) override {
    return factory_->createFrame(body_.mid(static_cast<unsigned int>(position)), header_,
                                 plainSizes);
  }
  bool inMemory() const override { return true; }
  const ByteVector *held(unsigned long long position, unsigned long long n, unsigned int *offset,
                         unsigned int *generation) override {
    if (position + n > body_.size()) return nullptr;
    *offset = static_cast<unsigned int>(position);
    *generation = 0;
    return &body_;
  }

private:
  const ByteVector &body_;
  const FrameFactory *factory_;
  const Header *header_;
};

// A body left in the file, read a frame at a time. The small frames ahead of a large one
// mostly lie in one stretch read at once, which serves their headers and their bytes.
class Tag::FileSource : public Tag::FrameSource {
public:
  FileSource(Tag *tag, long bodyStart, unsigned long long length, unsigned int version)
      : tag_(tag), bodyStart_(bodyStart), length_(length), version_(version) {}
  const unsigned char *bytesAt(unsigned long long position, unsigned int n) override {
    if (position + n > length_) return nullptr;
    if (!holds(position, n)) {
      const unsigned long long wanted =
          std::min<unsigned long long>(length_ - position, std::max(n, stretchSize));
      tag_->d->file->seek(bodyStart_ + static_cast<long>(position));
      stretch_ = tag_->d->file->readBlock(static_cast<unsigned long>(wanted));
      stretchPosition_ = position;
      ++generation_;
      if (!holds(position, n)) return nullptr;
    }
    // Through a const reference: the stretch is mostly a view of the file's window, which
    // writing access would copy.
    const ByteVector &stretch = stretch_;
    return reinterpret_cast<const unsigned char *>(stretch.data()) + (position - stretchPosition_);
  }
  // The n bytes at `position`, fewer at the end of the file.
  ByteVector bytes(unsigned long long position, unsigned int n) {
    if (holds(position, n))
      return stretch_.mid(static_cast<unsigned int>(position - stretchPosition_), n);
    tag_->d->file->seek(bodyStart_ + static_cast<long>(position));
    return tag_->d->file->readBlock(n);
  }
  Frame *frameAt(unsigned long long position, bool plainSizes) override {
    const unsigned char *head = bytesAt(position, Frame::headerSize(version_));
    if (!head) return nullptr;
    return tag_->frameInFile(*this, position, version_, plainSizes,
                             stretch_.mid(static_cast<unsigned int>(position - stretchPosition_),
                                          Frame::headerSize(version_)));
  }
  bool inMemory() const override { return false; }
  const ByteVector *held(unsigned long long position, unsigned long long n, unsigned int *offset,
                         unsigned int *generation) override {
    if (n > stretchSize || !holds(position, static_cast<unsigned int>(n))) return nullptr;
    *offset = static_cast<unsigned int>(position - stretchPosition_);
    *generation = generation_;
    return &stretch_;
  }
  long offsetOf(unsigned long long position) const {
    return bodyStart_ + static_cast<long>(position);
  }
  unsigned long long left(unsigned long long position) const { return length_ - position; }

private:
  bool holds(unsigned long long position, unsigned int n) const {
    return position >= stretchPosition_ && position + n <= stretchPosition_ + stretch_.size();
  }
  Tag *tag_;
  long bodyStart_;
  unsigned long long length_;
  unsigned int version_;
  ByteVector stretch_;
  unsigned long long stretchPosition_ = 0;
  unsigned int generation_ = 0;
};

namespace {

// The size field of a frame header: 24 bits in version 2.2, 32 in 2.3, seven bits a byte in
// 2.4 (or 32 when the writer put plain integers there).
unsigned int frameSizeOf(const unsigned char *head, unsigned int version, bool plainSizes) {
  if (version < 3) return (unsigned(head[3]) << 16) | (unsigned(head[4]) << 8) | head[5];
  if (version == 3 || plainSizes)
    return (unsigned(head[4]) << 24) | (unsigned(head[5]) << 16) | (unsigned(head[6]) << 8) |
           head[7];
  return ((head[4] & 0x7fu) << 21) | ((head[5] & 0x7fu) << 14) | ((head[6] & 0x7fu) << 7) |
         (head[7] & 0x7fu);
}

} // namespace

void Tag::read() {
  if (!d->file || !d->file->isOpen() || d->tagOffset < 0) return;
  d->file->seek(d->tagOffset);
  d->header.setData(d->file->readBlock(Header::size()));
  if (d->header.tagSize() == 0) return;
  const int major = d->header.majorVersion();
  d->version = major < 0 ? 0u : static_cast<unsigned int>(major);
  // As the factory reads the header: in version 2.4 the flag unsynchronises every frame.
  d->unsynchronised = d->version >= 4 && d->header.unsynchronisation();
  d->forceEncoding = d->factory->forcesEncoding();
  d->forcedEncoding = d->factory->defaultTextEncoding();
  // A factory of the caller's own may make frames as it likes: they are made at once.
  d->lazy = d->factory == FrameFactory::instance();
  d->reading = true;
  readBody();
  d->reading = false;
}

void Tag::readBody() {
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

  FileSource source(this, bodyStart, length, static_cast<unsigned int>(version));
  readFrames(0, length, static_cast<unsigned int>(version), source);
  return true;
}

// The frame at `position` of the body in the file, whose header is `head`; a large plain
// picture read only as far as its description.
Frame *Tag::frameInFile(FileSource &source, unsigned long long position, unsigned int version,
                        bool plainSizes, const ByteVector &head) {
  const unsigned int frameHeaderSize = Frame::headerSize(version);
  if (head.size() < frameHeaderSize) return nullptr;
  const unsigned long long left = source.left(position);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(head.data());
  const unsigned int size = frameSizeOf(bytes, version, plainSizes);
  // Only a large picture frame has its header looked at whole here.
  if (size >= deferredPictureSize && std::memcmp(bytes, "APIC", 4) == 0 &&
      frameHeaderSize + static_cast<unsigned long long>(size) <= left) {
    Frame::Header header(head, version);
    header.setFrameSize(size);
    if (plainPicture(header)) {
      const ByteVector part = source.bytes(position, frameHeaderSize + pictureHeadSize);
      Frame *frame = d->factory->createFrame(part, &d->header, plainSizes);
      AttachedPictureFrame *picture = dynamic_cast<AttachedPictureFrame *>(frame);
      const long fields = source.offsetOf(position) + static_cast<long>(frameHeaderSize);
      if (picture && picture->deferPicture(d->file, fields, size)) return frame;
      delete frame;
    }
  }
  // The frame cut at the end of the tag, as parse() would see it.
  const unsigned long long whole = frameHeaderSize + static_cast<unsigned long long>(size);
  const unsigned int n = static_cast<unsigned int>(std::min(left, whole));
  return d->factory->createFrame(source.bytes(position, n), &d->header, plainSizes);
}

// Records the frame of `size` at `position`, whose header is `head`, when its bytes are in hand;
// false when it is to be made now.
bool Tag::keep(FrameSource &source, unsigned long long position, unsigned int size,
               const unsigned char *head, unsigned int frameHeaderSize, unsigned int idSize) {
  // A large picture in the file is made at once: it waits there, read only as far as its
  // description.
  if (!source.inMemory() && size >= deferredPictureSize) return false;
  // The frame cut at the end of the tag, as the factory is given it.
  unsigned int offset = 0, generation = 0;
  const ByteVector *buffer = source.held(position, frameHeaderSize, &offset, &generation);
  if (!buffer) return false;
  const unsigned long long whole = frameHeaderSize + static_cast<unsigned long long>(size);
  const unsigned long long n = std::min<unsigned long long>(whole, buffer->size() - offset);
  if (!source.inMemory() && !source.held(position, whole, &offset, &generation)) {
    // In the file the frame ends at the end of the tag, as far as the stretch shows.
    return false;
  }
  if (d->heldCount == 0 || generation != d->heldGeneration) {
    d->hold(*buffer);
    d->heldGeneration = generation;
  }
  TagPrivate::Record r;
  r.frame = nullptr;
  r.key = FrameFactory::translatedID(reinterpret_cast<const char *>(head), idSize, d->version);
  r.buffer = d->heldCount - 1;
  r.offset = offset;
  r.length = source.inMemory() ? 0xffffffffu : static_cast<unsigned int>(n);
  r.fieldsSize = static_cast<unsigned int>(n - frameHeaderSize);
  r.plain = !d->unsynchronised && Frame::Header::plainFields(head, d->version);
  if (d->records.empty()) d->records.reserve(16);
  d->records.push_back(r);
  d->note(r.key);
  return true;
}

// Whether the frame sizes of a version 2.4 body, read synch-safe or as plain integers, step
// from frame header to frame header up to the padding or the end of the body.
bool Tag::sizesLead(FrameSource &source, unsigned long long position, unsigned long long length,
                    bool plainSizes) {
  const unsigned int frameHeaderSize = Frame::headerSize(4);
  while (position + frameHeaderSize < length) {
    const unsigned char *head = source.bytesAt(position, frameHeaderSize);
    if (!head) return false;
    if (head[0] == 0) return true;
    if (!FrameFactory::isFrameID(reinterpret_cast<const char *>(head), 4)) return false;
    position += frameHeaderSize + static_cast<unsigned long long>(frameSizeOf(head, 4, plainSizes));
  }
  return position <= length;
}

// The frames of a body of `length` bytes from `position` on, each made by the source.
void Tag::readFrames(unsigned long long position, unsigned long long length, unsigned int version,
                     FrameSource &source) {
  // Some writers (old iTunes among them) put plain integers into the size fields of version
  // 2.4 frames. Read so, the first frame of 128 bytes or more would swallow those after it;
  // the whole tag is read the way that leads from frame to frame. A body in memory is read
  // synch-safe at once, which mostly leads, and read again the other way only when it does not.
  bool plainSizes = false;
  if (version >= 4 && !source.inMemory())
    plainSizes =
        !sizesLead(source, position, length, false) && sizesLead(source, position, length, true);
  const size_t before = d->count();
  d->plainSizes = plainSizes;
  const bool led = readFrameRun(position, length, version, plainSizes, source);
  if (version >= 4 && source.inMemory() && !led && sizesLead(source, position, length, true)) {
    if (d->lazy) {
      for (size_t i = before; i < d->records.size(); ++i)
        delete d->records[i].frame;
      d->records.resize(before);
    }
    while (d->count() > before)
      removeFrame(d->entries.back().frame, true);
    plainSizes = true;
    d->plainSizes = plainSizes;
    readFrameRun(position, length, version, plainSizes, source);
  }
  if (plainSizes)
    ZEMBRA_DEBUG("ID3v2::Tag::read() -- The frame sizes are plain integers, not synch-safe.");
  mergeDate(version);
}

// Adds the frames from `position` on, read with the sizes as given; whether those sizes lead
// from frame header to frame header (as sizesLead() tells).
bool Tag::readFrameRun(unsigned long long position, unsigned long long length, unsigned int version,
                       bool plainSizes, FrameSource &source) {
  const unsigned int frameHeaderSize = Frame::headerSize(version);
  const unsigned int idSize = version < 3 ? 3 : 4;
  while (position + frameHeaderSize < length) {
    const unsigned char *head = source.bytesAt(position, frameHeaderSize);
    if (!head) return false;
    if (head[0] == 0) {
      if (d->header.footerPresent())
        ZEMBRA_DEBUG("Padding *and* a footer found.  This is not allowed by the spec.");
      return true;
    }
    if (!FrameFactory::isFrameID(reinterpret_cast<const char *>(head), idSize)) return false;
    const unsigned int size = frameSizeOf(head, version, plainSizes);
    if (size == 0) {
      // An empty frame holds nothing; the frames after it are read on.
      ZEMBRA_DEBUG("ID3v2::Tag::read() -- A frame of size 0 was skipped.");
      position += frameHeaderSize;
      continue;
    }
    if (d->lazy && keep(source, position, size, head, frameHeaderSize, idSize)) {
      position += static_cast<unsigned long long>(size) + frameHeaderSize;
      continue;
    }
    Frame *frame = source.frameAt(position, plainSizes);
    if (!frame) return version >= 4 && sizesLead(source, position, length, plainSizes);
    position += static_cast<unsigned long long>(size) + frameHeaderSize;
    addFrame(frame);
  }
  return position <= length;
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

  BodySource source(body, d->factory, &d->header);
  readFrames(position, length, version < 0 ? 0u : unsigned(version), source);
  if (d->lazy && d->heldCount == 1 && !d->records.empty()) {
    // The records keep no more than the frames would: large padding is let go. The frames
    // follow one another, so the last ends them.
    const TagPrivate::Record &last = d->records.back();
    const unsigned int end = last.offset + Frame::headerSize(d->version) + last.fieldsSize;
    if (body.size() - end >= largePadding) d->firstHeld = ByteVector(body.data(), end);
  }
}

// Versions 2.2 and 2.3 keep the year ("TYER", which the factory names "TDRC"), day and month
// ("TDAT", DDMM) and the time ("TIME", HHMM) apart; version 2.4 has only "TDRC",
// yyyy-MM-ddTHH:mm. A 2.4 tag may still hold the old frames, left there by a converter; other
// readers then show them beside or instead of the date, so they are read as in a 2.3 tag and
// go, and a date the tag has of its own wins over them.
void Tag::mergeDate(unsigned int version) {
  const bool v4 = version >= 4;
  std::vector<Frame *> years, dates, times;
  TextIdentificationFrame *date = nullptr;
  bool ownDate = false;
  constexpr unsigned int tdat = idKey("TDAT", 4), tim = idKey("TIME", 4), tyer = idKey("TYER", 4),
                         tdrc = idKey("TDRC", 4);
  // Only the frames can be merged; a tag without these keeps its records.
  if (d->lazy && !d->mergesDate) return;
  for (const TagPrivate::Entry &e : d->frames()) {
    if (e.key == tdat)
      dates.push_back(e.frame);
    else if (e.key == tim)
      times.push_back(e.frame);
    else if (v4 && e.key == tyer)
      years.push_back(e.frame);
  }
  if (dates.empty() && times.empty() && years.empty()) return;
  for (const TagPrivate::Entry &e : d->entries) {
    if (e.key == tdrc && !date && !ownDate) {
      date = dynamic_cast<TextIdentificationFrame *>(e.frame);
      ownDate = v4;
    }
  }
  if (ownDate) date = nullptr;
  for (Frame *year : years) {
    TextIdentificationFrame *f = dynamic_cast<TextIdentificationFrame *>(year);
    if (!ownDate && !date && f) {
      d->rename(f, "TDRC");
      date = f;
    } else {
      removeFrame(year, true);
    }
  }

  // The text of a frame the factory keeps raw ("TIME" of version 2.3).
  auto textOf = [](Frame *f) {
    if (UnknownFrame *raw = dynamic_cast<UnknownFrame *>(f)) {
      TextIdentificationFrame text(ByteVector("TIME"), String::Latin1);
      text.parseFields(raw->data());
      return text.toString();
    }
    return f->toString();
  };
  bool dayKnown = false;
  for (Frame *day : dates) {
    const String dm = day->toString();
    if (date) {
      const String y = date->toString();
      const int dd = dm.substr(0, 2).toInt();
      const int mm = dm.substr(2, 2).toInt();
      if (y.size() == 4 && allDigits(y) && dm.size() == 4 && allDigits(dm) && dd >= 1 && dd <= 31 &&
          mm >= 1 && mm <= 12) {
        date->setText(y + "-" + dm.substr(2, 2) + "-" + dm.substr(0, 2));
        dayKnown = true;
      }
    }
    removeFrame(day, true);
  }
  for (Frame *time : times) {
    const String hm = textOf(time);
    const int hh = hm.substr(0, 2).toInt();
    const int mm = hm.substr(2, 2).toInt();
    if (dayKnown && hm.size() == 4 && allDigits(hm) && hh <= 23 && mm <= 59) {
      date->setText(date->toString() + "T" + hm.substr(0, 2) + ":" + hm.substr(2, 2));
      dayKnown = false;
      removeFrame(time, true);
    } else if (v4) {
      // Not a 2.4 frame: kept in memory and left out of the rendering, as in a 2.3 tag.
      if (time->header()) time->header()->setTagAlterPreservation(true);
    }
  }
}

} // namespace ID3v2
} // namespace Zembra
