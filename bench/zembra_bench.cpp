// The benchmark program behind scripts/bench. Each mode does one kind of work on the files named
// in a list (one path a line) and prints what it measured as "key value" lines:
//
//   read-cpp LIST RUNS [DUMP]  open every file through FileRef, read 7 fields and 4 properties
//   read-c LIST RUNS [DUMP]    the same through the C interface
//   floor LIST RUNS            open every file, read its first 16 KiB and last 4 KiB, close
//   write-cpp LIST             set a longer title and save, once per file (fresh copies expected)
//   write-c LIST               the same through the C interface
//   write-floor LIST           open every file, write 128 bytes in place at its start, close:
//                              the least an in-place save does (fresh copies expected)
//   copy-floor LIST            copy every file to a new file beside it, flush it (fsync) and
//                              rename it over the old one: the least a save that rewrites the
//                              file does
//   save-cpp LIST              open every file, then set a longer title, save and close it in
//                              saveOpened(), apart from the open: for counting a save's
//                              instructions (callgrind --toggle-collect='*saveOpened*');
//                              untimed (fresh copies expected)
//   syscalls FILE              set a longer title and save, with a marker system call (a failing
//                              access() of a path under /zembra-bench-mark/) before and after
//                              the open and the save, for strace to count what lies between
//   peak-title FILE            set a longer title and save, then report the peak memory
//   grow FILE SIZE             set a title of SIZE bytes, larger than the padding, and save;
//                              also the bytes the save wrote (wchar of /proc/self/io)
//   retag FILE SIZE            the same with a title that fits the padding: nothing should move
//   tag-floor FILE BYTES       write BYTES bytes at the start of the file as they are: the cost
//                              of writing a tag's bytes alone, and of that with a flush
//   peak FILE                  open and read one file, then report the peak resident memory
//   peak-picture FILE          the same, and read every ID3v2 picture of it as well
//   add-picture FILE IMAGE     add the image as a picture through File and save, then report
//                              the peak memory from before the image was read
//   extract-picture FILE OUT   write the first picture of the file to OUT, reporting the peak
//   pictures THREADS ROUNDS FILE...
//                              on each of THREADS threads, open its own FILE (the t-th) ROUNDS
//                              times and read every ID3v2 picture: how reading scales
//
// Times are wall-clock seconds for the whole pass. "ok" counts the files that gave a tag, so a
// pass over files the library cannot read is never taken for a fast one.
#include "attachedpictureframe.h"
#include "fileref.h"
#include "id3v2tag.h"
#include "mpegfile.h"
#include "zembra_c.h"
#include "zfile.h"
#include "zpicture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zembra;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> readList(const char *path) {
  std::vector<std::string> files;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) files.push_back(line);
  if (files.empty()) {
    std::fprintf(stderr, "zembra_bench: no files listed in %s\n", path);
    std::exit(2);
  }
  return files;
}

// What one file gave: the seven fields and the four properties, as one tab-separated line.
struct Record {
  std::string fields[5];
  unsigned int year = 0, track = 0;
  int length = 0, bitrate = 0, sampleRate = 0, channels = 0;
  bool hasTag = false;

  std::string line(const std::string &name) const {
    std::string s = name;
    for (const std::string &f : fields)
      s += "\t" + f;
    for (long v :
         {long(year), long(track), long(length), long(bitrate), long(sampleRate), long(channels)})
      s += "\t" + std::to_string(v);
    return s;
  }
};

// Folds the results into a number so that the work cannot be skipped and runs can be compared.
unsigned long long digestOf(const Record &r) {
  unsigned long long h = 1469598103934665603ULL;
  auto mix = [&h](const std::string &s) {
    for (unsigned char c : s)
      h = (h ^ c) * 1099511628211ULL;
    h = (h ^ 0xff) * 1099511628211ULL;
  };
  for (const std::string &f : r.fields)
    mix(f);
  // The numbers as they are: formatting them here would be the harness's work, timed as the
  // library's.
  for (long v : {long(r.year), long(r.track), long(r.length), long(r.bitrate), long(r.sampleRate),
                 long(r.channels)})
    h = (h ^ static_cast<unsigned long long>(v)) * 1099511628211ULL;
  return h;
}

