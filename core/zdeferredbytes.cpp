// DeferredBytes: a skipped stretch of a file, read on first use or before the file changes.
#include "zdeferredbytes.h"

#include "zfile.h"

namespace Zembra {

std::mutex &DeferredBytes::lock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<DeferredBytes> DeferredBytes::make(File *file, long offset, unsigned int length) {
  std::shared_ptr<DeferredBytes> stretch(new DeferredBytes(file, offset, length));
  std::lock_guard<std::mutex> guard(lock());
  if (file && file->isOpen())
    file->deferLocked(stretch.get());
  else
    stretch->file = nullptr;
  return stretch;
}

DeferredBytes::DeferredBytes(File *f, long o, unsigned int l) : file(f), offset(o), length(l) {}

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
  bytes = file->readUnchanged(offset, length);
  file->undeferLocked(const_cast<DeferredBytes *>(this));
  file = nullptr;
}

} // namespace Zembra
