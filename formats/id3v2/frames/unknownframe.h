// ID3v2::UnknownFrame: any frame no other class handles, kept byte for byte.
#ifndef ZEMBRA_UNKNOWNFRAME_H
#define ZEMBRA_UNKNOWNFRAME_H

#include "id3v2frame.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT UnknownFrame : public Frame {
public:
  // Parsed from a whole frame read as version 2.4, or from the data under the given header (owned).
  explicit UnknownFrame(const ByteVector &data);
  UnknownFrame(const ByteVector &data, Header *h);
  ~UnknownFrame() override;

  // The null string.
  String toString() const override;

  // The field bytes as extracted from the frame.
  ByteVector data() const;

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

private:
  UnknownFrame(const UnknownFrame &) = delete;
  UnknownFrame &operator=(const UnknownFrame &) = delete;

  // Kept in place: a private record would cost every such frame an allocation.
  ByteVector data_;
};

} // namespace ID3v2
} // namespace Zembra

#endif
