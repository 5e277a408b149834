// Frames kept byte for byte.
#include "unknownframe.h"

namespace Zembra {
namespace ID3v2 {

class UnknownFrame::UnknownFramePrivate {
public:
  ByteVector data;
};

UnknownFrame::UnknownFrame(const ByteVector &data) : Frame(data), d(new UnknownFramePrivate) {
  setData(data);
}

UnknownFrame::UnknownFrame(const ByteVector &data, Header *h)
    : Frame(h), d(new UnknownFramePrivate) {
  parseFields(fieldBytes(data));
}

UnknownFrame::~UnknownFrame() {
  delete d;
}

String UnknownFrame::toString() const {
  return String::null;
}
ByteVector UnknownFrame::data() const {
  return d->data;
}
void UnknownFrame::parseFields(const ByteVector &data) {
  d->data = data;
}
ByteVector UnknownFrame::renderFields() const {
  return d->data;
}

} // namespace ID3v2
} // namespace Zembra
