#include "fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ZembraFuzz {

InputFile::InputFile(const uint8_t *data, size_t size, const char *suffix) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(dir) + "/zembra-fuzz-XXXXXX" + suffix;
  int fd = mkstemps(&tmpl[0], static_cast<int>(std::string(suffix).size()));
  if (fd < 0)
    std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0)
      std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = tmpl;
}

InputFile::~InputFile() { std::remove(path_.c_str()); }

} // namespace ZembraFuzz
