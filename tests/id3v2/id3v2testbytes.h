// Hand-built ID3v2 frames and tags for the ID3v2 tests, laid out as the ID3v2 standards say.
#ifndef ZEMBRA_ID3V2TESTBYTES_H
#define ZEMBRA_ID3V2TESTBYTES_H

#include "id3v2synchdata.h"
#include "zbytevector.h"

#include <initializer_list>

namespace ID3v2Test {

using Zembra::ByteVector;

inline ByteVector bytes(std::initializer_list<int> list) {
  ByteVector v;
  for (int b : list)
    v.append(static_cast<char>(b));
  return v;
}

// A frame of version 2.2 (3-byte identifier and size), 2.3 (plain size) or 2.4 (synch-safe).
inline ByteVector frame(unsigned int version, const char *id, const ByteVector &data,
                        char flags1 = 0, char flags2 = 0) {
  ByteVector v(id);
  if (version == 2) return v + ByteVector::fromUInt(data.size()).mid(1, 3) + data;
  v.append(version == 3 ? ByteVector::fromUInt(data.size())
                        : Zembra::ID3v2::synchSafeFromUInt(data.size()));
  v.append(flags1);
  v.append(flags2);
  return v + data;
}

inline ByteVector tag(unsigned int version, const ByteVector &body, char flags = 0) {
  ByteVector v("ID3");
  v.append(static_cast<char>(version));
  v.append(char(0));
  v.append(flags);
  v.append(Zembra::ID3v2::synchSafeFromUInt(body.size()));
  return v + body;
}

// Unsynchronisation as the standard defines it: a zero byte after every FF that is followed
// by 111xxxxx or 00, or that ends the data.
inline ByteVector unsynchronise(const ByteVector &data) {
  ByteVector out;
  for (unsigned int i = 0; i < data.size(); ++i) {
    out.append(data[i]);
    if (static_cast<unsigned char>(data[i]) == 0xff &&
        (i + 1 == data.size() || static_cast<unsigned char>(data[i + 1]) >= 0xe0 ||
         data[i + 1] == 0))
      out.append(char(0));
  }
  return out;
}

// Text field bytes: an encoding byte and the text.
inline ByteVector latin1Text(const char *s) {
  return ByteVector(char(0)) + ByteVector(s);
}

} // namespace ID3v2Test

#endif
