// Picture: the image value shared by every tag format, and the FLAC PICTURE layout.
#include "zpicture.h"

#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zpictureblock.h"

#include <cstring>

namespace Zembra {

// Holds an embedded image with its details and converts it to and from the FLAC PICTURE layout.
// Each Picture owns one record, and copying a Picture copies that record rather than sharing it.
// The image sits in a DeferredBytes, which PictureData hands to the format code without asking for
// the bytes. PictureBlock::parse fills a Picture from a block, and the render overloads share
// renderFields for everything ahead of the image, differing in how the image itself is passed on.
class Picture::PicturePrivate {
public:
  int type = FrontCover;
  String mimeType;
  String description;
  unsigned int width = 0, height = 0, depth = 0, colours = 0;
  DeferredBytes data;
};

Picture::Picture() : d(new PicturePrivate) {}

Picture::Picture(const ByteVector &data, const String &mimeType, int type,
                 const String &description)
    : d(new PicturePrivate) {
  d->data = data;
  d->mimeType = mimeType;
  d->type = type;
  d->description = description;
}

// Declaring the copy operations leaves the class without implicit moves, so moving a Picture
// copies it and d is never left null.
Picture::Picture(const Picture &other) : d(new PicturePrivate(*other.d)) {}

Picture &Picture::operator=(const Picture &other) {
  if (this != &other) *d = *other.d;
  return *this;
}

// Defined here, where PicturePrivate is complete, because unique_ptr needs the full type to delete
// it.
Picture::~Picture() = default;

int Picture::type() const {
  return d->type;
}
void Picture::setType(int type) {
  d->type = type;
}
String Picture::mimeType() const {
  return d->mimeType;
}
void Picture::setMimeType(const String &mimeType) {
  d->mimeType = mimeType;
}
String Picture::description() const {
  return d->description;
}
void Picture::setDescription(const String &description) {
  d->description = description;
}
unsigned int Picture::width() const {
  return d->width;
}
unsigned int Picture::height() const {
  return d->height;
}
unsigned int Picture::colourDepth() const {
  return d->depth;
}
unsigned int Picture::numColours() const {
  return d->colours;
}
void Picture::setWidth(unsigned int width) {
  d->width = width;
}
void Picture::setHeight(unsigned int height) {
  d->height = height;
}
void Picture::setColourDepth(unsigned int depth) {
  d->depth = depth;
}
void Picture::setNumColours(unsigned int colours) {
  d->colours = colours;
}
ByteVector Picture::data() const {
  return d->data.data();
}
unsigned int Picture::size() const {
  return d->data.size();
}
void Picture::setData(const ByteVector &data) {
  d->data = data;
}

const char *Picture::typeName(int type) {
  static const char *const names[] = {"Other",
                                      "File icon",
                                      "Other file icon",
                                      "Front cover",
                                      "Back cover",
                                      "Leaflet page",
                                      "Media",
                                      "Lead artist",
                                      "Artist",
                                      "Conductor",
                                      "Band",
                                      "Composer",
                                      "Lyricist",
                                      "Recording location",
                                      "During recording",
                                      "During performance",
                                      "Movie screen capture",
                                      "Coloured fish",
                                      "Illustration",
                                      "Band logo",
                                      "Publisher logo"};
  // The table is indexed by the enum value, so its 21 names must stay in the order of Type: 20
  // gives "Publisher logo", while 21 or -1 gives "Unknown".
  return type >= 0 && type <= PublisherLogo ? names[type] : "Unknown";
}

String Picture::mimeTypeOf(const ByteVector &head) {
  const char *p = head.data();
  const unsigned int n = head.size();
  if (n >= 3 && std::memcmp(p, "\xFF\xD8\xFF", 3) == 0) return "image/jpeg";
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) return "image/png";
  if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
    return "image/gif";
  // RIFF is shared by other containers, so the form name after the four-byte size is compared too,
  // at bytes 8 to 11; hence the minimum of 12.
  if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
    return "image/webp";
  return String();
}

const char *Picture::extensionOf(const String &mimeType) {
  // Upper-casing makes the match ignore case: "Image/JPG" gives "jpg". The whole string must
  // match, so a type with parameters gives "bin".
  const String m = mimeType.upper();
  if (m == "IMAGE/JPEG" || m == "IMAGE/JPG") return "jpg";
  if (m == "IMAGE/PNG") return "png";
  if (m == "IMAGE/GIF") return "gif";
  if (m == "IMAGE/WEBP") return "webp";
  if (m == "IMAGE/BMP") return "bmp";
  if (m == "IMAGE/TIFF") return "tiff";
  return "bin";
}

// The reference points into the picture's own record: it lasts as long as the picture and shows
// any later setData or assignment.
const DeferredBytes &PictureData::of(const Picture &picture) {
  return picture.d->data;
}

void PictureData::set(Picture &picture, const DeferredBytes &data) {
  picture.d->data = data;
}

