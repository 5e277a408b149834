// ID3v2::ExtendedHeader: only its size is read, so that it can be stepped over.
#ifndef ZEMBRA_ID3V2EXTENDEDHEADER_H
#define ZEMBRA_ID3V2EXTENDEDHEADER_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT ExtendedHeader {
public:
  ExtendedHeader();
  virtual ~ExtendedHeader();

  // The number of bytes the extended header occupies, its size field included.
  unsigned int size() const;

  // Reads the size from the bytes that follow the tag header. Version 2.4 stores a synch-safe
  // size that counts the whole extended header; version 2.3 a plain big-endian size that does
  // not count its own 4 bytes.
  void setData(const ByteVector &data, unsigned int version = 4);

private:
  ExtendedHeader(const ExtendedHeader &) = delete;
  ExtendedHeader &operator=(const ExtendedHeader &) = delete;

  class ExtendedHeaderPrivate;
  ExtendedHeaderPrivate *d;
};

} // namespace ID3v2
} // namespace Zembra

#endif
