// A File of no format, for the tests of the file itself, and bytes to fill it with.
#ifndef ZEMBRA_TESTS_PLAINFILE_H
#define ZEMBRA_TESTS_PLAINFILE_H

#include "zfile.h"

#include <random>

namespace ZembraTest {

class PlainFile : public Zembra::File {
public:
  explicit PlainFile(const char *name) : File(name) {}
  Zembra::Tag *tag() const override { return nullptr; }
  Zembra::AudioProperties *audioProperties() const override { return nullptr; }
  bool save() override { return false; }
  using File::applySplice;
  using File::truncate;
};

// Letters drawn from the seed.
inline Zembra::ByteVector pattern(unsigned int size, unsigned int seed) {
  Zembra::ByteVector v(size, 0);
  std::mt19937 rng(seed);
  for (unsigned int i = 0; i < size; ++i)
    v[static_cast<int>(i)] = static_cast<char>('a' + rng() % 26);
  return v;
}

} // namespace ZembraTest

#endif