Record readCpp(const std::string &name) {
  Record r;
  FileRef ref(name.c_str(), true, AudioProperties::Normal);
  if (ref.isNull()) return r;
  if (const Tag *tag = ref.tag()) {
    r.hasTag = true;
    r.fields[0] = tag->title().to8Bit(true);
    r.fields[1] = tag->artist().to8Bit(true);
    r.fields[2] = tag->album().to8Bit(true);
    r.fields[3] = tag->comment().to8Bit(true);
    r.fields[4] = tag->genre().to8Bit(true);
    r.year = tag->year();
    r.track = tag->track();
  }
  if (const AudioProperties *p = ref.audioProperties()) {
    r.length = p->length();
    r.bitrate = p->bitrate();
    r.sampleRate = p->sampleRate();
    r.channels = p->channels();
  }
  return r;
}

Record readC(const std::string &name) {
  Record r;
  ZembraFile file = zembra_file_new(name.c_str());
  if (!file) return r;
  if (ZembraTag tag = zembra_file_tag(file)) {
    r.hasTag = true;
    r.fields[0] = zembra_tag_title(tag);
    r.fields[1] = zembra_tag_artist(tag);
    r.fields[2] = zembra_tag_album(tag);
    r.fields[3] = zembra_tag_comment(tag);
    r.fields[4] = zembra_tag_genre(tag);
    r.year = zembra_tag_year(tag);
    r.track = zembra_tag_track(tag);
    zembra_tag_free_strings();
  }
  if (ZembraAudioProperties p = zembra_file_audioproperties(file)) {
    r.length = zembra_audioproperties_length(p);
    r.bitrate = zembra_audioproperties_bitrate(p);
    r.sampleRate = zembra_audioproperties_samplerate(p);
    r.channels = zembra_audioproperties_channels(p);
  }
  zembra_file_free(file);
  return r;
}

// The least any reader must do: open the file, read where tags live, close it.
bool readFloor(const std::string &name, std::vector<char> &buffer) {
  int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::read(fd, buffer.data(), 16384) > 0;
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end > 4096) ok = ::pread(fd, buffer.data(), 4096, end - 4096) > 0 && ok;
  ::close(fd);
  return ok;
}

int runRead(int argc, char **argv, Record (*reader)(const std::string &)) {
  if (argc < 4) return 2;
  const std::vector<std::string> files = readList(argv[2]);
  const int runs = std::max(1, std::atoi(argv[3]));
  for (int run = 0; run < runs; ++run) {
    unsigned long long digest = 0;
    size_t ok = 0;
    Clock::time_point start = Clock::now();
    for (const std::string &f : files) {
      Record r = reader(f);
      ok += r.hasTag;
      digest += digestOf(r);
    }
    double t = secondsSince(start);
    std::printf("seconds %.6f\nok %zu\nfiles %zu\ndigest %016llx\n", t, ok, files.size(), digest);
  }
  if (argc > 4) {
    std::ofstream dump(argv[4]);
    for (const std::string &f : files)
      dump << reader(f).line(f) << "\n";
  }
  return 0;
}

int runFloor(int argc, char **argv) {
  if (argc < 4) return 2;
  const std::vector<std::string> files = readList(argv[2]);
  const int runs = std::max(1, std::atoi(argv[3]));
  std::vector<char> buffer(16384);
  for (int run = 0; run < runs; ++run) {
    size_t ok = 0;
    Clock::time_point start = Clock::now();
    for (const std::string &f : files)
      ok += readFloor(f, buffer);
    std::printf("seconds %.6f\nok %zu\nfiles %zu\n", secondsSince(start), ok, files.size());
  }
  return 0;
}

