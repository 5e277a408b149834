/* Loaded with LD_PRELOAD into a saving process: counts the calls that change files and kills the
 * process (SIGKILL) after the one numbered ZEMBRA_KILL_AT. With ZEMBRA_KILL_TORN that call is let
 * through only in part, torn where the kernel can tear a write of a killed process: at a page
 * boundary inside it (a write within one page is all or nothing). ZEMBRA_KILL_REPORT names a file
 * that gets the number of calls counted when the process ends. Only regular files count. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long calls;
static long killAt;
static int torn;

__attribute__((constructor)) static void start(void) {
  const char *at = getenv("ZEMBRA_KILL_AT");
  killAt = at ? atol(at) : 0;
  torn = getenv("ZEMBRA_KILL_TORN") != NULL;
}

__attribute__((destructor)) static void report(void) {
  const char *path = getenv("ZEMBRA_KILL_REPORT");
  if (!path) return;
  char text[32];
  const int n = snprintf(text, sizeof text, "%ld\n", calls);
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (syscall(SYS_write, fd, text, (size_t)n) < 0) {
  }
  syscall(SYS_close, fd);
}

static int regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* Whether this call is the one to stop at. */
static int counted(int count) {
  if (!count) return 0;
  return ++calls == killAt;
}

static void die(void) {
  kill(getpid(), SIGKILL);
  for (;;)
    pause();
}

/* How much of a write of n bytes at offset a kill lets through: up to the first page boundary
 * at or after its middle, else the last one before it; none when it lies within one page. */
static size_t tornLength(off_t offset, size_t n) {
  const off_t page = 4096;
  if (offset < 0) return n / 2;
  const off_t middle = offset + (off_t)(n / 2);
  off_t cut = (middle + page - 1) / page * page;
  if (cut >= offset + (off_t)n) cut = middle / page * page;
  return cut > offset ? (size_t)(cut - offset) : 0;
}

/* The function the shim stands in for. */
static void *nextFunction(const char *name) {
  return dlsym(RTLD_NEXT, name);
}
#define NEXT(name) (*(__typeof__(&name) *)&(void *){nextFunction(#name)})

ssize_t write(int fd, const void *buffer, size_t n) {
  const int stop = counted(regular(fd));
  if (stop && torn) {
    const size_t part = tornLength(lseek(fd, 0, SEEK_CUR), n);
    if (part) NEXT(write)(fd, buffer, part);
    die();
  }
  const ssize_t r = NEXT(write)(fd, buffer, n);
  if (stop) die();
  return r;
}

static ssize_t positioned(ssize_t (*next)(int, const void *, size_t, off_t), int fd,
                          const void *buffer, size_t n, off_t offset) {
  const int stop = counted(regular(fd));
  if (stop && torn) {
    const size_t part = tornLength(offset, n);
    if (part) next(fd, buffer, part, offset);
    die();
  }
  const ssize_t r = next(fd, buffer, n, offset);
  if (stop) die();
  return r;
}

ssize_t pwrite(int fd, const void *buffer, size_t n, off_t offset) {
  return positioned(NEXT(pwrite), fd, buffer, n, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t n, off_t offset) {
  return positioned(NEXT(pwrite64), fd, buffer, n, offset);
}

ssize_t writev(int fd, const struct iovec *iov, int count) {
  const int stop = counted(regular(fd));
  if (stop && torn) die();
  const ssize_t r = NEXT(writev)(fd, iov, count);
  if (stop) die();
  return r;
}

ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset) {
  const int stop = counted(regular(fd));
  if (stop && torn) die();
  const ssize_t r = NEXT(pwritev)(fd, iov, count, offset);
  if (stop) die();
  return r;
}

/* The calls that cannot be torn: done whole, then the kill. */
#define WHOLE(type, name, params, args, count)                                                     \
  type name params {                                                                               \
    const int stop = counted(count);                                                               \
    const type r = NEXT(name) args;                                                                \
    if (stop) die();                                                                               \
    return r;                                                                                      \
  }

WHOLE(int, ftruncate, (int fd, off_t length), (fd, length), regular(fd))
WHOLE(int, ftruncate64, (int fd, off_t length), (fd, length), regular(fd))
WHOLE(int, fsync, (int fd), (fd), regular(fd))
WHOLE(int, fdatasync, (int fd), (fd), regular(fd))
WHOLE(int, fchmod, (int fd, mode_t mode), (fd, mode), regular(fd))
WHOLE(int, rename, (const char *from, const char *to), (from, to), 1)
WHOLE(int, renameat, (int a, const char *from, int b, const char *to), (a, from, b, to), 1)
WHOLE(int, unlink, (const char *path), (path), 1)
