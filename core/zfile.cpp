// File: stream access, block searches, and the splicing that every format's save goes through.
#include "zfile.h"

#include "zdebug.h"
#include "zstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace Zembra {

namespace {
// Moving the tail is the slowest part of a save: move it in large pieces.
const long moveBufferSize = 1024 * 1024;
} // namespace

class File::FilePrivate {
public:
  std::FILE *stream = nullptr;
  std::string name;
  bool readOnly = true;
  bool valid = true;
  long size = -1; // remembered length; -1 when unknown
  enum { None, Reading, Writing } lastOp = None;
};

File::File(const char *file) : d(new FilePrivate) {
  d->name = file ? file : "";
  d->readOnly = !isWritable(d->name.c_str());
  d->stream = std::fopen(d->name.c_str(), d->readOnly ? "rb" : "rb+");
  if (!d->stream)
    ZEMBRA_DEBUG("Could not open file " + String(d->name, String::Latin1));
}

File::~File() {
  if (d->stream)
    std::fclose(d->stream);
  delete d;
}

const char *File::name() const { return d->name.c_str(); }

ByteVector File::readBlock(unsigned long length) {
  if (!d->stream) {
    ZEMBRA_DEBUG("File::readBlock() -- Invalid File");
    return ByteVector::null;
  }
  if (length == 0)
    return ByteVector();
  if (length > bufferSize()) {
    // Never allocate more than the file can give: lengths often come from the file itself.
    long here = tell();
    long total = this->length();
    unsigned long left = (here >= 0 && total > here) ? static_cast<unsigned long>(total - here) : 0;
    length = std::min(length, left);
    if (length == 0)
      return ByteVector();
  }
  if (d->lastOp == FilePrivate::Writing)
    std::fseek(d->stream, 0, SEEK_CUR);
  d->lastOp = FilePrivate::Reading;
  ByteVector v(static_cast<unsigned int>(length), 0);
  size_t n = std::fread(v.data(), 1, length, d->stream);
  if (n < length)
    v.resize(static_cast<unsigned int>(n));
  return v;
}

bool File::writeBlock(const ByteVector &data) {
  if (!d->stream)
    return false;
  if (d->readOnly) {
    ZEMBRA_DEBUG("File::writeBlock() -- attempted to write to a file that is not writable");
    return false;
  }
  if (d->lastOp == FilePrivate::Reading)
    std::fseek(d->stream, 0, SEEK_CUR);
  d->lastOp = FilePrivate::Writing;
  d->size = -1;
  if (data.isEmpty())
    return true;
  return std::fwrite(data.data(), 1, data.size(), d->stream) == data.size();
}

long File::find(const ByteVector &pattern, long fromOffset, const ByteVector &before) {
  if (!d->stream || pattern.isEmpty() || pattern.size() > bufferSize())
    return -1;
  const bool useBefore = !before.isNull() && !before.isEmpty() && before.size() <= bufferSize();
  const long overlap =
      static_cast<long>(std::max(pattern.size(), useBefore ? before.size() : 0u)) - 1;
  const long original = tell();
  long offset = std::max(0L, fromOffset);
  long result = -1;
  for (;;) {
    seek(offset);
    ByteVector block = readBlock(bufferSize());
    if (block.isEmpty())
      break;
    int p = block.find(pattern);
    int b = useBefore ? block.find(before) : -1;
    if (b >= 0 && (p < 0 || b < p))
      break;
    if (p >= 0) {
      result = offset + p;
      break;
    }
    if (block.size() < bufferSize())
      break;
    // Consecutive blocks overlap so that matches across a block boundary are found.
    offset += static_cast<long>(bufferSize()) - overlap;
  }
  clear();
  seek(original);
  return result;
}

long File::rfind(const ByteVector &pattern, long fromOffset, const ByteVector &before) {
  if (!d->stream || pattern.isEmpty() || pattern.size() > bufferSize())
    return -1;
  const bool useBefore = !before.isNull() && !before.isEmpty() && before.size() <= bufferSize();
  const long overlap =
      static_cast<long>(std::max(pattern.size(), useBefore ? before.size() : 0u)) - 1;
  const long original = tell();
  const long total = length();
  long end = (fromOffset > 0 && fromOffset < total) ? fromOffset : total;
  long result = -1;
  while (end > 0) {
    long start = std::max(0L, end - static_cast<long>(bufferSize()));
    seek(start);
    ByteVector block = readBlock(static_cast<unsigned long>(end - start));
    if (block.isEmpty())
      break;
    int p = block.rfind(pattern);
    int b = useBefore ? block.rfind(before) : -1;
    if (b >= 0 && (p < 0 || b > p))
      break;
    if (p >= 0) {
      result = start + p;
      break;
    }
    if (start == 0)
      break;
    end = start + overlap;
  }
  clear();
  seek(original);
  return result;
}

bool File::flush() {
  if (d->lastOp == FilePrivate::Writing)
    d->lastOp = FilePrivate::None;
  return std::fflush(d->stream) == 0 && !std::ferror(d->stream);
}