int runWriteFloor(int argc, char **argv) {
  if (argc < 3) return 2;
  const std::vector<std::string> files = readList(argv[2]);
  const std::vector<char> bytes(128, 0);
  size_t ok = 0;
  Clock::time_point start = Clock::now();
  for (const std::string &f : files) {
    const int fd = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    ok += ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
  }
  std::printf("seconds %.6f\nok %zu\nfiles %zu\n", secondsSince(start), ok, files.size());
  return 0;
}

int runCopyFloor(int argc, char **argv) {
  if (argc < 3) return 2;
  const std::vector<std::string> files = readList(argv[2]);
  std::vector<char> buffer(1024 * 1024);
  size_t ok = 0;
  Clock::time_point start = Clock::now();
  for (const std::string &f : files) {
    const std::string copy = f + ".copy";
    const int in = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool good = in >= 0 && out >= 0;
    for (ssize_t n; good && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
      good = ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
    good = good && ::fsync(out) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    ok += good && ::rename(copy.c_str(), f.c_str()) == 0;
  }
  std::printf("seconds %.6f\nok %zu\nfiles %zu\n", secondsSince(start), ok, files.size());
  return 0;
}

// Bytes this process has handed to write system calls so far.
long long writtenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

const char *const titleSuffix = " - a somewhat longer title than before";

int runWrite(int argc, char **argv, bool viaC) {
  if (argc < 3) return 2;
  const std::vector<std::string> files = readList(argv[2]);
  size_t ok = 0;
  Clock::time_point start = Clock::now();
  for (const std::string &f : files) {
    if (viaC) {
      ZembraFile file = zembra_file_new(f.c_str());
      ZembraTag tag = file ? zembra_file_tag(file) : nullptr;
      if (tag) {
        std::string title = std::string(zembra_tag_title(tag)) + titleSuffix;
        zembra_tag_set_title(tag, title.c_str());
        ok += zembra_file_save(file) != 0;
        zembra_tag_free_strings();
      }
      zembra_file_free(file);
    } else {
      FileRef ref(f.c_str(), true, AudioProperties::Normal);
      if (ref.isNull() || !ref.tag()) continue;
      ref.tag()->setTitle(ref.tag()->title() + titleSuffix);
      ok += ref.save();
    }
  }
  std::printf("seconds %.6f\nok %zu\nfiles %zu\n", secondsSince(start), ok, files.size());
  return 0;
}

// Kept out of line, so that a profiler can count this and nothing of the open.
__attribute__((noinline)) bool saveOpened(FileRef *ref) {
  ref->tag()->setTitle(ref->tag()->title() + titleSuffix);
  const bool ok = ref->save();
  delete ref;
  return ok;
}

int runSaveOpened(int argc, char **argv) {
  if (argc < 3) return 2;
  const std::vector<std::string> files = readList(argv[2]);
  size_t ok = 0;
  for (const std::string &f : files) {
    auto *ref = new FileRef(f.c_str(), true, AudioProperties::Normal);
    if (ref->isNull() || !ref->tag()) {
      delete ref;
      continue;
    }
    ok += saveOpened(ref);
  }
  std::printf("ok %zu\nfiles %zu\n", ok, files.size());
  return 0;
}

int runGrow(int argc, char **argv) {
  if (argc < 4) return 2;
  const std::string title(static_cast<size_t>(std::atol(argv[3])), 'x');
  Clock::time_point start = Clock::now();
  FileRef ref(argv[2], true, AudioProperties::Normal);
  bool ok = !ref.isNull() && ref.tag();
  long long written = 0;
  if (ok) {
    ref.tag()->setTitle(String(title, String::Latin1));
    written = writtenBytes();
    ok = ref.save();
    written = writtenBytes() - written;
  }
  double t = secondsSince(start);
  struct stat st;
  long long size = ::stat(argv[2], &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  std::printf("seconds %.6f\nok %d\nbytes %lld\nwritten %lld\n", t, ok ? 1 : 0, size, written);
  return 0;
}

int runTagFloor(int argc, char **argv) {
  if (argc < 4) return 2;
  const size_t n = static_cast<size_t>(std::atol(argv[3]));
  std::string bytes(n, '\0');
  const int fd = ::open(argv[2], O_RDWR | O_CLOEXEC);
  bool ok = fd >= 0 && ::pread(fd, &bytes[0], n, 0) == static_cast<ssize_t>(n);
  // Timed from the open, as a save is; the bytes were read before, as a save has its tag.
  if (fd >= 0) ::close(fd);
  Clock::time_point start = Clock::now();
  const int out = ::open(argv[2], O_RDWR | O_CLOEXEC);
  ok = ok && out >= 0 && ::pwrite(out, bytes.data(), n, 0) == static_cast<ssize_t>(n);
  const double written = secondsSince(start);
  ok = ok && ::fdatasync(out) == 0;
  const double flushed = secondsSince(start);
  if (out >= 0) ::close(out);
  std::printf("seconds %.6f\nflushed_seconds %.6f\nok %d\n", written, flushed, ok ? 1 : 0);
  return 0;
}

// The high-water mark of this process's memory. VmHWM belongs to the program image, so unlike
// ru_maxrss it does not carry over the peak of the process that started this one.
long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void mark(const char *what) {
  ::access((std::string("/zembra-bench-mark/") + what).c_str(), F_OK);
}

int runSyscalls(int argc, char **argv) {
  if (argc < 3) return 2;
  mark("open-begin");
  // On the heap, so that closing the file counts with the save.
  auto *ref = new FileRef(argv[2], true, AudioProperties::Normal);
  bool ok = !ref->isNull() && ref->tag();
  mark("open-end");
  if (ok) {
    ref->tag()->setTitle(ref->tag()->title() + titleSuffix);
    mark("save-begin");
    ok = ref->save();
    delete ref;
    mark("save-end");
  } else {
    delete ref;
  }
  std::printf("ok %d\n", ok ? 1 : 0);
  return 0;
}

int runPeakTitle(int argc, char **argv) {
  if (argc < 3) return 2;
  const long before = peakKiB();
  bool ok;
  {
    FileRef ref(argv[2], false);
    ok = !ref.isNull() && ref.tag();
    if (ok) {
      ref.tag()->setTitle(ref.tag()->title() + titleSuffix);
      ok = ref.save();
    }
  }
  const long after = peakKiB();
  std::printf("base_kib %ld\npeak_kib %ld\nok %d\n", before, after, ok ? 1 : 0);
  return 0;
}

// Adding and extracting a large picture: the peaks against the picture's size.
int runAddPicture(int argc, char **argv) {
  if (argc < 4) return 2;
  const long before = peakKiB();
  bool ok = false;
  size_t bytes = 0;
  {
    std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    ByteVector data(static_cast<unsigned int>(size > 0 ? size : 0), 0);
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    bytes = data.size();
    FileRef ref(argv[2], false);
    if (!ref.isNull()) ok = ref.file()->addPicture(Picture(data, "image/jpeg")) && ref.save();
  }
  const long after = peakKiB();
  std::printf("base_kib %ld\npeak_kib %ld\nok %d\npicture_bytes %zu\n", before, after, ok ? 1 : 0,
              bytes);
  return 0;
}

int runExtractPicture(int argc, char **argv) {
  if (argc < 4) return 2;
  const long before = peakKiB();
  size_t bytes = 0;
  {
    FileRef ref(argv[2], false);
    const PictureList pictures = ref.isNull() ? PictureList() : ref.file()->pictures();
    if (!pictures.isEmpty()) {
      const ByteVector data = pictures.front().data();
      std::ofstream out(argv[3], std::ios::binary);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
      bytes = out ? data.size() : 0;
    }
  }
  const long after = peakKiB();
  std::printf("base_kib %ld\npeak_kib %ld\npicture_bytes %zu\n", before, after, bytes);
  return 0;
}

int runPeak(int argc, char **argv) {
  if (argc < 3) return 2;
  const long before = peakKiB();
  Record r = readCpp(argv[2]);
  const long after = peakKiB();
  std::printf("base_kib %ld\npeak_kib %ld\nok %d\ntitle_bytes %zu\n", before, after,
              r.hasTag ? 1 : 0, r.fields[0].size());
  return 0;
}

// Large pictures are read from the file only when asked for: this is the peak of a player that
// shows the cover.
int runPeakPicture(int argc, char **argv) {
  if (argc < 3) return 2;
  const long before = peakKiB();
  size_t pictureBytes = 0;
  {
    MPEG::File f(argv[2]);
    if (ID3v2::Tag *tag = f.id3v2Tag()) {
      for (ID3v2::Frame *frame : tag->frames("APIC")) {
        if (auto *p = dynamic_cast<ID3v2::AttachedPictureFrame *>(frame))
          pictureBytes += p->picture().size();
      }
    }
  }
  const long after = peakKiB();
  std::printf("base_kib %ld\npeak_kib %ld\npicture_bytes %zu\n", before, after, pictureBytes);
  return 0;
}

// Threads reading pictures, each from a file of its own, all started together: the time of the
// slowest gives the throughput of the whole.
int runPictures(int argc, char **argv) {
  if (argc < 5) return 2;
  const int threads = std::max(1, std::atoi(argv[2]));
  const int rounds = std::max(1, std::atoi(argv[3]));
  if (argc < 4 + threads) return 2;
  std::vector<size_t> bytes(static_cast<size_t>(threads), 0);
  std::vector<std::thread> workers;
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        MPEG::File f(argv[4 + t]);
        if (ID3v2::Tag *tag = f.id3v2Tag()) {
          for (ID3v2::Frame *frame : tag->frames("APIC")) {
            if (auto *p = dynamic_cast<ID3v2::AttachedPictureFrame *>(frame))
              bytes[static_cast<size_t>(t)] += p->picture().size();
          }
        }
      }
    });
  }
  for (std::thread &w : workers)
    w.join();
  const double t = secondsSince(start);
  size_t total = 0;
  for (size_t b : bytes)
    total += b;
  std::printf("seconds %.6f\nreads %d\nbytes %zu\n", t, threads * rounds, total);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int rc = 2;
  if (mode == "read-cpp")
    rc = runRead(argc, argv, readCpp);
  else if (mode == "read-c")
    rc = runRead(argc, argv, readC);
  else if (mode == "floor")
    rc = runFloor(argc, argv);
  else if (mode == "write-cpp")
    rc = runWrite(argc, argv, false);
  else if (mode == "write-c")
    rc = runWrite(argc, argv, true);
  else if (mode == "save-cpp")
    rc = runSaveOpened(argc, argv);
  else if (mode == "grow" || mode == "retag")
    rc = runGrow(argc, argv);
  else if (mode == "write-floor")
    rc = runWriteFloor(argc, argv);
  else if (mode == "copy-floor")
    rc = runCopyFloor(argc, argv);
  else if (mode == "syscalls")
    rc = runSyscalls(argc, argv);
  else if (mode == "peak-title")
    rc = runPeakTitle(argc, argv);
  else if (mode == "tag-floor")
    rc = runTagFloor(argc, argv);
  else if (mode == "peak")
    rc = runPeak(argc, argv);
  else if (mode == "peak-picture")
    rc = runPeakPicture(argc, argv);
  else if (mode == "add-picture")
    return runAddPicture(argc, argv);
  else if (mode == "extract-picture")
    return runExtractPicture(argc, argv);
  else if (mode == "pictures")
    rc = runPictures(argc, argv);
  if (rc == 2)
    std::fprintf(stderr, "usage: zembra_bench read-cpp|read-c|floor LIST RUNS [DUMP]\n"
                         "       zembra_bench write-cpp|write-c|write-floor|copy-floor LIST\n"
                         "       zembra_bench save-cpp LIST\n"
                         "       zembra_bench syscalls FILE | peak-title FILE\n"
                         "       zembra_bench grow FILE TITLE_BYTES\n"
                         "       zembra_bench peak FILE | peak-picture FILE\n"
                         "       zembra_bench add-picture FILE IMAGE | extract-picture FILE OUT\n"
                         "       zembra_bench pictures THREADS ROUNDS FILE...\n");
  return rc;
}
