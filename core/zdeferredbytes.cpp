// DeferredBytes: bytes in hand, or a skipped stretch of a file read on first use or before the
// file changes.
#include "zdeferredbytes.h"

#include "zbytevectorlist.h"
#include "zfile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Zembra {

// One per file that has left stretches unread; shared by the file and its stretches, so that a
// stretch on another thread can still take the lock while the file closes.
class DeferredList {
public:
  std::mutex lock;
  File *file = nullptr; // null once the file has closed
  DeferredBytes::Stretch *first = nullptr;
};

// Where the bytes are, shared by the copies of a value until each has read them.
class DeferredBytes::Stretch {
public:
  Stretch(std::shared_ptr<DeferredList> w, Pieces p, Check c)
      : waiting(std::move(w)), pieces(std::move(p)), check(std::move(c)) {
    for (const auto &piece : pieces)
      length += piece.second;
  }
  ~Stretch() {
    std::lock_guard<std::mutex> guard(waiting->lock);
    unlink();
  }
  Stretch(const Stretch &) = delete;
  Stretch &operator=(const Stretch &) = delete;

  // With the lock held.
  void link() {
    next = waiting->first;
    if (next) next->previous = this;
    waiting->first = this;
    linked = true;
  }
  void unlink() {
    if (!linked) return;
    if (previous)
      previous->next = next;
    else
      waiting->first = next;
    if (next) next->previous = previous;
    previous = next = nullptr;
    linked = false;
  }
  // With the lock held: reads the bytes (none once the file has closed) and leaves the list.
  void load() {
    if (!linked) return;
    File *file = waiting->file;
    if (file) {
      if (pieces.size() == 1)
        bytes = file->readUnchanged(pieces.front().first, pieces.front().second);
      else if (!readSpan(file, pieces, length, bytes) && !check)
        loadPieces(file);
    }
    unlink();
  }

  // With the lock held: not read yet.
  bool isWaiting() const { return linked; }
  Stretch *nextWaiting() const { return next; }

