// Shared pieces of the fuzz targets: the input as a scratch file, a plain File to hand to the
// tag parsers, and the walks over the generic tag and properties that every target makes.
#ifndef ZEMBRA_FUZZSUPPORT_H
#define ZEMBRA_FUZZSUPPORT_H

#include "audioproperties.h"
#include "tag.h"
#include "zbytevector.h"
#include "zfile.h"
#include "zpicture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ZembraFuzz {

// Writes the input to a scratch file (in memory when /dev/shm exists) and removes it after.
class InputFile {
public:
  InputFile(const uint8_t *data, size_t size, const char *suffix);
  ~InputFile();
  const char *name() const { return path_.c_str(); }

private:
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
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

// Keeps the optimiser from dropping reads whose results are otherwise unused.
void consume(const Zembra::String &s);
void consume(const Zembra::ByteVector &v);
void consume(long n);

// Reads all seven fields and the emptiness test.
void readTag(const Zembra::Tag *tag);
// Reads every picture whole.
void readPictures(const Zembra::PictureList &pictures);
// Reads the four properties.
void readProperties(const Zembra::AudioProperties *properties);

// What a target writes: which variant of the values depends on the input, so that short,
// long (growing the tag past its padding), non-Latin-1 and empty values all get their turn.
struct Values {
  explicit Values(unsigned int variant);
  Zembra::String title, artist, album, comment, genre;
  unsigned int year, track;
};
void writeTag(Zembra::Tag *tag, const Values &values);

// A cheap hash of the input that picks the variant, stable under appended bytes' absence.
unsigned int variantOf(const uint8_t *data, size_t size);

// A finding that no sanitizer reports (a result that contradicts what was just saved).
[[noreturn]] void fail(const char *what);

} // namespace ZembraFuzz

#endif
