// File: stream access, block searches, and the splicing that every format's save goes through.
//
// The stream is a plain descriptor with positioned reads and writes. Parsers make many small
// reads at a few places (the head, the tail, around a frame), often the same bytes more than
// once; a handful of cached windows serves those without a system call each, and a read that
// lies within one window is a view of it, with no allocation or copy. Large reads go straight
// from the descriptor into the vector that returns them.
#include "zfile.h"

#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zfilehandoff.h"
#include "zsplice.h"
#include "zstring.h"
#include "zwriteoptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace Zembra {

namespace {
// Moving the tail is the slowest part of a save: move it in large pieces.
const long moveBufferSize = 1024 * 1024;
// How far past a stretch of the old file a save beside it reads, for the next stretch.
const long readAhead = 64 * 1024;
// The cached windows: enough for the head, the tail and a frame or two in between.
const unsigned int windowSize = 16 * 1024;
const int windowCount = 4;
// The window at the end of a larger file: the tags there and the last frame or page before
// them mostly lie in its last few KiB.
const unsigned int tailWindowSize = 4 * 1024;
// The first window of a larger file: most tags and stream headers at the head fit in it, and a
// file that needs more costs one more read.
const unsigned int headWindowSize = 4 * 1024;

// Reads up to n bytes at offset, retrying short transfers; the number of bytes read.
size_t readAt(int fd, char *buffer, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, buffer + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    done += static_cast<size_t>(r);
  }
  return done;
}

bool writeAt(int fd, const char *buffer, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, buffer + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    done += static_cast<size_t>(r);
  }
  return true;
}
} // namespace

class File::FilePrivate {
public:
  // The file name, kept behind the record in the same allocation: every open would otherwise
  // pay a second one for a path of any length.
  class Name {
  public:
    Name(const char *text, size_t length) : text_(text), length_(length) {}
    const char *c_str() const { return text_; }
    operator std::string() const { return std::string(text_, length_); }
    bool operator==(const char *s) const { return std::strcmp(text_, s) == 0; }
    bool operator!=(const Name &n) const {
      return length_ != n.length_ || std::memcmp(text_, n.text_, length_) != 0;
    }

  private:
    const char *text_;
    size_t length_;
  };

  static FilePrivate *create(const char *file) {
    const size_t n = file ? std::strlen(file) : 0;
    void *memory = ::operator new(sizeof(FilePrivate) + n + 1);
    char *text = static_cast<char *>(memory) + sizeof(FilePrivate);
    if (n) std::memcpy(text, file, n);
    text[n] = 0;
    return new (memory) FilePrivate(Name(text, n));
  }
  // Unsized: the allocation is larger than the record.
  static void operator delete(void *p) { ::operator delete(p); }

  explicit FilePrivate(const Name &file) : name(file) {}
  ~FilePrivate() {
    Spares &s = spares();
    for (Window &w : windows)
      giveBack(s, w.data);
  }

  int fd = -1;
  // The descriptor the file was read through, kept once it is opened for writing: the next save
  // locks it and closes it when done, which lets the lock go without a call of its own.
  int lockHolder = -1;
  const Name name;
  int writable = -1; // unknown until a write or a question asks; then 0 or 1
  dev_t device = 0;  // the file opened, as stamped
  ino_t inode = 0;
  bool regular = false; // only a regular file is ever written: a device or FIFO holds no tags
  bool valid = true;
  long position = 0;
  long size = -1; // the file's length; -1 until measured

  // The file as this object last saw it (opened, or written by it): a write that finds it
  // otherwise would splice bytes into a layout it no longer knows, after another writer
  // (another File on the same file, say) changed it. Such writes are refused.
  bool stamped = false;
  off_t stampSize = 0;
  struct timespec stampTime = {0, 0};
  int writeDepth = 0;
  SaveError saveError = SaveError::None;
  // Stretches of this file that parsers left to be read on first use, with their own lock.
  std::shared_ptr<DeferredList> deferred;

  // The parts of File::applySplice.
  // Bytes of the file before a save: from a window when one holds them all (the save has found
  // the file as it was read), else from the file.
  size_t readOld(char *buffer, size_t n, off_t offset) {
    for (Window &w : windows) {
      if (w.length && w.start <= offset && offset + static_cast<long>(n) <= w.end()) {
        settle(w);
        if (n > 0)
          std::memcpy(buffer, static_cast<const ByteVector &>(w.data).data() + (offset - w.start),
                      n);
        return n;
      }
    }
    return readAt(fd, buffer, n, offset);
  }
  // The window holding the byte at offset, as the file still is; the bytes of it from there.
  const char *held(long offset, long *n) {
    for (Window &w : windows) {
      if (w.length && w.start <= offset && offset < w.end()) {
        settle(w);
        *n = w.end() - offset;
        return static_cast<const ByteVector &>(w.data).data() + (offset - w.start);
      }
    }
    return nullptr;
  }
  // The head and the tail of a file a save writes beside the old one, kept as they are written:
  // the windows of the new file once it takes the old one's place, where the loading of windows
  // would put them, so that what a format reads again after its save needs no read.
  struct Ends {
    long length = 0, headEnd = 0, tailStart = 0;
    ByteVector head, tail;
    char *headBytes = nullptr, *tailBytes = nullptr;
    explicit Ends(long n) : length(n) {
      const bool whole = n <= static_cast<long>(windowSize);
      headEnd = whole ? n : static_cast<long>(headWindowSize);
      tailStart = whole ? n : n - static_cast<long>(tailWindowSize);
      head = ByteVector(static_cast<unsigned int>(headEnd), ByteVector::Uninitialized());
      headBytes = head.data();
      if (!whole) {
        tail = ByteVector(tailWindowSize, ByteVector::Uninitialized());
        tailBytes = tail.data();
      }
    }
    void take(long at, const char *bytes, long n) {
      if (at < headEnd)
        std::memcpy(headBytes + at, bytes, static_cast<size_t>(std::min(n, headEnd - at)));
      if (tailBytes && at + n > tailStart) {
        const long from = std::max(at, tailStart);
        std::memcpy(tailBytes + (from - tailStart), bytes + (from - at),
                    static_cast<size_t>(std::min(at + n, length) - from));
      }
    }
  };
  bool writeNewFile(int out, const std::vector<Splice::Edit> &edits, long oldLength, Ends *ends);
  void takeEnds(Ends &ends) {
    forgetAll();
    windows[0].start = 0;
    windows[0].data = std::move(ends.head);
    windows[0].length = static_cast<unsigned int>(ends.headEnd);
    windows[0].used = ++clock;
    if (ends.tailBytes) {
      windows[1].start = ends.tailStart;
      windows[1].data = std::move(ends.tail);
      windows[1].length = static_cast<unsigned int>(ends.length - ends.tailStart);
      windows[1].used = ++clock;
    }
  }
  void finishDeferredMove(bool saved);

  void stamp() {
    struct stat st;
    if (::fstat(fd, &st) == 0)
      stampFrom(st);
    else
      stamped = false;
  }
  void stampFrom(const struct stat &st) {
    stamped = true;
    device = st.st_dev;
    inode = st.st_ino;
    regular = S_ISREG(st.st_mode);
    stampSize = st.st_size;
    stampTime = st.st_mtim;
    // The same call tells the length, which the first read would otherwise ask for again.
    if (size < 0)
      size = static_cast<long>(st.st_size);
  }

  // Whether the file can be written. Found on first need by opening it for writing; that
  // descriptor then takes the place of the one for reading, if it is the same file (it may
  // have been replaced or removed since it was opened: then it is not written).
  bool canWrite() {
    if (writable < 0) {
      writable = 0;
      // Not even opened for writing otherwise: opening some devices so has effects of its own.
      const int w = fd < 0 || !regular ? -1 : ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
      if (w >= 0) {
        struct stat st;
        if (stamped && ::fstat(w, &st) == 0 && st.st_dev == device && st.st_ino == inode) {
          // A copy of a deferred value may be reading through the old descriptor.
          std::unique_lock<std::mutex> guard;
          if (deferred) guard = std::unique_lock<std::mutex>(DeferredBytes::lockOf(*deferred));
          lockHolder = fd;
          fd = w;
          writable = 1;
        } else {
          ::close(w);
        }
      }
    }
    return writable == 1;
  }
  bool changedElsewhere() const {
    struct stat st;
    if (!stamped || ::fstat(fd, &st) != 0)
      return false;
    return changedSince(st);
  }
  bool changedSince(const struct stat &st) const {
    return stamped && (st.st_size != stampSize || st.st_mtim.tv_sec != stampTime.tv_sec ||
                       st.st_mtim.tv_nsec != stampTime.tv_nsec);
  }

