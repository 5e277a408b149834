// Shared pieces of the fuzz targets: the input as a scratch file, and a plain File to hand to
// the tag parsers.
#ifndef ZEMBRA_FUZZSUPPORT_H
#define ZEMBRA_FUZZSUPPORT_H

#include "zfile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZembraFuzz {

// Writes the input to a scratch file (in memory when /dev/shm exists) and removes it after.
class InputFile {
public:
  InputFile(const uint8_t *data, size_t size, const char *suffix);
  ~InputFile();
  const char *name() const { return path_.c_str(); }

private:
  std::string path_;
};

// A File with no format of its own.
class RawFile : public Zembra::File {
public:
  explicit RawFile(const char *name) : Zembra::File(name) {}
  Zembra::Tag *tag() const override { return nullptr; }
  Zembra::AudioProperties *audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

} // namespace ZembraFuzz

#endif
