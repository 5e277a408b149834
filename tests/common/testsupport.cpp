// Test helpers: scratch files, whole-file reads and writes, shell commands, stderr capture.
#include "testsupport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZembraTest {

// Gives tests their temporary files, shell commands and a view of standard error. Scratch files
// and the stderr capture both get a path from one helper that leaves an empty file on disk, and
// their destructors remove it. Fixture copies go through the whole-file read and write, which
// throw when a file can't be opened, while shell commands report by exit status. The capture
// redirects descriptor 2 for the whole process, so overlapping captures must end in the reverse
// order of their start.
std::string dataPath(const std::string &name) { return std::string(ZEMBRA_TEST_DATA) + "/" + name; }

namespace {
std::string makeTemp(const std::string &suffix) {
  const char *dir = std::getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/zembra-test-XXXXXX" + suffix;
  std::string buf = tmpl;
  // mkstemps overwrites the six X's in place, so it needs a writable buffer, and the suffix length
  // tells it where they end: 4 for ".err".
  int fd = mkstemps(&buf[0], static_cast<int>(suffix.size()));
  if (fd < 0)
    throw std::runtime_error("mkstemps failed");
  close(fd);
  return buf;
}

std::string suffixOf(const std::string &name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has no suffix.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  return name.substr(dot);
}
} // namespace

ScratchFile::ScratchFile(const std::string &suffix) : path_(makeTemp(suffix)) {}

ScratchFile ScratchFile::copyOf(const std::string &fixture, const std::string &suffix) {
  // Only a bare name is looked up among the fixtures; a name with a slash is used as a path
  // unchanged.
  std::string source = fixture.find('/') == std::string::npos ? dataPath(fixture) : fixture;
  ScratchFile f(suffix.empty() ? suffixOf(source) : suffix);
  writeFile(f.path_, readFile(source));
  return f;
}

ScratchFile ScratchFile::withBytes(const Zembra::ByteVector &bytes, const std::string &suffix) {
  ScratchFile f(suffix);
  writeFile(f.path_, bytes);
  return f;
}

ScratchFile::ScratchFile(ScratchFile &&other) noexcept : path_(std::move(other.path_)) {
  // An empty path tells the destructor that the file now belongs to another object.
  other.path_.clear();
}

ScratchFile::~ScratchFile() {
  if (!path_.empty()) {
    chmod(path_.c_str(), 0644);
    std::remove(path_.c_str());
  }
}

Zembra::ByteVector readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  // An empty file sets failbit on `ss`, but str() still returns an empty string.
  ss << in.rdbuf();
  std::string s = ss.str();
  return Zembra::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

void writeFile(const std::string &path, const Zembra::ByteVector &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), bytes.size());
}

int run(const std::string &command, std::string *output) {
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  // The pipe is read to its end first, so a command with much output can't block on a full pipe
  // while pclose waits for it.
  int status = pclose(p);
  if (output)
    *output = out;
  // A command killed by a signal gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string &program) {
  return run("command -v " + shellQuote(program) + " >/dev/null 2>&1") == 0;
}

std::string shellQuote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    // A quote can't be escaped inside single quotes, so the string is closed and reopened around
    // it: a'b becomes 'a'\''b'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

void dropPrivileges() {
  if (geteuid() != 0)
    return;
  const gid_t nobodyGroup = 65534;
  const uid_t nobody = 65534;
  // The user goes last, because changing the groups needs root. Aborting keeps a test from
  // carrying on with root's rights.
  if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobody) != 0)
    std::abort();
}

StderrCapture::StderrCapture() : path_(makeTemp(".err")) {
  // Text still buffered belongs to the old stderr, so it is flushed before the switch.
  std::fflush(stderr);
  saved_ = dup(2);
  int fd = open(path_.c_str(), O_WRONLY | O_TRUNC);
  dup2(fd, 2);
  close(fd);
}

std::string StderrCapture::text() {
  // The first call ends the capture and restores stderr; later calls only read the file again.
  if (!done_) {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    done_ = true;
  }
  std::ifstream in(path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

StderrCapture::~StderrCapture() {
  text();
  std::remove(path_.c_str());
}

std::string caseName(const std::string &description) {
  std::string n = description;
  // Different descriptions can give one name: "a-b" and "a b" both become "a_b".
  for (char &ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

unsigned int endTagsSize(const Zembra::ByteVector &bytes) {
  unsigned int end = bytes.size();
  if (end >= 128 && bytes.mid(end - 128, 3) == "TAG") end -= 128;
  if (end >= 32 && bytes.mid(end - 32, 8) == "APETAGEX") {
    // The size counts the items and the 32-byte footer but not the header, which the top flag bit
    // announces. A size of 100 with a header takes 132 bytes, or 260 with an ID3v1 block behind
    // it.
    const unsigned int size = bytes.mid(end - 20, 4).toUInt(false);
    const bool header = bytes.mid(end - 12, 4).toUInt(false) & 0x80000000u;
    end -= size + (header ? 32 : 0);
  }
  return bytes.size() - end;
}

} // namespace ZembraTest
