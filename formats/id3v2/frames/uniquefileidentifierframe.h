// ID3v2::UniqueFileIdentifierFrame: "UFID", an owner text and the identifier it assigned.
#ifndef ZEMBRA_UNIQUEFILEIDENTIFIERFRAME_H
#define ZEMBRA_UNIQUEFILEIDENTIFIERFRAME_H

#include "id3v2frame.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT UniqueFileIdentifierFrame : public Frame {
public:
  // A new frame for the owner and identifier; or parsed from a whole frame read as version 2.4; or
  // from the data under the given header (owned).
  UniqueFileIdentifierFrame(const String &owner, const ByteVector &id);
  explicit UniqueFileIdentifierFrame(const ByteVector &data);
  UniqueFileIdentifierFrame(const ByteVector &data, Header *h);
  ~UniqueFileIdentifierFrame() override;

  // The null string.
  String toString() const override;

  // The owner: a URL naming who assigned the identifier.
  String owner() const;
  void setOwner(const String &s);

  // Raw bytes, zero bytes included.
  ByteVector identifier() const;
  void setIdentifier(const ByteVector &v);

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

private:
  UniqueFileIdentifierFrame(const UniqueFileIdentifierFrame &) = delete;
  UniqueFileIdentifierFrame &operator=(const UniqueFileIdentifierFrame &) = delete;

  class UniqueFileIdentifierFramePrivate;
  UniqueFileIdentifierFramePrivate *d;
};

} // namespace ID3v2
} // namespace Zembra

#endif
