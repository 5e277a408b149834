// MP4::Atoms: the walk of the box tree.
#include "mp4atom.h"

#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <algorithm>
#include <cstring>

namespace Zembra {
namespace MP4 {

namespace {

const int maxDepth = 16;
// Far more than real files hold (a long fragmented file has a few tens of thousands), far
// fewer than a file of empty boxes could claim.
const unsigned int maxAtoms = 1u << 18;
// Stretches up to this size are read whole for the walk: one file window.
const long spanLimit = 16 * 1024;
// Read with a top-level box header.
const long readAhead = 4096;

unsigned long long bigEndian(const unsigned char *p, unsigned int width) {
  unsigned long long r = 0;
  for (unsigned int i = 0; i < width; ++i)
    r = r << 8 | p[i];
  return r;
}

bool isContainer(const char (&type)[4]) {
  static const char *const containers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta",
                                           "meta", "moof", "traf", "mvex", "edts", "mfra"};
  for (const char *c : containers) {
    if (isType(type, c)) return true;
  }
  return false;
}

} // namespace

bool isType(const ByteVector &type, const char *name) {
  return type.size() == 4 && std::memcmp(type.data(), name, 4) == 0;
}

const Atom *Atom::find(const char *name) const {
  for (const Atom &a : children) {
    if (isType(a.type, name)) return &a;
  }
  return nullptr;
}

const Atom *Atom::path(const char *p) const {
  const Atom *at = this;
  while (at && *p) {
    char name[5] = {0, 0, 0, 0, 0};
    std::memcpy(name, p, 4);
    at = at->find(name);
    p += 4;
    if (*p == '/') ++p;
  }
  return at;
}

void Atom::findAll(const char *name, std::vector<const Atom *> &out) const {
  for (const Atom &a : children) {
    if (isType(a.type, name)) out.push_back(&a);
    a.findAll(name, out);
  }
}

Atoms::Atoms(Zembra::File *file) {
  if (!file || !file->isOpen()) return;
  m_valid = walk(file, 0, file->length(), 0, -1, Span());
  if (!m_valid) {
    m_all.clear();
    return;
  }
  // The list no longer grows: its boxes can be pointed at.
  const Atom *all = m_all.data();
  m_top = AtomRange(all, all + m_topCount);
  for (Atom &a : m_all)
    a.children = AtomRange(all + a.firstChild, all + a.firstChild + a.childCount);
}

const Atom *Atoms::find(const char *name) const {
  for (const Atom &a : m_top) {
    if (isType(a.type, name)) return &a;
  }
  return nullptr;
}

const Atom *Atoms::path(const char *p) const {
  const Atom *moov = find("moov");
  if (!moov || std::strcmp(p, "moov") == 0) return moov;
  return moov->path(p);
}

bool Atoms::walk(Zembra::File *file, long from, long to, int depth, long parent,
                 const Span &outer) {
  if (depth > maxDepth) {
    ZEMBRA_DEBUG("MP4::Atoms::walk() -- Boxes nest too deep.");
    return false;
  }
  // A small stretch is read once and its boxes walked in hand; a large one (a moov with a
  // cover in it, an mdat) box by box, so that large payloads are never read.
  Span own;
  const Span *span = &outer;
  if (to - from >= 8 && to - from <= spanLimit &&
      !outer.get(from, static_cast<unsigned int>(to - from))) {
    file->seek(from);
    own.bytes = file->readBlock(static_cast<unsigned long>(to - from));
    own.at = from;
    span = &own;
  }
  // `n` bytes at `pos`: from the span when it holds them, else from the file (which may give
  // fewer at its end). At the top level they are read with what follows them, where the next
  // boxes' headers mostly are (a small moov or free box and the head of mdat).
  Span ahead;
  const auto bytesAt = [&](long pos, unsigned int n, unsigned int *got) -> const char * {
    for (const Span *s : {span, static_cast<const Span *>(&ahead)}) {
      if (const char *p = s->get(pos, n)) {
        *got = n;
        return p;
      }
    }
    file->seek(pos);
    ahead.bytes =
        file->readBlock(std::max<unsigned long>(n, depth == 0 ? std::min(to - pos, readAhead) : 0));
    ahead.at = pos;
    *got = std::min(n, ahead.bytes.size());
    // Through a const view: the non-const data() would copy a buffer shared with the window.
    return static_cast<const ByteVector &>(ahead.bytes).data();
  };
  long at = from;
  // A file's tree has a few tens of boxes: one allocation, not a run of regrowths.
  if (m_all.capacity() == 0) m_all.reserve(64);
  const size_t first = m_all.size();
  // Fewer than 8 bytes cannot hold a box; at the top level they are trailing bytes.
  while (to - at >= 8) {
    if (++m_count > maxAtoms) {
      ZEMBRA_DEBUG("MP4::Atoms::walk() -- Too many boxes.");
      return false;
    }
    unsigned int got = 0;
    const unsigned char *head = reinterpret_cast<const unsigned char *>(bytesAt(at, 16, &got));
    if (got < 8) return false;
    Atom a;
    a.offset = at;
    std::memcpy(a.type, head + 4, 4);
    unsigned long long size = bigEndian(head, 4);
    if (size == 1) {
      if (got < 16) return false;
      size = bigEndian(head + 8, 8);
      a.header = 16;
      if (size < 16) {
        ZEMBRA_DEBUG("MP4::Atoms::walk() -- A 64-bit box size is too small.");
        return false;
      }
    } else if (size == 0) {
      // To the end of the file: only the last top-level box may say so.
      if (depth != 0) {
        ZEMBRA_DEBUG("MP4::Atoms::walk() -- A nested box has size zero.");
        return false;
      }
      size = static_cast<unsigned long long>(to - at);
    } else if (size < 8) {
      ZEMBRA_DEBUG("MP4::Atoms::walk() -- A box size is too small.");
      return false;
    }
    if (size > static_cast<unsigned long long>(to - at)) {
      ZEMBRA_DEBUG("MP4::Atoms::walk() -- A box runs past its parent.");
      return false;
    }
    a.length = static_cast<long>(size);
    a.childrenOffset = a.payloadOffset();
    if (isContainer(a.type)) {
      if (isType(a.type, "meta")) {
        // ISO makes meta a full box; QuickTime files leave the version and flags out.
        const char *p = bytesAt(a.payloadOffset(), 8, &got);
        const bool plain =
            got == 8 && (std::memcmp(p + 4, "hdlr", 4) == 0 || std::memcmp(p + 4, "ilst", 4) == 0 ||
                         std::memcmp(p + 4, "keys", 4) == 0);
        if (!plain) a.childrenOffset += 4;
      }
      if (a.childrenOffset > a.end()) return false;
    }
    at += a.length;
    m_all.push_back(a);
  }
  const size_t count = m_all.size() - first;
  if (parent < 0) {
    m_topCount = count;
  } else {
    m_all[static_cast<size_t>(parent)].firstChild = first;
    m_all[static_cast<size_t>(parent)].childCount = count;
  }
  // The containers among them, once their siblings are all listed.
  for (size_t i = first; i < first + count; ++i) {
    if (!isContainer(m_all[i].type)) continue;
    // Copied out: the walk below grows the list.
    const long childrenFrom = m_all[i].childrenOffset;
    const long childrenTo = m_all[i].end();
    if (!walk(file, childrenFrom, childrenTo, depth + 1, static_cast<long>(i), *span)) return false;
  }
  return true;
}

} // namespace MP4
} // namespace Zembra
