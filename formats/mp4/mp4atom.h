// MP4::Atom and MP4::Atoms: the box tree of an MP4 file, walked by sizes.
#ifndef ZEMBRA_MP4ATOM_H
#define ZEMBRA_MP4ATOM_H

#include "zbytevector.h"

#include <cstddef>
#include <vector>

namespace Zembra {

class File;

namespace MP4 {

//! Big-endian integers at `at`; 0 when the bytes run short.
inline unsigned long long readBE(const ByteVector &v, unsigned int at, unsigned int width) {
  if (at > v.size() || v.size() - at < width) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data()) + at;
  unsigned long long r = 0;
  for (unsigned int i = 0; i < width; ++i)
    r = r << 8 | p[i];
  return r;
}
inline unsigned int readU16(const ByteVector &v, unsigned int at) {
  return static_cast<unsigned int>(readBE(v, at, 2));
}
inline unsigned int readU32(const ByteVector &v, unsigned int at) {
  return static_cast<unsigned int>(readBE(v, at, 4));
}
inline unsigned long long readU64(const ByteVector &v, unsigned int at) {
  return readBE(v, at, 8);
}
//! `value` as `width` big-endian bytes.
inline ByteVector renderBE(unsigned long long value, unsigned int width) {
  ByteVector v(width, 0);
  for (unsigned int i = 0; i < width; ++i)
    v[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return v;
}
//! Whether the four bytes of `type` are `name`.
bool isType(const ByteVector &type, const char *name);
inline bool isType(const char (&type)[4], const char *name) {
  return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

struct Atom;

//! Boxes side by side in the tree's one list: the children of a box, or the top level.
class AtomRange {
public:
  AtomRange() = default;
  AtomRange(const Atom *first, const Atom *last) : m_first(first), m_last(last) {}
  const Atom *begin() const { return m_first; }
  const Atom *end() const { return m_last; }
  bool empty() const { return m_first == m_last; }
  size_t size() const;
  const Atom &front() const { return *m_first; }
  const Atom &back() const;

private:
  const Atom *m_first = nullptr;
  const Atom *m_last = nullptr;
};

//! One box: where it lies and, for the box types that hold boxes, its children.
struct Atom {
  long offset = 0;             //!< of the size field
  long length = 0;             //!< the whole box, header included
  unsigned int header = 8;     //!< 8, or 16 with a 64-bit size
  char type[4] = {0, 0, 0, 0}; //!< four raw bytes ("\xA9nam" is four bytes)
  //! Where the children start: after the header, the version and flags of a full box, and
  //! the fixed part of a sample description.
  long childrenOffset = 0;
  AtomRange children;
  //! Where the children lie in the tree's list while it is walked.
  size_t firstChild = 0, childCount = 0;

  long end() const { return offset + length; }
  long payloadOffset() const { return offset + header; }
  long payloadLength() const { return length - header; }
  //! The first child of that type, or null.
  const Atom *find(const char *type) const;
  //! The first descendant along the path ("udta/meta/ilst"), or null.
  const Atom *path(const char *path) const;
  //! Every descendant of that type, in file order.
  void findAll(const char *type, std::vector<const Atom *> &out) const;
};

inline size_t AtomRange::size() const {
  return static_cast<size_t>(m_last - m_first);
}
inline const Atom &AtomRange::back() const {
  return *(m_last - 1);
}

/*!
 * The top-level boxes of a file and everything nested in the container types (moov, trak,
 * mdia, minf, stbl, udta, meta, moof, traf, mvex, edts, mfra). A size running past its parent,
 * a size of 2 to 7, a zero size below the top level, nesting too deep or too many boxes make
 * the tree invalid; nothing is allocated for what a box claims.
 */
class Atoms {
public:
  explicit Atoms(Zembra::File *file);
  // The ranges point into the list.
  Atoms(const Atoms &) = delete;
  Atoms &operator=(const Atoms &) = delete;

  bool isValid() const { return m_valid; }
  AtomRange top() const { return m_top; }
  //! The first top-level box of that type, or null.
  const Atom *find(const char *type) const;
  //! The top-level moov's descendants along the path, or moov itself for "moov".
  const Atom *path(const char *path) const;

private:
  //! Bytes of the file in hand, from `at`: a small container read once for all its boxes.
  struct Span {
    ByteVector bytes;
    long at = 0;
    //! `n` bytes at `pos` when the span holds them all, or null.
    const char *get(long pos, unsigned int n) const {
      if (pos < at || pos - at > static_cast<long>(bytes.size()) ||
          bytes.size() - static_cast<unsigned long>(pos - at) < n)
        return nullptr;
      return bytes.data() + (pos - at);
    }
  };
  // Appends the boxes from `from` to `to` to the list side by side, then walks the containers
  // among them; a parent's children are one stretch of the list. The top level is `parent` -1.
  bool walk(Zembra::File *file, long from, long to, int depth, long parent, const Span &span);
  // Every box of the tree: one allocation for them all, not one for each container.
  std::vector<Atom> m_all;
  size_t m_topCount = 0;
  AtomRange m_top;
  bool m_valid = false;
  unsigned int m_count = 0;
};

} // namespace MP4
} // namespace Zembra

#endif
