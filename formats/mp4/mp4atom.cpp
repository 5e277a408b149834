// MP4::Atoms: the walk of the box tree.
#include "mp4atom.h"

#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace MP4 {

namespace {

const int maxDepth = 16;
// Far more than real files hold (a long fragmented file has a few tens of thousands), far
// fewer than a file of empty boxes could claim.
const unsigned int maxAtoms = 1u << 18;

bool isContainer(const ByteVector &type) {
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
  m_valid = walk(file, 0, file->length(), 0, m_top);
  if (!m_valid) m_top.clear();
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

bool Atoms::walk(Zembra::File *file, long from, long to, int depth, std::vector<Atom> &out) {
  if (depth > maxDepth) {
    ZEMBRA_DEBUG("MP4::Atoms::walk() -- Boxes nest too deep.");
    return false;
  }
  long at = from;
  // Fewer than 8 bytes cannot hold a box; at the top level they are trailing bytes.
  while (to - at >= 8) {
    if (++m_count > maxAtoms) {
      ZEMBRA_DEBUG("MP4::Atoms::walk() -- Too many boxes.");
      return false;
    }
    file->seek(at);
    const ByteVector head = file->readBlock(16);
    if (head.size() < 8) return false;
    Atom a;
    a.offset = at;
    a.type = head.mid(4, 4);
    unsigned long long size = readU32(head, 0);
    if (size == 1) {
      if (head.size() < 16) return false;
      size = readU64(head, 8);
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
        file->seek(a.payloadOffset());
        const ByteVector p = file->readBlock(8);
        const bool plain = p.size() == 8 && (p.containsAt("hdlr", 4) || p.containsAt("ilst", 4) ||
                                             p.containsAt("keys", 4));
        if (!plain) a.childrenOffset += 4;
      }
      if (a.childrenOffset > a.end()) return false;
      if (!walk(file, a.childrenOffset, a.end(), depth + 1, a.children)) return false;
    }
    out.push_back(a);
    at += a.length;
  }
  return true;
}

} // namespace MP4
} // namespace Zembra
