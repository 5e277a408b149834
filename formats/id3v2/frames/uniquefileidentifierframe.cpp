// "UFID": a Latin-1 owner, a zero byte, then the identifier's raw bytes.
#include "uniquefileidentifierframe.h"

namespace Zembra {
namespace ID3v2 {

// Splits the field bytes into an owner and an identifier, and joins them again when the frame is
// rendered. Both constructors that take frame bytes end in parseFields(): one through setData(),
// which reads the header from the same bytes, the other with a header that is already parsed.
// Parsing and the setters write to the same private record, which rendering reads and the
// destructor frees.
class UniqueFileIdentifierFrame::UniqueFileIdentifierFramePrivate {
public:
  String owner;
  ByteVector identifier;
};

UniqueFileIdentifierFrame::UniqueFileIdentifierFrame(const String &owner, const ByteVector &id)
    : Frame(ByteVector("UFID")), d(new UniqueFileIdentifierFramePrivate) {
  d->owner = owner;
  d->identifier = id;
}

UniqueFileIdentifierFrame::UniqueFileIdentifierFrame(const ByteVector &data)
    : Frame(data), d(new UniqueFileIdentifierFramePrivate) {
  setData(data);
}

UniqueFileIdentifierFrame::UniqueFileIdentifierFrame(const ByteVector &data, Header *h)
    : Frame(h), d(new UniqueFileIdentifierFramePrivate) {
  parseFields(fieldBytes(data));
}

UniqueFileIdentifierFrame::~UniqueFileIdentifierFrame() {
  delete d;
}

String UniqueFileIdentifierFrame::toString() const {
  return String::null;
}
String UniqueFileIdentifierFrame::owner() const {
  return d->owner;
}
void UniqueFileIdentifierFrame::setOwner(const String &s) {
  d->owner = s;
}
ByteVector UniqueFileIdentifierFrame::identifier() const {
  return d->identifier;
}
void UniqueFileIdentifierFrame::setIdentifier(const ByteVector &v) {
  d->identifier = v;
}

void UniqueFileIdentifierFrame::parseFields(const ByteVector &data) {
  // Only the first zero byte ends the owner: binary identifiers may hold zero bytes.
  const int end = data.find(ByteVector(char(0)));
  // Without a zero byte, or with nothing after it, both members stay as they were: "abc" and a
  // zero give end 3 and size 4, so even the owner is not taken.
  if (end < 0 || static_cast<unsigned int>(end) + 1 >= data.size()) return;
  d->owner = String(data.mid(0, end), String::Latin1);
  d->identifier = data.mid(end + 1);
}

ByteVector UniqueFileIdentifierFrame::renderFields() const {
  ByteVector v = d->owner.data(String::Latin1);
  v.append(char(0));
  v.append(d->identifier);
  return v;
}

} // namespace ID3v2
} // namespace Zembra
