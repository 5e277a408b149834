// DeferredBytes: a stretch of a file that a parser skipped, read when first asked for. Large
// pictures and binary values are rarely looked at; reading them only then keeps opening a
// file as cheap as its small fields. Not part of the installed interface.
#ifndef ZEMBRA_DEFERREDBYTES_H
#define ZEMBRA_DEFERREDBYTES_H

#include "zbytevector.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Zembra {

class File;

class DeferredBytes {
public:
  // `length` bytes at `offset` of `file`, to be read on first use. Shared by the copies of
  // whatever holds them.
  static std::shared_ptr<DeferredBytes> make(File *file, long offset, unsigned int length);
  // Pieces (offset, length) of `file` that together make the bytes, in order.
  using Pieces = std::vector<std::pair<long, unsigned int>>;
  static std::shared_ptr<DeferredBytes> make(File *file, Pieces pieces);
  ~DeferredBytes();

  // The bytes, read on the first call (from any thread). Before the file changes or closes it
  // reads every stretch still waiting, so they are always the bytes that were parsed around.
  // Empty when they could not be read, or when someone else changed the file meanwhile.
  ByteVector data() const;
  unsigned int size() const { return length; }

private:
  friend class File;
  DeferredBytes(File *file, Pieces pieces);
  DeferredBytes(const DeferredBytes &) = delete;
  DeferredBytes &operator=(const DeferredBytes &) = delete;
  // One lock for every stretch and every file's list of them: taken only by the few large
  // values, and when a file with such values changes or closes.
  static std::mutex &lock();
  // With the lock held: reads the bytes and leaves the file's list.
  void loadLocked() const;
  // Reads pieces that lie close together in order with one read; false for others.
  bool loadSpanLocked() const;

  mutable File *file;
  const Pieces pieces;
  unsigned int length = 0;
  mutable ByteVector bytes;
  // The file's list of stretches still waiting.
  mutable DeferredBytes *previous = nullptr;
  mutable DeferredBytes *next = nullptr;
};

} // namespace Zembra

#endif
