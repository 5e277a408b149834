// Frames kept byte for byte.
#include "unknownframe.h"

namespace Zembra {
namespace ID3v2 {

// Stores the field bytes and renders them unchanged; fieldBytes() has by then undone any
// unsynchronisation and, where it could, compression, so data_ can differ from the bytes of the
// source frame.
UnknownFrame::UnknownFrame(const ByteVector &data) : Frame(data) {
  setData(data);
}

UnknownFrame::UnknownFrame(const ByteVector &data, Header *h) : Frame(h) {
  parseFields(fieldBytes(data));
}

UnknownFrame::~UnknownFrame() = default;

String UnknownFrame::toString() const {
  return String::null;
}
ByteVector UnknownFrame::data() const {
  return data_;
}
void UnknownFrame::parseFields(const ByteVector &data) {
  data_ = data;
}
ByteVector UnknownFrame::renderFields() const {
  return data_;
}

} // namespace ID3v2
} // namespace Zembra