  // Held by each writing operation: the outermost one checks the file first and takes its
  // new stamp when done (a refused write leaves the old stamp, so later writes stay refused).
  struct Writing {
    explicit Writing(FilePrivate *p) : d(p), ok(p->writeDepth > 0 || !p->changedElsewhere()) {
      ++d->writeDepth;
    }
    ~Writing() {
      if (--d->writeDepth == 0 && ok)
        d->stamp();
    }
    Writing(const Writing &) = delete;
    Writing &operator=(const Writing &) = delete;
    FilePrivate *d;
    bool ok;
  };

  struct Window {
    long start = 0;
    ByteVector data;         // a buffer of a window's size, or empty
    unsigned int length = 0; // the bytes of it that hold the file; 0: no window
    unsigned long used = 0;  // for replacing the least recently used
    // Bytes written over the window while readers held views of it (see patch()).
    std::vector<std::pair<long, ByteVector>> written;
    long end() const { return start + static_cast<long>(length); }
  };
  Window windows[windowCount];
  unsigned long clock = 0;

  long knownSize() {
    if (size < 0) {
      struct stat st;
      size = ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    return size;
  }

  // Buffers of closed files, kept for the next file this thread opens: opening a file would
  // otherwise begin with two or three fresh allocations of a window each.
  struct Spares {
    ByteVector buffers[windowCount];
    int count = 0;
  };
  static Spares &spares() {
    thread_local Spares s;
    return s;
  }
  static ByteVector takeBuffer() {
    Spares &s = spares();
    if (s.count > 0)
      return std::move(s.buffers[--s.count]);
    return ByteVector(windowSize, ByteVector::Uninitialized());
  }
  // Readers may still hold views of a window: such a buffer is only let go, never reused.
  static void giveBack(Spares &s, ByteVector &buffer) {
    if (buffer.isEmpty()) return;
    if (buffer.size() == windowSize && !buffer.isShared() && s.count < windowCount)
      s.buffers[s.count++] = std::move(buffer); // leaves the empty vector of that slot
    else
      buffer = ByteVector();
  }
  static void giveBack(ByteVector &buffer) { giveBack(spares(), buffer); }

  void forget(long from, long to) {
    for (Window &w : windows) {
      if (w.length && w.start < to && from < w.end()) {
        giveBack(w.data);
        w.length = 0;
        w.written.clear();
      }
    }
  }
  // After writes in place the windows take the bytes written, so that what a format reads again
  // after its save needs no read. Readers' views of a window keep the bytes they had: such a
  // window takes them only when it is read again (mostly the file closes first), into a copy.
  void patch(long offset, const char *bytes, long n) {
    for (Window &w : windows) {
      if (!w.length || offset >= w.end() || offset + n <= w.start) continue;
      const long from = std::max(offset, w.start), to = std::min(offset + n, w.end());
      const char *part = bytes + (from - offset);
      if (w.written.empty() && !w.data.isShared()) {
        std::memcpy(w.data.data() + (from - w.start), part, static_cast<size_t>(to - from));
        continue;
      }
      w.written.emplace_back(from, ByteVector(part, static_cast<unsigned int>(to - from)));
      // Saves after saves with no read between: the bytes do not pile up.
      if (w.written.size() > 8) settle(w);
    }
  }
  // The bytes written over a window since readers held views of it, put in before it is read.
  void settle(Window &w) {
    if (w.written.empty()) return;
    if (w.data.isShared()) {
      ByteVector fresh = takeBuffer();
      std::memcpy(fresh.data(), static_cast<const ByteVector &>(w.data).data(), w.length);
      giveBack(w.data);
      w.data = std::move(fresh);
    }
    char *out = w.data.data();
    for (const auto &bytes : w.written)
      std::memcpy(out + (bytes.first - w.start), bytes.second.data(), bytes.second.size());
    w.written.clear();
  }
  void forgetAll() {
    for (Window &w : windows) {
      giveBack(w.data);
      w.length = 0;
      w.written.clear();
    }
  }

  bool windowAt(long start) const {
    for (const Window &w : windows) {
      if (w.length && w.start == start) return true;
    }
    return false;
  }

  // The window holding the `n` bytes at p, or -1. Most reads are served here: kept small, apart
  // from the loading below.
  int windowHolding(long p, unsigned long n) {
    for (int i = 0; i < windowCount; ++i) {
      Window &w = windows[i];
      if (w.length && w.start <= p && p + static_cast<long>(n) <= w.end()) {
        w.used = ++clock;
        settle(w);
        return i;
      }
    }
    return -1;
  }

  // The window holding the byte at p, loading one when none does; -1 past the end.
  int windowFor(long p) {
    const int i = windowHolding(p, 1);
    return i >= 0 ? i : loadWindow(p);
  }

  // Loads the window for the byte at p, which no window holds; -1 past the end.
  int loadWindow(long p) {
    // The least recently used window goes, but the one at the head of the file last of all:
    // headers there are asked for again after a walk through the file.
    int slot = -1;
    int held = 0;
    for (int i = 0; i < windowCount; ++i) {
      if (windows[i].length) ++held;
      if (windows[i].length && windows[i].start == 0)
        continue;
      if (slot < 0 || windows[i].used < windows[slot].used)
        slot = i;
    }
    if (slot < 0)
      slot = 0;
    // A file of one window is read whole; the last stretch of a larger one is a smaller
    // window, so that the tags at the end and what lies just before them come in one read.
    const long total = knownSize();
    long start;
    size_t wanted = windowSize;
    if (total <= static_cast<long>(windowSize)) {
      start = 0;
    } else if (p < static_cast<long>(headWindowSize) && !windowAt(0)) {
      start = 0;
      wanted = headWindowSize;
    } else if (p >= total - static_cast<long>(tailWindowSize)) {
      start = total - static_cast<long>(tailWindowSize);
      wanted = tailWindowSize;
    } else {
      start = p - p % static_cast<long>(windowSize);
    }
    // Bytes another window holds are not read again: this one begins where such a window ends
    // (the head window, say) and ends where the next held one begins (the tail window).
    if (held > (windows[slot].length ? 1 : 0) && total > static_cast<long>(windowSize)) {
      long limit = total;
      for (bool moved = true; moved;) {
        moved = false;
        for (int i = 0; i < windowCount; ++i) {
          const Window &h = windows[i];
          if (i == slot || !h.length) continue;
          if (h.start > p) {
            limit = std::min(limit, h.start);
          } else if (h.start <= start && start < h.end() && h.end() <= p) {
            start = h.end();
            moved = true;
          }
        }
      }
      if (start + static_cast<long>(wanted) > limit) wanted = static_cast<size_t>(limit - start);
    }
    // Not past the end: asking for more would only cost another call to find nothing there.
    if (start < total)
      wanted = std::min<size_t>(wanted, static_cast<size_t>(total - start));
    Window &w = windows[slot];
    w.written.clear(); // the file holds them
    // A buffer nobody else holds is refilled in place; one still viewed is left to its readers.
    if (w.data.size() != windowSize || w.data.isShared()) {
      giveBack(w.data);
      w.data = takeBuffer();
    }
    size_t got = readAt(fd, w.data.data(), wanted, static_cast<off_t>(start));
    w.start = start;
    w.used = ++clock;
    // A window cut short (the tail, or the end of the file) keeps its whole buffer for reuse.
    w.length = static_cast<unsigned int>(got);
    if (p >= w.end()) {
      w.data = ByteVector();
      w.length = 0;
      return -1;
    }
    return slot;
  }
};

namespace {
File::SaveError errorFromErrno(int e) {
  switch (e) {
  case ENOSPC:
  case EFBIG:
  case EDQUOT:
    return File::SaveError::NoRoom;
  case EACCES:
  case EPERM:
  case EROFS:
    return File::SaveError::ReadOnly;
  default:
    return File::SaveError::IOError;
  }
}

// The bytes of part of an edit, in hand: pieces of memory in order.
struct Gather {
  std::vector<struct iovec> chunks;
  long size = 0;
  void add(const char *p, long n) {
    if (n <= 0) return;
    chunks.push_back({const_cast<char *>(p), static_cast<size_t>(n)});
    size += n;
  }
};

// Writes gathered bytes at offset with as few calls as the system allows.
bool writeGathered(int fd, Gather g, off_t offset) {
  size_t first = 0;
  while (first < g.chunks.size()) {
    const int count = static_cast<int>(std::min<size_t>(g.chunks.size() - first, IOV_MAX));
    ssize_t r = ::pwritev(fd, g.chunks.data() + first, count, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    offset += r;
    while (r > 0) {
      struct iovec &c = g.chunks[first];
      const size_t n = std::min(static_cast<size_t>(r), c.iov_len);
      c.iov_base = static_cast<char *>(c.iov_base) + n;
      c.iov_len -= n;
      r -= static_cast<ssize_t>(n);
      if (c.iov_len == 0) ++first;
    }
  }
  return true;
}

// Gives the new file the old one's owner, group, mode and extended attributes; false when the
// owner or the group cannot be kept (the file would change hands). `made` gets the new file's
// stat from before: its length and time, written already, stay as they are.
bool copyAttributes(int from, int to, const struct stat &st, struct stat &made) {
  if (::fstat(to, &made) != 0)
    return false;
  if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      ::fchown(to, st.st_uid, st.st_gid) != 0)
    return false;
  // After the owner: a change of owner may clear the set-id bits.
  if (::fchmod(to, st.st_mode & 07777) != 0)
    return false;
  const ssize_t listSize = ::flistxattr(from, nullptr, 0);
  if (listSize <= 0)
    return true;
  std::vector<char> names(static_cast<size_t>(listSize));
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  for (ssize_t i = 0; i < got;) {
    const char *attribute = names.data() + i;
    const ssize_t valueSize = ::fgetxattr(from, attribute, nullptr, 0);
    if (valueSize >= 0) {
      std::vector<char> value(static_cast<size_t>(valueSize) + 1);
      const ssize_t n = ::fgetxattr(from, attribute, value.data(), value.size());
      if (n >= 0)
        ::fsetxattr(to, attribute, value.data(), static_cast<size_t>(n), 0);
    }
    i += static_cast<ssize_t>(std::strlen(attribute)) + 1;
  }
  return true;
}

// The temporary name of saves of `path` (`n` bytes): hidden, beside it, and telling whose it
// is. Saves of one file take turns under its lock, so one name serves them all, and the one a
// killed save left behind is found by the next. Written at `out`, which holds n + 14 bytes.
const char temporarySuffix[] = ".zembra-save";
void writeTemporaryName(const char *path, size_t n, char *out) {
  const char *slash = static_cast<const char *>(::memrchr(path, '/', n));
  const size_t base = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  std::memcpy(out, path, base);
  out[base] = '.';
  std::memcpy(out + base + 1, path + base, n - base);
  std::memcpy(out + n + 1, temporarySuffix, sizeof temporarySuffix);
}
// `folder` gets the folder it lies in.
std::string temporaryName(const std::string &path, std::string *folder) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name(path.size() + sizeof temporarySuffix + 1, '\0');
  writeTemporaryName(path.data(), path.size(), &name[0]);
  name.resize(path.size() + sizeof temporarySuffix);
  return name;
}

// The path that a save replaces: the target of a symbolic link, the name itself otherwise.
std::string replacedPath(const std::string &name, bool link) {
  if (link) {
    char *resolved = ::realpath(name.c_str(), nullptr);
    if (resolved) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return name;
}

// After writes in place: a write within the clock's coarse tick leaves the time as it was, and
// the change would look like none to another writer that read the file before it. Only then is
// the time moved on (past the old one, so that times only grow). True when `st` holds the file
// as it is now (the time needed no change).
bool stampChange(int fd, const struct timespec &old, struct stat *st) {
  auto later = [](const struct timespec &a, const struct timespec &b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  if (::fstat(fd, st) == 0 && later(st->st_mtim, old)) return true;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  ::clock_gettime(CLOCK_REALTIME, &times[1]);
  if (!later(times[1], old)) {
    times[1] = old;
    if (++times[1].tv_nsec >= 1000000000L) {
      times[1].tv_nsec = 0;
      ++times[1].tv_sec;
    }
  }
  ::futimens(fd, times);
  return false;
}

// How many bytes two runs of `n` have in common from their start, and from their end. Most of a
// rewritten tag (its padding) is as it was: blocks are compared at once, ever larger while they
// match, and narrowed again where one does not.
const long compareBlock = 64;
const long largestCompareBlock = 4096;
long sameFromStart(const char *a, const char *b, long n) {
  long i = 0, block = compareBlock;
  while (i < n) {
    const long m = std::min(block, n - i);
    if (std::memcmp(a + i, b + i, static_cast<size_t>(m)) == 0) {
      i += m;
      block = std::min(2 * block, largestCompareBlock);
    } else if (m > compareBlock) {
      block = compareBlock;
    } else {
      break;
    }
  }
  while (i < n && a[i] == b[i])
    ++i;
  return i;
}
long sameFromEnd(const char *a, const char *b, long n) {
  long i = n, block = compareBlock;
  while (i > 0) {
    const long m = std::min(block, i);
    if (std::memcmp(a + i - m, b + i - m, static_cast<size_t>(m)) == 0) {
      i -= m;
      block = std::min(2 * block, largestCompareBlock);
    } else if (m > compareBlock) {
      block = compareBlock;
    } else {
      break;
    }
  }
  while (i > 0 && a[i - 1] == b[i - 1])
    --i;
  return n - i;
}

// The bytes of a vector, read without making it its own copy first.
const char *cbytes(const ByteVector &v) {
  return v.data();
}

// An edit of the in-place path, its bytes all in hand.
struct InPlaceEdit {
  long offset;
  long replaced;
  ByteVector data;
  Splice::Phase phase;
  ByteVector old; // a tail that grows: the bytes it overwrites, put back when the write fails
};

bool withinOnePage(long offset, size_t n) {
  return Splice::withinOnePage(offset, static_cast<long>(n));
}

// The old bytes of the file being saved: called, it reads `n` bytes at `offset` into `buffer`
// (how many); view() gives the `n` bytes at `offset` where memory holds them already, or null.
struct ReadOld {
  std::function<size_t(char *buffer, size_t n, off_t offset)> read;
  std::function<const char *(long offset, long n)> view;
  size_t operator()(char *buffer, size_t n, off_t offset) const { return read(buffer, n, offset); }
};

// Bytes of a splice not in hand yet, taken while the file still holds its old bytes.
bool takeBytes(const ReadOld &readOld, const Splice::Data::Piece &piece, ByteVector *bytes) {
  const unsigned int n = static_cast<unsigned int>(piece.length);
  ByteVector v(n, 0); // at most one small write's worth
  if (piece.kind == Splice::Data::Piece::FileStretch) {
    if (readOld(v.data(), n, static_cast<off_t>(piece.offset)) != n) return false;
  } else {
    char *out = v.data();
    long got = 0;
    const bool ok = (*piece.make)([&](const char *data, size_t count) {
      if (static_cast<long>(count) > piece.length - got) return false;
      if (count > 0) std::memcpy(out + got, data, count); // an empty piece may come without bytes
      got += static_cast<long>(count);
      return true;
    });
    if (!ok || got != piece.length) return false;
  }
  *bytes = v;
  return true;
}

// Whether the gathered bytes differ from the file's at `offset` only within one page (compared
// piece by piece, without joining them).
bool changesWithinOnePage(const ReadOld &readOld, const Gather &g, long offset) {
  const long block = 64 * 1024;
  std::vector<char> old(static_cast<size_t>(block));
  long first = -1, at = 0;
  for (const struct iovec &c : g.chunks) {
    const char *p = static_cast<const char *>(c.iov_base);
    const long n = static_cast<long>(c.iov_len);
    for (long done = 0; done < n;) {
      const long m = std::min(block, n - done);
      if (readOld(old.data(), static_cast<size_t>(m), static_cast<off_t>(offset + at + done)) !=
          static_cast<size_t>(m))
        return false;
      for (long i = 0; i < m; ++i) {
        if (p[done + i] == old[static_cast<size_t>(i)]) continue;
        const long here = at + done + i;
        if (first < 0) first = here;
        if (!withinOnePage(offset + first, static_cast<size_t>(here - first + 1))) return false;
      }
      done += m;
    }
    at += n;
  }
  return true;
}

// The edits of a save with their bytes in hand, for the in-place path: a stretch of the old
// file that lands where it is drops out (nothing is read or written for it), other stretches
// and made bytes are taken now, while the file holds its old bytes. False, for the path beside
// the file, when an edit that changes what is read holds more of those than one small write in
// place could take, or changes more than one page (its large values are then not copied).
bool takeInHand(const ReadOld &readOld, const std::vector<Splice::Edit> &edits, long oldLength,
                std::vector<InPlaceEdit> *out) {
  const long limit = 64 * 1024;
  for (const Splice::Edit &e : edits) {
    const bool sameSize = e.data.size() == e.replaced;
    // What planInPlace() refuses anyway is not taken in hand first.
    const bool atEnd = e.offset + e.replaced == oldLength;
    if (!sameSize &&
        !(atEnd && (e.replaced == 0 || e.data.isEmpty() || e.data.size() > e.replaced)))
      return false;
    if (e.replaced == 0 && !withinOnePage(e.offset, static_cast<size_t>(e.data.size())))
      return false;
    const bool read = e.phase == Splice::Phase::Live || e.phase == Splice::Phase::Commit;
    long at = e.offset, taken = 0;
    InPlaceEdit part{at, 0, ByteVector(), e.phase, ByteVector()};
    ByteVectorList bits;
    auto close = [&]() {
      long size = 0;
      for (const ByteVector &b : bits)
        size += static_cast<long>(b.size());
      if (read && sameSize && size > limit) {
        Gather g;
        for (const ByteVector &b : bits)
          g.add(b.data(), static_cast<long>(b.size()));
        if (!changesWithinOnePage(readOld, g, part.offset)) return false;
      }
      part.data = bits.toByteVector(ByteVector());
      if (!sameSize) part.replaced = e.replaced;
      if (part.replaced > 0 || !part.data.isEmpty()) out->push_back(part);
      bits.clear();
      return true;
    };
    for (const Splice::Data::Piece &p : e.data.pieces()) {
      if (sameSize && p.kind == Splice::Data::Piece::FileStretch && p.offset == at) {
        if (!close()) return false;
        at += p.length;
        part = InPlaceEdit{at, 0, ByteVector(), e.phase, ByteVector()};
        continue;
      }
      if (p.kind == Splice::Data::Piece::Bytes) {
        bits.append(p.bytes);
      } else {
        taken += p.length;
        // Staged and tidying edits may be long; what is read must be one small write.
        ByteVector bytes;
        if ((read && taken > limit) || !takeBytes(readOld, p, &bytes)) return false;
        bits.append(bytes);
      }
      at += p.length;
      if (sameSize) part.replaced += p.length;
    }
    if (!close()) return false;
  }
  return true;
}

// Narrows a same-size edit to the bytes that differ from those in the file, so that the write is
// no larger than the change. False when the old bytes could not be read.
bool trimUnchanged(const ReadOld &readOld, InPlaceEdit &e) {
  const long n = e.replaced;
  auto narrow = [&e](long first, long end) {
    if (first >= end) {
      e.offset += e.replaced;
      e.replaced = 0;
      e.data = ByteVector();
      return;
    }
    e.data = e.data.mid(static_cast<unsigned int>(first), static_cast<unsigned int>(end - first));
    e.offset += first;
    e.replaced = end - first;
  };
  // Old bytes held in memory are compared where they lie.
  if (const char *old = readOld.view(e.offset, n)) {
    const char *now = cbytes(e.data);
    const long first = sameFromStart(old, now, n);
    narrow(first, first >= n ? n : n - sameFromEnd(old + first, now + first, n - first));
    return true;
  }
  const long chunk = 64 * 1024;
  std::unique_ptr<char[]> old(new char[static_cast<size_t>(std::min(std::max(n, 1L), chunk))]);
  long first = 0;
  for (; first < n; first += chunk) {
    const long m = std::min(chunk, n - first);
    if (readOld(old.get(), static_cast<size_t>(m), static_cast<off_t>(e.offset + first)) !=
        static_cast<size_t>(m))
      return false;
    const long i = sameFromStart(old.get(), cbytes(e.data) + first, m);
    if (i < m) {
      first += i;
      break;
    }
  }
  if (first >= n) {
    narrow(n, n);
    return true;
  }
  long end = n; // one past the last byte that differs
  // A stretch of one chunk is in the buffer already.
  bool held = n <= chunk;
  while (end > first) {
    const long m = std::min(chunk, end - first);
    if (held) {
      std::memmove(old.get(), old.get() + (end - m), static_cast<size_t>(m));
      held = false;
    } else if (readOld(old.get(), static_cast<size_t>(m), static_cast<off_t>(e.offset + end - m)) !=
               static_cast<size_t>(m)) {
      return false;
    }
    const long i = m - sameFromEnd(old.get(), cbytes(e.data) + end - m, m);
    if (i > 0) {
      end -= m - i;
      break;
    }
    end -= m;
  }
  narrow(first, end);
  return true;
}

// The edits of a save that grows the file from an edit on that changes its size (end tags that
// grow, with an ID3v1 tag or a Lyrics3 block after them), with that edit and all after it as one
// edit of the tail, the old bytes between them carried: for the in-place path, which writes such
// a tail at once or not at all. A commit (a container's size) joins the tail too, with all between:
// what it makes read is then written with it. False (nothing joined) when there is no such tail,
// bytes are only appended, or the tail is more than a page.
bool tailAsOneEdit(const std::vector<Splice::Edit> &edits, long oldLength,
                   std::vector<Splice::Edit> *out) {
  long growth = 0;
  size_t k = edits.size(), commit = edits.size();
  for (size_t i = 0; i < edits.size(); ++i) {
    growth += edits[i].data.size() - edits[i].replaced;
    if (k == edits.size() && edits[i].data.size() != edits[i].replaced) k = i;
    if (commit == edits.size() && edits[i].phase == Splice::Phase::Commit) commit = i;
  }
  if (growth <= 0 || k == edits.size() || (edits[k].offset == oldLength && edits[k].replaced == 0))
    return false;
  // What follows the first edit that changes size moves, and so changes: when that is more than
  // a page, the tail cannot be one write, and is not taken in hand to find it out.
  const long shifted = oldLength + growth - (edits[k].offset + edits[k].data.size());
  if (!withinOnePage(0, static_cast<size_t>(std::max(0L, shifted)))) return false;
  // A container's size changes with the growth: from it on, all must be one page.
  if (commit < k && !withinOnePage(edits[commit].offset,
                                   static_cast<size_t>(oldLength + growth - edits[commit].offset)))
    return false;
  k = std::min(k, commit);
  if (k + 1 >= edits.size()) return false;
  out->assign(edits.begin(), edits.begin() + static_cast<long>(k));
  Splice::Edit tail{edits[k].offset, oldLength - edits[k].offset, Splice::Data(),
                    Splice::Phase::Live};
  long at = edits[k].offset;
  for (size_t i = k; i < edits.size(); ++i) {
    if (edits[i].phase != Splice::Phase::Live && edits[i].phase != Splice::Phase::Commit)
      return false;
    if (edits[i].offset > at) tail.data.appendFile(at, edits[i].offset - at);
    tail.data.append(edits[i].data);
    at = edits[i].offset + edits[i].replaced;
  }
  if (at < oldLength) tail.data.appendFile(at, oldLength - at);
  out->push_back(tail);
  return true;
}

// Narrows a tail that grows to the bytes from its first change on (read while they match), and
// keeps the old bytes it then overwrites. False when the old bytes could not be read.
bool trimUnchangedStart(const ReadOld &readOld, InPlaceEdit &e) {
  const long chunk = 4096;
  char old[chunk];
  long first = 0;
  while (first < e.replaced) {
    const long m = std::min(chunk, e.replaced - first);
    if (readOld(old, static_cast<size_t>(m), static_cast<off_t>(e.offset + first)) !=
        static_cast<size_t>(m))
      return false;
    const long i = sameFromStart(old, cbytes(e.data) + first, m);
    first += i;
    if (i < m) {
      // What is left of the old tail lies in this chunk when the change is one small write.
      if (m - i == e.replaced - first)
        e.old = ByteVector(old + i, static_cast<unsigned int>(m - i));
      break;
    }
  }
  e.data = e.data.mid(static_cast<unsigned int>(first));
  e.offset += first;
  e.replaced -= first;
  return true;
}

// Whether the edits can be written over the file where they lie with every moment of the save
// leaving a file that reads as the old one or the new one: stretches that keep their size
// (narrowed to their change; live ones and the commit within one page), bytes
// added at the end within one page (a kill in a longer append would leave stray bytes after the
// audio), the end cut off, and a tail that grows (end tags) whose bytes from its first change to
// the new end lie within one page: one write, which a kill cannot tear, extends the file and
// changes the tags at once. A tail that shrinks is not: a kill between writing it and cutting
// the file would leave neither the old tags nor the new ones at the end.
bool planInPlace(const ReadOld &readOld, std::vector<InPlaceEdit> &edits, long oldLength) {
  // A tail that grows is read as soon as it is written: a commit written after it (a container's
  // size) would come too late. Only as one edit with it (tailAsOneEdit) may they go in place.
  const bool growsTail = std::any_of(edits.begin(), edits.end(), [&](const InPlaceEdit &e) {
    return e.replaced > 0 && e.offset + e.replaced == oldLength &&
           static_cast<long>(e.data.size()) > e.replaced;
  });
  const bool commits = std::any_of(edits.begin(), edits.end(), [](const InPlaceEdit &e) {
    return e.phase == Splice::Phase::Commit && (e.replaced > 0 || !e.data.isEmpty());
  });
  if (growsTail && commits) return false;
  for (InPlaceEdit &e : edits) {
    const bool sameSize = static_cast<long>(e.data.size()) == e.replaced;
    const bool atEnd = e.offset + e.replaced == oldLength;
    const bool grows = atEnd && e.replaced > 0 && static_cast<long>(e.data.size()) > e.replaced;
    if (!sameSize && !(atEnd && (e.replaced == 0 || e.data.isEmpty())) && !grows) return false;
    if (grows && (!trimUnchangedStart(readOld, e) ||
                  (e.replaced > 0 && static_cast<long>(e.old.size()) != e.replaced)))
      return false;
    if (e.replaced == 0 || grows) {
      if (!withinOnePage(e.offset, e.data.size())) return false;
      continue;
    }
    if (sameSize && !trimUnchanged(readOld, e)) return false;
    const bool read = e.phase == Splice::Phase::Live || e.phase == Splice::Phase::Commit;
    if (sameSize && read && !withinOnePage(e.offset, e.data.size()))
      return false;
  }
  return true;
}

// Writes edits accepted by planInPlace(), phase by phase: the bytes past the old end first, with
// a tail that grows (when they cannot be written, what was written of them is put back and the
// file cut to its old length, so that nothing has changed; `extended` tells that they failed), the
// staged edits, a flush before a commit so that a power cut cannot leave the commit on disk without
// what it makes live, the end cut off, the live edits from the last one in the file to the
// first, the commit, the tidying. False with errno set when a step failed.
bool writeInPlace(int fd, const std::vector<InPlaceEdit> &edits, long oldLength, long newLength,
                  bool *extended) {
  // A file size limit would cut a write that extends the file short (over the old tail's bytes,
  // or leaving stray bytes after it), and then stop the program (SIGXFSZ): what grows must fit.
  struct rlimit limit;
  if (newLength > oldLength && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(newLength) > limit.rlim_cur) {
    errno = EFBIG;
    *extended = true;
    return false;
  }
  for (const InPlaceEdit &e : edits) {
    if (e.offset + e.replaced == oldLength && static_cast<long>(e.data.size()) > e.replaced &&
        !writeAt(fd, e.data.data(), e.data.size(), static_cast<off_t>(e.offset))) {
      const int error = errno;
      if (!e.old.isEmpty() &&
          !writeAt(fd, e.old.data(), e.old.size(), static_cast<off_t>(e.offset))) {
      }
      if (::ftruncate(fd, static_cast<off_t>(oldLength)) != 0) {
      }
      errno = error;
      *extended = true;
      return false;
    }
  }
  auto writePhase = [&](Splice::Phase phase, bool backwards, bool *wrote) {
    for (size_t k = 0; k < edits.size(); ++k) {
      const InPlaceEdit &e = edits[backwards ? edits.size() - 1 - k : k];
      if (e.phase != phase || e.data.isEmpty() || static_cast<long>(e.data.size()) != e.replaced)
        continue;
      if (!writeAt(fd, e.data.data(), e.data.size(), static_cast<off_t>(e.offset)))
        return false;
      if (wrote)
        *wrote = true;
    }
    return true;
  };
  bool staged = false;
  if (!writePhase(Splice::Phase::Staged, false, &staged))
    return false;
  const bool commits = std::any_of(edits.begin(), edits.end(), [](const InPlaceEdit &e) {
    return e.phase == Splice::Phase::Commit && !e.data.isEmpty();
  });
  if (staged && commits && ::fdatasync(fd) != 0)
    return false;
  if (newLength < oldLength && ::ftruncate(fd, static_cast<off_t>(newLength)) != 0)
    return false;
  return writePhase(Splice::Phase::Live, true, nullptr) &&
         writePhase(Splice::Phase::Commit, false, nullptr) &&
         writePhase(Splice::Phase::Tidy, false, nullptr);
}
} // namespace

namespace {
// The open file a FileHandOff on this thread offers to the next File made under its name.
thread_local File *offered = nullptr;
} // namespace

File::File(const char *file) : d(nullptr) {
  if (offered && file && offered->d->name == file) {
    // Taken over as it is: the descriptor, its stamp and what has been read of it.
    File *from = offered;
    offered = nullptr;
    d = from->d;
    from->d = FilePrivate::create(file);
    d->valid = true;
    d->position = 0;
    d->saveError = SaveError::None;
    return;
  }
  d = FilePrivate::create(file);
  // Most files are only read, and a file opened for reading costs the system less than one
  // opened for writing: it is opened for writing when first written. Without blocking, so that
  // a FIFO given by name cannot hang the open. A directory is no file to read.
  d->fd = ::open(d->name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (d->fd >= 0) {
    struct stat st;
    if (::fstat(d->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(d->fd);
      d->fd = -1;
    } else {
      d->stampFrom(st);
    }
  }
  if (d->fd < 0)
    ZEMBRA_DEBUG("Could not open file " + String(d->name.c_str(), String::Latin1));
}

FileHandOff::FileHandOff(File *from) : from_(nullptr) {
  // A file with a list of stretches has handed that list its address: it keeps its descriptor.
  if (!from || from->d->fd < 0 || from->d->deferred || from->d->writeDepth > 0) return;
  from_ = from;
  wasValid_ = from->d->valid;
  position_ = from->d->position;
  offered = from;
}

FileHandOff::~FileHandOff() {
  if (from_ && offered == from_) offered = nullptr;
}

void FileHandOff::giveBack(File *taker) {
  if (!from_ || offered == from_ || !taker || from_->d->fd >= 0) return;
  File::FilePrivate *const taken = taker->d;
  if (taken->fd < 0 || taken->deferred || taken->writeDepth > 0 || taken->name != from_->d->name)
    return;
  std::swap(from_->d, taker->d);
  from_->d->valid = wasValid_;
  from_->d->position = position_;
}

File::~File() {
  // Values detached from this file's tags outlive it: they get their bytes now.
  if (d->deferred) DeferredBytes::readWaiting(*d->deferred, true);
  if (d->fd >= 0)
    ::close(d->fd);
  if (d->lockHolder >= 0)
    ::close(d->lockHolder);
  delete d;
}

String File::formatName() const {
  return String();
}

StringList File::tagKinds() {
  return StringList();
}

const char *File::name() const { return d->name.c_str(); }

ByteVector File::readBlock(unsigned long length) {
  if (d->fd < 0) {
    ZEMBRA_DEBUG("File::readBlock() -- Invalid File");
    return ByteVector::null;
  }
  // Never allocate more than the file can give: lengths often come from the file itself.
  const long total = d->knownSize();
  if (length == 0 || d->position >= total)
    return ByteVector();
  const unsigned long n = std::min(length, static_cast<unsigned long>(total - d->position));
  if (n <= windowSize) {
    int i = d->windowHolding(d->position, n);
    if (i < 0 && d->windowHolding(d->position, 1) < 0) i = d->loadWindow(d->position);
    if (i >= 0 && d->position + static_cast<long>(n) <= d->windows[i].end()) {
      const FilePrivate::Window &w = d->windows[i];
      const unsigned int offset = static_cast<unsigned int>(d->position - w.start);
      d->position += static_cast<long>(n);
      return w.data.mid(offset, static_cast<unsigned int>(n));
    }
  }
  ByteVector v(static_cast<unsigned int>(n), ByteVector::Uninitialized());
  char *out = v.data();
  size_t got = 0;
  if (n > windowSize) {
    got = readAt(d->fd, out, n, static_cast<off_t>(d->position));
  } else {
    // Across the edge of a window: piece the bytes together.
    while (got < n) {
      const long p = d->position + static_cast<long>(got);
      const int i = d->windowFor(p);
      if (i < 0)
        break;
      const FilePrivate::Window &w = d->windows[i];
      const size_t offset = static_cast<size_t>(p - w.start);
      const size_t piece = std::min(n - got, static_cast<size_t>(w.length) - offset);
      std::memcpy(out + got, w.data.begin() + offset, piece);
      got += piece;
    }
  }
  if (got < n)
    v.resize(static_cast<unsigned int>(got));
  d->position += static_cast<long>(got);
  return v;
}

// The name of the asking operation, for its diagnostics: the release flavour holds no text.
#ifdef ZEMBRA_DEBUG_OUTPUT
#define ZEMBRA_OPERATION(name) name
#else
#define ZEMBRA_OPERATION(name) nullptr
#endif

// What every write, insert and removal begins with: the stretches still waiting are read, and
// a file that cannot be written is refused, in the name of the operation that asked.
bool File::mayWrite(const char *operation) {
  loadDeferred();
  if (d->fd < 0)
    return false;
  if (!d->canWrite()) {
    ZEMBRA_DEBUG(String(operation) + " -- attempted to write to a file that is not writable");
    (void)operation;
    return false;
  }
  return true;
}

bool File::writeBlock(const ByteVector &data) {
  if (!mayWrite(ZEMBRA_OPERATION("File::writeBlock()"))) return false;
  FilePrivate::Writing writing(d);
  if (!writing.ok) {
    ZEMBRA_DEBUG("File::writeBlock() -- the file was changed by another writer since it was read");
    return false;
  }
  if (data.isEmpty())
    return true;
  const long end = d->position + static_cast<long>(data.size());
  const long before = d->knownSize();
  d->forget(d->position, end);
  const bool ok = writeAt(d->fd, data.data(), data.size(), static_cast<off_t>(d->position));
  if (ok) {
    d->position = end;
    if (d->size >= 0)
      d->size = std::max(d->size, end);
  } else {
    d->size = -1; // some of the bytes may have been written: measure again
    // A write that was to grow the file (an appended tag) leaves no part of itself behind.
    if (end > before)
      truncate(before);
  }
  return ok;
}

long File::find(const ByteVector &pattern, long fromOffset, const ByteVector &before) {
  if (d->fd < 0 || pattern.isEmpty() || pattern.size() > bufferSize())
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
  seek(original);
  return result;
}

long File::rfind(const ByteVector &pattern, long fromOffset, const ByteVector &before) {
  if (d->fd < 0 || pattern.isEmpty() || pattern.size() > bufferSize())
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
  seek(original);
  return result;
}

// Copies `count` bytes from `from` to `to` through one large buffer. Runs from the end
// backwards when moving up, so that no byte is overwritten before it has been read.
bool File::moveBytes(long from, long to, long count) {
  if (count <= 0 || from == to)
    return true;
  d->forgetAll();
  // Filled by each read before it is written out: no pass to zero it first.
  const long bufferLength = std::min(count, moveBufferSize);
  std::unique_ptr<char[]> owned(new char[static_cast<size_t>(bufferLength)]);
  char *const buffer = owned.get();
  long done = 0;
  while (done < count) {
    long n = std::min(count - done, bufferLength);
    long src = to > from ? from + count - done - n : from + done;
    long dst = to > from ? to + count - done - n : to + done;
    if (readAt(d->fd, buffer, static_cast<size_t>(n), static_cast<off_t>(src)) !=
        static_cast<size_t>(n))
      return false;
    if (!writeAt(d->fd, buffer, static_cast<size_t>(n), static_cast<off_t>(dst)))
      return false;
    done += n;
  }
  return true;
}

bool File::insert(const ByteVector &data, unsigned long start, unsigned long replace) {
  if (!mayWrite(ZEMBRA_OPERATION("File::insert()"))) return false;
  FilePrivate::Writing writing(d);
  if (!writing.ok) {
    ZEMBRA_DEBUG("File::insert() -- the file was changed by another writer since it was read");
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
    return writeBlock(data);
  }
  if (size < r) {
    seek(s);
    if (!writeBlock(data))
      return false;
    return removeBlock(static_cast<unsigned long>(s + size), static_cast<unsigned long>(r - size));
  }

  // Grow: first make room at the end, so that running out of space changes nothing.
  const long delta = size - r;
  d->forgetAll();
  {
    std::vector<char> zeros(static_cast<size_t>(std::min(delta, moveBufferSize)), 0);
    long written = 0;
    bool ok = true;
    while (ok && written < delta) {
      long n = std::min(delta - written, static_cast<long>(zeros.size()));
      ok = writeAt(d->fd, zeros.data(), static_cast<size_t>(n),
                   static_cast<off_t>(oldLength + written));
      written += n;
    }
    d->size = -1;
    if (!ok) {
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
  return writeBlock(data);
}

bool File::removeBlock(unsigned long start, unsigned long length) {
  if (!mayWrite(ZEMBRA_OPERATION("File::removeBlock()"))) return false;
  FilePrivate::Writing writing(d);
  if (!writing.ok) {
    ZEMBRA_DEBUG("File::removeBlock() -- the file was changed by another writer since it was read");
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

bool File::readOnly() const { return !d->canWrite(); }
bool File::isOpen() const { return d->fd >= 0; }
bool File::isValid() const { return d->fd >= 0 && d->valid; }
void File::setValid(bool valid) { d->valid = valid; }

void File::seek(long offset, Position p) {
  if (d->fd < 0) {
    ZEMBRA_DEBUG("File::seek() -- trying to seek in a file that isn't opened.");
    return;
  }
  long base = p == Beginning ? 0 : p == Current ? d->position : d->knownSize();
  long target = base + offset;
  // A seek before the start stays inside the file.
  d->position = target < 0 ? 0 : target;
}

// There are no stream error flags to reset: reads past the end simply return less.
void File::clear() {}

long File::tell() const { return d->fd >= 0 ? d->position : 0; }

long File::length() {
  if (d->fd < 0)
    return 0;
  return d->knownSize();
}

bool File::truncate(long length) {
  loadDeferred();
  if (d->fd < 0 || !d->canWrite())
    return false;
  FilePrivate::Writing writing(d);
  if (!writing.ok) {
    ZEMBRA_DEBUG("File::truncate() -- the file was changed by another writer since it was read");
    return false;
  }
  d->forgetAll();
  const bool ok = ::ftruncate(d->fd, static_cast<off_t>(length)) == 0;
  d->size = ok ? length : -1;
  return ok;
}

std::shared_ptr<DeferredList> File::deferredWaiting() {
  if (d->fd < 0) return nullptr;
  if (!d->deferred) {
    // Without a stamp (the file could not be measured when opened) a change could not be told.
    // Made before any stretch exists, so no reader on another thread sees it change.
    if (!d->stamped) d->stamp();
    d->deferred = DeferredBytes::makeList(this);
  }
  return d->deferred;
}

void File::loadDeferred() {
  if (d->deferred) DeferredBytes::readWaiting(*d->deferred, false);
}

ByteVector File::readDirect(long offset, unsigned int length) {
  const long total = d->fd < 0 ? 0 : d->knownSize();
  if (offset < 0 || offset >= total || length == 0) return ByteVector();
  const size_t n = std::min<size_t>(length, static_cast<size_t>(total - offset));
  ByteVector v(static_cast<unsigned int>(n), ByteVector::Uninitialized());
  const size_t got = readAt(d->fd, v.data(), n, static_cast<off_t>(offset));
  if (got < n) v.resize(static_cast<unsigned int>(got));
  return v;
}

unsigned int File::readDirect(long offset, char *buffer, unsigned int length) {
  const long total = d->fd < 0 ? 0 : d->knownSize();
  if (offset < 0 || offset >= total || length == 0 || !buffer) return 0;
  const size_t n = std::min<size_t>(length, static_cast<size_t>(total - offset));
  return static_cast<unsigned int>(readAt(d->fd, buffer, n, static_cast<off_t>(offset)));
}

ByteVector File::readUnchanged(long offset, unsigned int length) {
  // Called under the stretches' lock, maybe on another thread than the owner's: it reads only
  // what the owner changes after reading every stretch (descriptor and stamp), never the
  // position, the windows or the remembered length.
  struct stat st;
  if (d->fd < 0 || offset < 0 || ::fstat(d->fd, &st) != 0) return ByteVector();
  if (d->changedSince(st)) {
    ZEMBRA_DEBUG("File::readUnchanged() -- the file was changed by another writer since it was read");
    return ByteVector();
  }
  const long total = static_cast<long>(st.st_size);
  if (offset >= total)
    return ByteVector();
  const size_t n = std::min<size_t>(length, static_cast<size_t>(total - offset));
  ByteVector v(static_cast<unsigned int>(n), ByteVector::Uninitialized());
  const size_t got = readAt(d->fd, v.data(), n, static_cast<off_t>(offset));
  if (got < n)
    v.resize(static_cast<unsigned int>(got));
  return v;
}

bool File::save(const WriteOptions &) { return save(); }

PictureList File::pictures() const {
  return PictureList();
}

bool File::setPictures(const PictureList &) {
  return false;
}

bool File::addPicture(const Picture &picture) {
  PictureList all = pictures();
  all.append(picture);
  return setPictures(all);
}

bool File::removePictures(int type) {
  PictureList kept;
  if (type >= 0) {
    const PictureList all = pictures();
    for (const Picture &p : all) {
      if (p.type() != type) kept.append(p);
    }
  }
  return setPictures(kept);
}

File::SaveError File::saveError() const { return d->saveError; }

const char *File::saveErrorText(SaveError error) {
  switch (error) {
  case SaveError::None:
    return "no error";
  case SaveError::ReadOnly:
    return "the file is read-only";
  case SaveError::ChangedByAnotherWriter:
    return "changed by another writer";
  case SaveError::NoRoom:
    return "no room (disk full or file size limit)";
  case SaveError::IOError:
    return "I/O error";
  case SaveError::TooLarge:
    return "a tag is too large for the format";
  case SaveError::InvalidFile:
    return "invalid file";
  case SaveError::NotSafe:
    return "the audio must move and the file cannot be replaced safely (other hard links, a "
           "folder that is not writable, or an owner that could not be kept)";
  }
  return "unknown error";
}

bool File::failSave(SaveError error) {
  // A file that cannot be written because its name now leads to another file (a save through
  // another object replaced it) was changed by another writer.
  struct stat named;
  if (error == SaveError::ReadOnly && d->fd >= 0 && ::stat(d->name.c_str(), &named) == 0 &&
      (named.st_dev != d->device || named.st_ino != d->inode) && access(d->name.c_str(), W_OK) == 0)
    error = SaveError::ChangedByAnotherWriter;
  d->saveError = error;
  return false;
}

void File::beginSave() { d->saveError = SaveError::None; }

// Writes the file a save makes beside the old one to `out`: the old file's stretches between
// the edits and the edits' bytes, gathered into as few writes as one buffer of the old bytes
// allows. Stretches that the windows hold (the file as it still is) come from them; made bytes
// are written as they come. False with errno set (0: a piece could not be made).
bool File::FilePrivate::writeNewFile(int out, const std::vector<Splice::Edit> &edits,
                                     long oldLength, Ends *ends) {
  errno = 0;
  const long bufferLength = std::max(1L, std::min(oldLength, moveBufferSize));
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bufferLength)]);
  long used = 0; // of the buffer, by the batch
  Gather batch;
  long at = 0;              // where the batch goes
  char *readInto = nullptr; // the old bytes last read into the buffer, from readFrom on
  long readFrom = 0, readLength = 0;
  auto flush = [&]() {
    const bool ok = batch.size == 0 || writeGathered(out, batch, static_cast<off_t>(at));
    at += batch.size;
    batch = Gather();
    used = 0;
    readInto = nullptr;
    return ok;
  };
  auto add = [&](const char *bytes, long n) {
    ends->take(at + batch.size, bytes, n);
    batch.add(bytes, n);
  };
  // A stretch not held is read with a little of what follows it: the stretches of a file in
  // pages (Ogg) lie a few header bytes apart.
  auto copy = [&](long offset, long n) {
    while (n > 0) {
      long m = 0;
      if (const char *bytes = held(offset, &m)) {
        m = std::min(m, n);
        add(bytes, m);
      } else if (readInto && readFrom <= offset && offset < readFrom + readLength) {
        m = std::min(n, readFrom + readLength - offset);
        add(readInto + (offset - readFrom), m);
      } else {
        if (used == bufferLength && !flush()) return false;
        m = std::min(n, bufferLength - used);
        const long ahead =
            std::min(std::min(bufferLength - used, m + readAhead), oldLength - offset);
        const size_t got =
            readAt(fd, buffer.get() + used, static_cast<size_t>(ahead), static_cast<off_t>(offset));
        if (got < static_cast<size_t>(m)) {
          errno = EIO;
          return false;
        }
        readInto = buffer.get() + used;
        readFrom = offset;
        readLength = static_cast<long>(got);
        used += readLength;
        add(readInto, m);
      }
      offset += m;
      n -= m;
    }
    return true;
  };
  long from = 0;
  for (const Splice::Edit &e : edits) {
    if (!copy(from, e.offset - from)) return false;
    for (const Splice::Data::Piece &p : e.data.pieces()) {
      if (p.kind == Splice::Data::Piece::Bytes) {
        add(p.bytes.data(), p.length);
      } else if (p.kind == Splice::Data::Piece::FileStretch) {
        if (!copy(p.offset, p.length)) return false;
      } else {
        if (!flush()) return false;
        long got = 0;
        const bool ok = (*p.make)([&](const char *bytes, size_t count) {
          if (static_cast<long>(count) > p.length - got) return false;
          if (!writeAt(out, bytes, count, static_cast<off_t>(at + got))) return false;
          ends->take(at + got, bytes, static_cast<long>(count));
          got += static_cast<long>(count);
          return true;
        });
        if (!ok || got != p.length) return false;
        at += p.length;
      }
    }
    from = e.offset + e.replaced;
  }
  return copy(from, oldLength - from) && flush();
}

void File::FilePrivate::finishDeferredMove(bool saved) {
  if (!deferred) return;
  std::lock_guard<std::mutex> guard(DeferredBytes::lockOf(*deferred));
  DeferredBytes::finishMove(*deferred, saved);
}

bool File::applySplice(const Splice &splice) {
  if (d->fd < 0)
    return failSave(SaveError::InvalidFile);
  if (!d->canWrite()) {
    ZEMBRA_DEBUG("File::applySplice() -- The file is not writable.");
    return failSave(SaveError::ReadOnly);
  }
  // One save at a time: a second writer waits here, then finds the file changed.
  // (A file system without locks still gets its saves, unguarded against a second writer.)
  // The descriptor the file was read through, when still held, takes the lock: closing it lets
  // the lock go.
  const int locked = d->lockHolder >= 0 ? d->lockHolder : d->fd;
  while (::flock(locked, LOCK_EX) != 0) {
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP)
      break;
    if (errno != EINTR)
      return failSave(SaveError::IOError);
  }
  // Released when the save ends; a save beside the file releases it by closing the old file.
  struct Unlock {
    FilePrivate *d;
    int fd;
    ~Unlock() {
      if (fd < 0) return;
      if (fd != d->lockHolder) {
        ::flock(fd, LOCK_UN);
        return;
      }
      ::close(fd);
      d->lockHolder = -1;
    }
  } unlock{d, locked};

  // Under the lock, the file must still be the one read, under its name. The name's stat tells
  // both: the stamp holds the descriptor's device and inode, and while the descriptor holds the
  // file no other file can have them, so a name that leads to them leads to this file.
  struct stat st;
  bool sameName = ::lstat(d->name.c_str(), &st) == 0;
  const bool link = sameName && S_ISLNK(st.st_mode);
  if (link) sameName = ::stat(d->name.c_str(), &st) == 0;
  sameName = sameName && st.st_dev == d->device && st.st_ino == d->inode;
  if (!d->stamped || !sameName || d->changedSince(st)) {
    ZEMBRA_DEBUG("File::applySplice() -- The file was changed by another writer since it was read.");
    return failSave(SaveError::ChangedByAnotherWriter);
  }
  const long oldLength = static_cast<long>(st.st_size);
  if (!splice.isValidFor(oldLength)) {
    ZEMBRA_DEBUG("File::applySplice() -- The edits do not fit the file.");
    return failSave(SaveError::InvalidFile);
  }
  if (splice.isEmpty())
    return true;
  const long newLength = oldLength + splice.growth();
  // The windows read since the stamp hold the file's bytes as they still are: the old bytes the
  // in-place plan compares with come from them where they can.

  // Edits that touch are one edit: two tags appended at the end are one stretch of new bytes.
  // Copied only when some do.
  const std::vector<Splice::Edit> &given = splice.edits();
  auto touch = [](const Splice::Edit &a, const Splice::Edit &b) {
    return a.offset + a.replaced == b.offset && a.phase == b.phase;
  };
  std::vector<Splice::Edit> joinedEdits;
  bool anyTouch = false;
  for (size_t i = 1; i < given.size() && !anyTouch; ++i)
    anyTouch = touch(given[i - 1], given[i]);
  if (anyTouch) {
    for (const Splice::Edit &e : given) {
      if (!joinedEdits.empty() && touch(joinedEdits.back(), e)) {
        joinedEdits.back().replaced += e.replaced;
        joinedEdits.back().data.append(e.data);
      } else {
        joinedEdits.push_back(e);
      }
    }
  }
  const std::vector<Splice::Edit> &edits = anyTouch ? joinedEdits : given;

  // Values still waiting in the file that the save overwrites are read now; the others go
  // where the save puts them, once it has.
  if (d->deferred)
    DeferredBytes::planMove(*d->deferred, [&splice](long o, long n, DeferredBytes::Pieces *to) {
      std::vector<std::pair<long, long>> pieces;
      if (!splice.follow(o, n, &pieces)) return false;
      to->clear();
      for (const auto &p : pieces)
        to->emplace_back(p.first, static_cast<unsigned int>(p.second));
      return true;
    });
  std::vector<InPlaceEdit> inHand;
  const ReadOld readOld{[this](char *buffer, size_t n, off_t offset) {
                          return d->readOld(buffer, n, offset);
                        },
                        [this](long offset, long n) -> const char * {
                          long held = 0;
                          const char *bytes = d->held(offset, &held);
                          return bytes && held >= n ? bytes : nullptr;
                        }};
  std::vector<Splice::Edit> tail;
  const bool joined = tailAsOneEdit(edits, oldLength, &tail);
  const bool inPlace = takeInHand(readOld, joined ? tail : edits, oldLength, &inHand) &&
                       planInPlace(readOld, inHand, oldLength);
  if (inPlace) {
    // Copies of waiting values on other threads read only once the file is as saved.
    std::unique_lock<std::mutex> guard;
    if (d->deferred) guard = std::unique_lock<std::mutex>(DeferredBytes::lockOf(*d->deferred));
    bool extended = false;
    if (!writeInPlace(d->fd, inHand, oldLength, newLength, &extended)) {
      const int e = errno;
      d->size = -1;
      d->forgetAll();
      if (d->deferred) DeferredBytes::finishMove(*d->deferred, false);
      if (extended)
        ZEMBRA_DEBUG("File::applySplice() -- Could not extend the file.");
      return failSave(errorFromErrno(e));
    }
    // Not flushed after the last write: each is within one page, which a killed program cannot
    // tear, and waiting for the disk would cost every retag more than the whole save.
    const bool wrote = newLength != oldLength ||
                       std::any_of(inHand.begin(), inHand.end(),
                                   [](const InPlaceEdit &e) { return !e.data.isEmpty(); });
    struct stat now;
    const bool known = wrote && stampChange(d->fd, d->stampTime, &now);
    // A save beside the file that was killed may have left its new file; the rename of the next
    // one would replace it anyway, but until then it takes room.
    {
      const std::string target = link ? replacedPath(d->name, true) : std::string();
      const char *path = link ? target.c_str() : d->name.c_str();
      const size_t n = std::strlen(path);
      char small[256];
      std::unique_ptr<char[]> large(n + sizeof temporarySuffix + 1 > sizeof small
                                        ? new char[n + sizeof temporarySuffix + 1]
                                        : nullptr);
      char *name = large ? large.get() : small;
      writeTemporaryName(path, n, name);
      ::unlink(name);
    }
    d->size = newLength;
    for (const InPlaceEdit &e : inHand) {
      if (!e.data.isEmpty()) d->patch(e.offset, e.data.data(), static_cast<long>(e.data.size()));
    }
    d->forget(newLength, LONG_MAX);
    if (known)
      d->stampFrom(now);
    else if (wrote)
      d->stamp();
    if (d->deferred) DeferredBytes::finishMove(*d->deferred, true);
    return true;
  }

  // The audio moves: the new file is written beside the old one and takes its place at once.
  if (st.st_nlink > 1) {
    ZEMBRA_DEBUG("File::applySplice() -- The file has other hard links; it is not replaced.");
    d->finishDeferredMove(false);
    return failSave(SaveError::NotSafe);
  }
  const std::string target = replacedPath(d->name, link);
  std::string folder;
  const std::string temporary = temporaryName(target, &folder);
  int out = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0 && errno == EEXIST) {
    // Left by a killed save: saves of this file take turns, so it is no other's.
    ::unlink(temporary.c_str());
    out = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (out < 0) {
    const int e = errno;
    ZEMBRA_DEBUG("File::applySplice() -- Could not make a file beside the one saved.");
    d->finishDeferredMove(false);
    return failSave(e == EACCES || e == EPERM || e == EROFS ? SaveError::NotSafe
                                                            : errorFromErrno(e));
  }
  auto abandon = [&](SaveError error) {
    ::close(out);
    ::unlink(temporary.c_str());
    d->finishDeferredMove(false);
    return failSave(error);
  };

  FilePrivate::Ends ends(newLength);
  if (!d->writeNewFile(out, edits, oldLength, &ends))
    return abandon(errno ? errorFromErrno(errno) : SaveError::IOError);
  struct stat made;
  if (!copyAttributes(d->fd, out, st, made)) {
    ZEMBRA_DEBUG("File::applySplice() -- The new file could not be given the old one's owner and "
                 "mode; the file is not replaced.");
    return abandon(SaveError::NotSafe);
  }
  if (::fsync(out) != 0)
    return abandon(errorFromErrno(errno));
  // Not locked for writers that open the new file once it has its name: nothing below reads or
  // writes it, and this object's stamp of it was taken before.
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return abandon(errorFromErrno(errno));
  // The rename lasts only once the folder is on disk too.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // This object goes on with the new file; closing the old one lets waiting writers in. Copies
  // of waiting values on other threads read through the descriptor under their lock.
  {
    std::unique_lock<std::mutex> guard;
    if (d->deferred) guard = std::unique_lock<std::mutex>(DeferredBytes::lockOf(*d->deferred));
    ::close(d->fd);
    unlock.fd = -1;
    if (d->lockHolder >= 0) ::close(d->lockHolder);
    d->lockHolder = -1;
    d->fd = out;
    d->size = newLength;
    d->position = 0;
    d->takeEnds(ends);
    d->stampFrom(made);
    if (d->deferred) DeferredBytes::finishMove(*d->deferred, true);
  }
  return true;
}

bool File::isReadable(const char *file) { return file && access(file, R_OK) == 0; }
bool File::isWritable(const char *name) { return name && access(name, W_OK) == 0; }
unsigned int File::bufferSize() { return 1024; }

} // namespace Zembra
