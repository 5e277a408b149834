// ID3v2::Header: the 10-byte header that starts every ID3v2 tag.
#ifndef ZEMBRA_ID3V2HEADER_H
#define ZEMBRA_ID3V2HEADER_H

#include "zbytevector.h"
#include "zexport.h"
#include "zfile.h"
#include "zstring.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT Header {
public:
  Header();
  // Parses the data at once, as setData.
  explicit Header(const ByteVector &data);
  virtual ~Header();

  // Parses at least 10 bytes; shorter data leaves the header as it was. The identifier is not
  // examined: callers compare it first.
  void setData(const ByteVector &data);

  // The major version (2, 3 or 4) and the revision.
  int majorVersion() const;
  int revisionNumber() const;

  // The header flags as read.
  bool unsynchronisation() const;
  bool extendedHeader() const;
  bool experimentalIndicator() const;
  bool footerPresent() const;

  // The bytes after the header, without the header and without a footer.
  unsigned int tagSize() const;
  void setTagSize(unsigned int size);

  // The bytes the whole tag occupies: header, body and footer.
  unsigned int totalSize() const;

  // Always in version 2.4 form (major version 4, revision 0).
  ByteVector render() const;

  // 10: the size of the header.
  static unsigned int size();

  // "ID3v2.3" and the like for bytes that start an ID3v2 tag ("ID3" and the major version);
  // empty for any others.
  static String kindName(const ByteVector &data);
  // kindName of the tag at the offset of the borrowed file, as the file holds it now.
  static String kindAt(File *file, long offset);
  // "ID3", the first bytes of every tag.
  static ByteVector tagIdentifier();

  // Setters for the flags that rendering changes; reading sets them all.
  void setUnsynchronisation(bool value);
  void setExtendedHeader(bool value);
  void setFooterPresent(bool value);

private:
  Header(const Header &) = delete;
  Header &operator=(const Header &) = delete;

  void parse(const ByteVector &data);

  // Kept in place: a private record would cost every tag read an allocation.
  int majorVersion_ = 0;
  int revisionNumber_ = 0;
  bool unsynchronisation_ = false;
  bool extendedHeader_ = false;
  bool experimentalIndicator_ = false;
  bool footerPresent_ = false;
  unsigned int tagSize_ = 0;
};

} // namespace ID3v2
} // namespace Zembra

#endif
