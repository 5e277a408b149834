// DeferredBytes: bytes, or where they are in a file that a parser skipped them in. Large
// pictures and binary values are rarely looked at; reading them only when first asked for
// keeps opening a file as cheap as its small fields. Not part of the installed interface.
//
// Threads: a value is used by one thread at a time, like every value of the library. Copies
// may go to other threads: while the bytes are still in the file the copies share where they
// are, guarded by their file's own lock (held while one of them reads). Different files never
// share a lock.
#ifndef ZEMBRA_DEFERREDBYTES_H
#define ZEMBRA_DEFERREDBYTES_H

#include "zbytevector.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Zembra {

class File;
// A file's stretches still waiting, with the lock that guards them.
class DeferredList;

class DeferredBytes {
public:
  // Pieces (offset, length) of a file that together make the bytes, in order.
  using Pieces = std::vector<std::pair<long, unsigned int>>;

  // No bytes.
  DeferredBytes() = default;
  // Bytes in hand.
  DeferredBytes(const ByteVector &bytes);
  // `length` bytes at `offset` of `file`, read on first use.
  DeferredBytes(File *file, long offset, unsigned int length);
  DeferredBytes(File *file, Pieces pieces);
  // Whether the file's bytes from the first piece's start to the last piece's end (what lies
  // between the pieces included, `start` the offset of the first) hold the pieces where they
  // were taken to be.
  using Check = std::function<bool(long start, const ByteVector &span, const Pieces &pieces)>;
  // The same, the bytes between the pieces checked as they are read: no bytes when the check
  // fails. An empty check is none.
  DeferredBytes(File *file, Pieces pieces, Check check);
  DeferredBytes &operator=(const ByteVector &bytes);

  // The bytes, read on the first call. Before the file changes or closes it reads every
  // stretch still waiting, so they are always the bytes that were parsed around. Empty when
  // they could not be read, or when another program changed the file meanwhile.
  const ByteVector &data() const;
  // The number of bytes, without reading them.
  unsigned int size() const;
  // Still in the file.
  bool isDeferred() const { return stretch_ != nullptr; }
  // Where the bytes are in their file while they still wait there (for a save that copies them
  // file to file); empty once they are in hand.
  Pieces where() const;
  // Up to `n` bytes from the start, reading no more than those while the rest waits.
  ByteVector head(unsigned int n) const;
  // The bytes from `from` on: still in the file while these are (nothing is read).
  DeferredBytes from(unsigned int from) const;

  // The lock of a file's list, held while one of its stretches is read: the file takes it to
  // change what such a read uses.
  static std::mutex &lockOf(DeferredList &list);

private:
  friend class File;
  friend class DeferredList;
  class Stretch;
  // For the file: its list, made when it first leaves a stretch unread.
  static std::shared_ptr<DeferredList> makeList(File *file);
  // For the file: reads what is still waiting, before the file changes; with `closing` the
  // stretches also let go of the file.
  static void readWaiting(DeferredList &waiting, bool closing);
  // Where `length` bytes at `offset` lie after a save, in pieces; false when they do not
  // survive it.
  using Follow = std::function<bool(long offset, long length, Pieces *to)>;
  // For the file, before a save: reads each stretch still waiting whose bytes the save does not
  // keep, and notes where the others go.
  static void planMove(DeferredList &waiting, const Follow &follow);
  // For the file, with the lock held, once the save is done: the stretches take the places
  // noted when it succeeded, and stay where they were when it did not.
  static void finishMove(DeferredList &waiting, bool saved);

  mutable ByteVector bytes_;
  mutable std::shared_ptr<Stretch> stretch_;
};

} // namespace Zembra

#endif