  const std::shared_ptr<DeferredList> waiting;
  // Changed only under the lock, when a save moves the bytes.
  Pieces pieces;
  Pieces planned;
  bool hasPlan = false;
  // Of the bytes between the pieces; dropped once a save has moved them.
  Check check;
  unsigned int length = 0;
  // The bytes once read, for the copies that have not taken them yet (guarded by the lock).
  ByteVector bytes;

private:
  void loadPieces(File *file) {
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

public:
  // With the lock held. Pieces of one packet lie close together in order, with page headers
  // between them: one read of the stretch they span, its gaps then closed in place, costs one
  // buffer and one system call instead of one of each for every piece. False for other pieces.
  bool readSpan(File *file, const Pieces &from, unsigned int total, ByteVector &into) const {
    const long start = from.front().first;
    const long end = from.back().first + static_cast<long>(from.back().second);
    for (size_t i = 1; i < from.size(); ++i) {
      if (from[i].first < from[i - 1].first + static_cast<long>(from[i - 1].second)) return false;
    }
    if (start < 0 || end - start > 2 * static_cast<long>(total) + 65536) return false;
    const unsigned int span = static_cast<unsigned int>(end - start);
    into = file->readUnchanged(start, span);
    // Changed, cut short or not what was taken: no bytes rather than some.
    if (into.size() != span || (check && !check(start, into, from))) {
      into = ByteVector();
      return true;
    }
    char *out = into.data();
    unsigned int done = 0;
    for (const auto &piece : from) {
      std::memmove(out + done, out + (piece.first - start), piece.second);
      done += piece.second;
    }
    into.resize(done);
    return true;
  }

private:
  Stretch *previous = nullptr;
  Stretch *next = nullptr;
  bool linked = false;
};

DeferredBytes::DeferredBytes(const ByteVector &bytes) : bytes_(bytes) {}

DeferredBytes::DeferredBytes(File *file, long offset, unsigned int length)
    : DeferredBytes(file, Pieces(1, std::make_pair(offset, length))) {}

DeferredBytes::DeferredBytes(File *file, Pieces pieces)
    : DeferredBytes(file, std::move(pieces), Check()) {}

DeferredBytes::DeferredBytes(File *file, Pieces pieces, Check check) {
  std::shared_ptr<DeferredList> waiting = file ? file->deferredWaiting() : nullptr;
  if (!waiting) return; // no file to read them from: no bytes
  stretch_ = std::make_shared<Stretch>(waiting, std::move(pieces), std::move(check));
  std::lock_guard<std::mutex> guard(waiting->lock);
  stretch_->link();
}

DeferredBytes &DeferredBytes::operator=(const ByteVector &bytes) {
  stretch_.reset();
  bytes_ = bytes;
  return *this;
}

const ByteVector &DeferredBytes::data() const {
  if (stretch_) {
    {
      std::lock_guard<std::mutex> guard(stretch_->waiting->lock);
      stretch_->load();
      // The last holder takes the bytes; others share them (the count is atomic).
      if (stretch_.use_count() == 1)
        bytes_ = std::move(stretch_->bytes);
      else
        bytes_ = stretch_->bytes;
    }
    stretch_.reset();
  }
  return bytes_;
}

unsigned int DeferredBytes::size() const {
  return stretch_ ? stretch_->length : bytes_.size();
}

DeferredBytes::Pieces DeferredBytes::where() const {
  if (!stretch_) return Pieces();
  std::lock_guard<std::mutex> guard(stretch_->waiting->lock);
  if (!stretch_->isWaiting() || !stretch_->waiting->file) return Pieces();
  return stretch_->pieces;
}

ByteVector DeferredBytes::head(unsigned int n) const {
  if (!stretch_) return bytes_.mid(0, n);
  {
    std::lock_guard<std::mutex> guard(stretch_->waiting->lock);
    File *file = stretch_->waiting->file;
    // Read already (by a copy, or before the file changed): the bytes in hand.
    if (stretch_->isWaiting() && file && stretch_->length > 0) {
      unsigned int left = std::min(n, stretch_->length);
      // Mostly the head lies in the first piece: one read, and no list of parts.
      const auto &front = stretch_->pieces.front();
      if (left <= front.second) {
        ByteVector head = file->readUnchanged(front.first, left);
        return head.size() == left ? head : ByteVector();
      }
      if (stretch_->check) {
        // The pieces it takes, read with what lies between them so that it is checked too.
        Pieces some;
        for (const auto &piece : stretch_->pieces) {
          if (left == 0) break;
          some.emplace_back(piece.first, std::min(left, piece.second));
          left -= some.back().second;
        }
        ByteVector head;
        if (!stretch_->readSpan(file, some, std::min(n, stretch_->length), head))
          return ByteVector();
        return head;
      }
      ByteVectorList parts;
      for (const auto &piece : stretch_->pieces) {
        if (left == 0) break;
        const unsigned int take = std::min(left, piece.second);
        parts.append(file->readUnchanged(piece.first, take));
        if (parts.back().size() != take) return ByteVector();
        left -= take;
      }
      return parts.toByteVector(ByteVector());
    }
  }
  return data().mid(0, n);
}

DeferredBytes DeferredBytes::from(unsigned int from) const {
  if (!stretch_) return DeferredBytes(bytes_.mid(from));
  File *file = nullptr;
  Pieces pieces; // a save may move them meanwhile
  Check check;
  {
    std::lock_guard<std::mutex> guard(stretch_->waiting->lock);
    if (stretch_->isWaiting()) {
      file = stretch_->waiting->file;
      pieces = stretch_->pieces;
      check = stretch_->check;
    }
  }
  if (!file) return DeferredBytes(data().mid(from));
  Pieces rest;
  unsigned int skip = from;
  for (const auto &piece : pieces) {
    if (skip >= piece.second) {
      skip -= piece.second;
      continue;
    }
    rest.emplace_back(piece.first + static_cast<long>(skip), piece.second - skip);
    skip = 0;
  }
  return DeferredBytes(file, rest, check);
}

std::mutex &DeferredBytes::lockOf(DeferredList &list) {
  return list.lock;
}

std::shared_ptr<DeferredList> DeferredBytes::makeList(File *file) {
  std::shared_ptr<DeferredList> list = std::make_shared<DeferredList>();
  list->file = file;
  return list;
}

void DeferredBytes::readWaiting(DeferredList &waiting, bool closing) {
  std::lock_guard<std::mutex> guard(waiting.lock);
  while (waiting.first)
    waiting.first->load();
  if (closing) waiting.file = nullptr;
}

void DeferredBytes::planMove(DeferredList &waiting, const Follow &follow) {
  std::lock_guard<std::mutex> guard(waiting.lock);
  for (Stretch *s = waiting.first; s;) {
    Stretch *const next = s->nextWaiting();
    s->planned.clear();
    s->hasPlan = true;
    Pieces to;
    for (const auto &piece : s->pieces) {
      if (!follow(piece.first, static_cast<long>(piece.second), &to)) {
        s->hasPlan = false;
        break;
      }
      s->planned.insert(s->planned.end(), to.begin(), to.end());
    }
    if (!s->hasPlan) {
      s->planned.clear();
      s->load(); // leaves the list
    }
    s = next;
  }
}

void DeferredBytes::finishMove(DeferredList &waiting, bool saved) {
  for (Stretch *s = waiting.first; s; s = s->nextWaiting()) {
    if (saved && s->hasPlan) {
      s->pieces.swap(s->planned);
      s->check = Check(); // the save wrote the pages between them
    }
    s->planned.clear();
    s->hasPlan = false;
  }
}

} // namespace Zembra