namespace PictureBlock {

namespace {
// The fields ahead of the image mostly end within this many bytes; a longer head is read whole.
const unsigned int headGuess = 4096;
} // namespace

bool parse(const DeferredBytes &block, Picture &picture) {
  return parse(block, ByteVector(), picture);
}

// Walks the fields with pos, calling need before each group so that head holds it. With the MIME
// type "image/png" and no description, the type and MIME length take 8 bytes, the description
// length is at 17, the width at 21, the image length at 37, and the image starts at 41.
bool parse(const DeferredBytes &block, const ByteVector &known, Picture &picture) {
  const unsigned int size = block.size();
  ByteVector head = known.isEmpty() ? block.head(headGuess) : known.mid(0, size);
  // Reads at pos the four-byte number, fetching more of the head when it ends too soon.
  auto need = [&](unsigned int end) {
    // Makes sure that the first `end` bytes are in head and parses nothing itself; a read that
    // comes back short also gives false.
    if (end > size) return false;
    if (end > head.size()) head = block.head(end);
    return head.size() >= end;
  };
  unsigned int pos = 0;
  if (!need(8)) return false;
  const unsigned int type = head.mid(0, 4).toUInt();
  const unsigned int mimeLength = head.mid(4, 4).toUInt();
  pos = 8;
  // The length is held against the remaining bytes first, which keeps pos + mimeLength within the
  // block; the 4 extra bytes are the description length.
  if (mimeLength > size - pos || !need(pos + mimeLength + 4)) return false;
  const String mime(head.mid(pos, mimeLength), String::Latin1);
  pos += mimeLength;
  const unsigned int descLength = head.mid(pos, 4).toUInt();
  pos += 4;
  if (descLength > size - pos || !need(pos + descLength + 20)) return false;
  const String description(head.mid(pos, descLength), String::UTF8);
  pos += descLength;
  // Filled aside and assigned at the end, so that a failure on the image length leaves the
  // caller's picture untouched.
  Picture p;
  p.setType(static_cast<int>(type));
  p.setMimeType(mime);
  p.setDescription(description);
  p.setWidth(head.mid(pos, 4).toUInt());
  p.setHeight(head.mid(pos + 4, 4).toUInt());
  p.setColourDepth(head.mid(pos + 8, 4).toUInt());
  p.setNumColours(head.mid(pos + 12, 4).toUInt());
  const unsigned int dataLength = head.mid(pos + 16, 4).toUInt();
  pos += 20;
  if (dataLength > size - pos) return false;
  DeferredBytes data = block.from(pos);
  // Bytes after the image belong to no field; they are left out.
  if (dataLength != data.size()) data = DeferredBytes(data.data().mid(0, dataLength));
  PictureData::set(p, data);
  picture = p;
  return true;
}

namespace {
// The fields ahead of the image.
ByteVector renderFields(const Picture &picture) {
  const ByteVector mime = picture.mimeType().data(String::Latin1);
  const ByteVector description = picture.description().data(String::UTF8);
  ByteVector fields = ByteVector::fromUInt(static_cast<unsigned int>(picture.type()));
  fields.append(ByteVector::fromUInt(mime.size()));
  fields.append(mime);
  fields.append(ByteVector::fromUInt(description.size()));
  fields.append(description);
  fields.append(ByteVector::fromUInt(picture.width()));
  fields.append(ByteVector::fromUInt(picture.height()));
  fields.append(ByteVector::fromUInt(picture.colourDepth()));
  fields.append(ByteVector::fromUInt(picture.numColours()));
  // size() gives the length without reading the image, so the fields can be rendered while it
  // still waits in the file.
  fields.append(ByteVector::fromUInt(picture.size()));
  return fields;
}
} // namespace

unsigned long long render(const Picture &picture, ByteVectorList &pieces) {
  const ByteVector fields = renderFields(picture);
  pieces.append(fields);
  pieces.append(picture.data());
  // Widened before adding, as fields and image together can pass the range of unsigned int.
  return static_cast<unsigned long long>(fields.size()) + picture.size();
}

unsigned long long render(const Picture &picture, Splice::Data &data) {
  const ByteVector fields = renderFields(picture);
  data.append(fields);
  PictureData::append(PictureData::of(picture), data);
  return static_cast<unsigned long long>(fields.size()) + picture.size();
}

ByteVector render(const Picture &picture) {
  ByteVectorList pieces;
  render(picture, pieces);
  return pieces.toByteVector(ByteVector());
}

} // namespace PictureBlock

// where() names the file stretches of bytes still waiting there; with none, the bytes are in hand
// and are appended directly. Several stretches go in order, and appendFile joins those that follow
// each other.
void PictureData::append(const DeferredBytes &bytes, Splice::Data &data) {
  const DeferredBytes::Pieces where = bytes.where();
  if (where.empty()) {
    data.append(bytes.data());
    return;
  }
  for (const auto &piece : where)
    data.appendFile(piece.first, static_cast<long>(piece.second));
}
} // namespace Zembra
