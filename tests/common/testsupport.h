// Helpers shared by the tests: fixtures, scratch copies, whole-file reads and running tools.
#ifndef ZEMBRA_TESTSUPPORT_H
#define ZEMBRA_TESTSUPPORT_H

#include "zbytevector.h"

#include <string>

namespace ZembraTest {

// The path of a committed fixture under tests/data/.
std::string dataPath(const std::string &name);

// A scratch file that is removed when the object goes; made empty, from bytes or as a copy.
class ScratchFile {
public:
  explicit ScratchFile(const std::string &suffix);
  static ScratchFile copyOf(const std::string &fixture, const std::string &suffix = "");
  static ScratchFile withBytes(const Zembra::ByteVector &bytes, const std::string &suffix);
  ScratchFile(ScratchFile &&other) noexcept;
  ~ScratchFile();
  const char *name() const { return path_.c_str(); }
  const std::string &path() const { return path_; }

private:
  ScratchFile() = default;
  std::string path_;
};

Zembra::ByteVector readFile(const std::string &path);
void writeFile(const std::string &path, const Zembra::ByteVector &bytes);

// Bytes that the APE tag and the ID3v1 block at the end of a file's bytes take.
unsigned int endTagsSize(const Zembra::ByteVector &bytes);

// Runs a shell command; returns its exit status and fills `output` with its standard output.
int run(const std::string &command, std::string *output = nullptr);
// Whether a program is on the PATH.
bool haveTool(const std::string &program);
// Quotes a path for the shell.
std::string shellQuote(const std::string &s);
// A case's description as a test name: what is not a letter or digit becomes '_'.
std::string caseName(const std::string &description);

// In a child process: give up root, so that file permissions apply (a read-only file is
// writable for root). Does nothing when not running as root.
void dropPrivileges();

// Captures what the library writes to standard error while it lives.
class StderrCapture {
public:
  StderrCapture();
  ~StderrCapture();
  std::string text();

private:
  int saved_ = -1;
  std::string path_;
  bool done_ = false;
};

} // namespace ZembraTest

#endif
