// DeferredBytes: a skipped stretch of a file, read on first use or before the file changes.
#include "zdeferredbytes.h"

#include "zbytevectorlist.h"
#include "zfile.h"

#include <cstring>

namespace Zembra {

std::mutex &DeferredBytes::lock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<DeferredBytes> DeferredBytes::make(File *file, long offset, unsigned int length) {
  return make(file, Pieces(1, std::make_pair(offset, length)));
}

std::shared_ptr<DeferredBytes> DeferredBytes::make(File *file, Pieces pieces) {
  std::shared_ptr<DeferredBytes> stretch(new DeferredBytes(file, std::move(pieces)));
  std::lock_guard<std::mutex> guard(lock());
  if (file && file->isOpen())
    file->deferLocked(stretch.get());
  else
    stretch->file = nullptr;
  return stretch;
}

DeferredBytes::DeferredBytes(File *f, Pieces p) : file(f), pieces(std::move(p)) {
  for (const auto &piece : pieces)
    length += piece.second;
}

DeferredBytes::~DeferredBytes() {
  std::lock_guard<std::mutex> guard(lock());
  if (file)
    file->undeferLocked(this);
}

ByteVector DeferredBytes::data() const {
  std::lock_guard<std::mutex> guard(lock());
  if (file)
    loadLocked();
  return bytes;
}

void DeferredBytes::loadLocked() const {
  if (pieces.size() == 1) {
    bytes = file->readUnchanged(pieces.front().first, pieces.front().second);
  } else if (!loadSpanLocked()) {
    ByteVectorList parts;
    for (const auto &piece : pieces) {
      parts.append(file->readUnchanged(piece.first, piece.second));
      // Changed or cut short: no bytes rather than some.
      if (parts.back().size() != piece.second) {
        parts.clear();
        break;
      }
    }
    bytes = parts.toByteVector(ByteVector());
  }
  file->undeferLocked(const_cast<DeferredBytes *>(this));
  file = nullptr;
}

bool DeferredBytes::loadSpanLocked() const {
  // Pieces of one packet lie close together in order, with page headers between them: one
  // read of the stretch they span, its gaps then closed in place, costs one buffer and one
  // system call instead of one of each for every piece.
  const long first = pieces.front().first;
  const long end = pieces.back().first + static_cast<long>(pieces.back().second);
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].first < pieces[i - 1].first + static_cast<long>(pieces[i - 1].second))
      return false;
  }
  if (first < 0 || end - first > 2 * static_cast<long>(length) + 65536)
    return false;
  const unsigned int span = static_cast<unsigned int>(end - first);
  bytes = file->readUnchanged(first, span);
  if (bytes.size() != span) {
    bytes = ByteVector(); // changed or cut short: no bytes rather than some
    return true;
  }
  char *out = bytes.data();
  unsigned int done = 0;
  for (const auto &piece : pieces) {
    std::memmove(out + done, out + (piece.first - first), piece.second);
    done += piece.second;
  }
  bytes.resize(done);
  return true;
}

} // namespace Zembra