// Copies `count` bytes from `from` to `to` through one large buffer. Runs from the end
// backwards when moving up, so that no byte is overwritten before it has been read.
bool File::moveBytes(long from, long to, long count) {
  if (count <= 0 || from == to)
    return true;
  std::vector<char> buffer(static_cast<size_t>(std::min(count, moveBufferSize)));
  long done = 0;
  while (done < count) {
    long n = std::min(count - done, static_cast<long>(buffer.size()));
    long src = to > from ? from + count - done - n : from + done;
    long dst = to > from ? to + count - done - n : to + done;
    seek(src);
    if (d->lastOp == FilePrivate::Writing)
      std::fflush(d->stream);
    d->lastOp = FilePrivate::Reading;
    if (std::fread(buffer.data(), 1, static_cast<size_t>(n), d->stream) != static_cast<size_t>(n))
      return false;
    seek(dst);
    d->lastOp = FilePrivate::Writing;
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), d->stream) != static_cast<size_t>(n))
      return false;
    done += n;
  }
  return flush();
}

bool File::insert(const ByteVector &data, unsigned long start, unsigned long replace) {
  if (!d->stream)
    return false;
  if (d->readOnly) {
    ZEMBRA_DEBUG("File::insert() -- attempted to write to a file that is not writable");
    return false;
  }
  const long oldLength = length();
  if (oldLength < 0)
    return false;
  long s = std::min(static_cast<long>(start), oldLength);
  long r = std::min(static_cast<long>(replace), oldLength - s);
  const long size = static_cast<long>(data.size());

  if (size == r) {
    seek(s);
    return writeBlock(data) && flush();
  }
  if (size < r) {
    seek(s);
    if (!writeBlock(data) || !flush())
      return false;
    return removeBlock(static_cast<unsigned long>(s + size), static_cast<unsigned long>(r - size));
  }

  // Grow: first make room at the end, so that running out of space changes nothing.
  const long delta = size - r;
  seek(oldLength);
  d->lastOp = FilePrivate::Writing;
  {
    std::vector<char> zeros(static_cast<size_t>(std::min(delta, moveBufferSize)), 0);
    long written = 0;
    bool ok = true;
    while (ok && written < delta) {
      long n = std::min(delta - written, static_cast<long>(zeros.size()));
      ok = std::fwrite(zeros.data(), 1, static_cast<size_t>(n), d->stream) ==
           static_cast<size_t>(n);
      written += n;
    }
    ok = flush() && ok;
    d->size = -1;
    if (!ok) {
      std::clearerr(d->stream);
      truncate(oldLength);
      ZEMBRA_DEBUG("File::insert() -- could not extend the file.");
      return false;
    }
  }
  const long tail = s + r;
  if (!moveBytes(tail, tail + delta, oldLength - tail)) {
    ZEMBRA_DEBUG("File::insert() -- could not move the rest of the file.");
    d->size = -1;
    return false;
  }
  seek(s);
  bool ok = writeBlock(data) && flush();
  d->size = -1;
  return ok;
}

bool File::removeBlock(unsigned long start, unsigned long length) {
  if (!d->stream)
    return false;
  if (d->readOnly) {
    ZEMBRA_DEBUG("File::removeBlock() -- attempted to write to a file that is not writable");
    return false;
  }
  const long total = this->length();
  long s = static_cast<long>(start);
  if (s >= total || length == 0)
    return true;
  long n = std::min(static_cast<long>(length), total - s);
  if (!moveBytes(s + n, s, total - s - n)) {
    ZEMBRA_DEBUG("File::removeBlock() -- could not move the rest of the file.");
    d->size = -1;
    return false;
  }
  return truncate(total - n);
}

bool File::readOnly() const { return d->readOnly; }
bool File::isOpen() const { return d->stream != nullptr; }
bool File::isValid() const { return d->stream != nullptr && d->valid; }
void File::setValid(bool valid) { d->valid = valid; }

void File::seek(long offset, Position p) {
  if (!d->stream) {
    ZEMBRA_DEBUG("File::seek() -- trying to seek in a file that isn't opened.");
    return;
  }
  int whence = p == Beginning ? SEEK_SET : p == Current ? SEEK_CUR : SEEK_END;
  if (p == Beginning && offset < 0)
    offset = 0;
  if (::fseeko(d->stream, static_cast<off_t>(offset), whence) != 0 && p != Beginning)
    ::fseeko(d->stream, 0, SEEK_SET); // a seek before the start stays inside the file
  d->lastOp = FilePrivate::None;
}

void File::clear() {
  if (d->stream)
    std::clearerr(d->stream);
}

long File::tell() const { return d->stream ? static_cast<long>(::ftello(d->stream)) : 0; }

long File::length() {
  if (d->size >= 0)
    return d->size;
  if (!d->stream)
    return 0;
  off_t here = ::ftello(d->stream);
  ::fseeko(d->stream, 0, SEEK_END);
  off_t end = ::ftello(d->stream);
  ::fseeko(d->stream, here, SEEK_SET);
  d->lastOp = FilePrivate::None;
  d->size = end < 0 ? 0 : static_cast<long>(end);
  return d->size;
}

bool File::truncate(long length) {
  if (!d->stream || d->readOnly)
    return false;
  flush();
  d->size = -1;
  return ftruncate(fileno(d->stream), static_cast<off_t>(length)) == 0;
}

bool File::isReadable(const char *file) { return file && access(file, R_OK) == 0; }
bool File::isWritable(const char *name) { return name && access(name, W_OK) == 0; }
unsigned int File::bufferSize() { return 1024; }

} // namespace Zembra
