// A program outside the source tree, built against the installed headers and library.
#include <fileref.h>
#include <zstring.h>

#include <iostream>

int main() {
  Zembra::String s("caf\xC3\xA9", Zembra::String::UTF8);
  std::cout << s.to8Bit(true) << " "
            << Zembra::FileRef::defaultFileExtensions().toString(",").to8Bit() << "\n";
  Zembra::FileRef none("missing.unknown");
  return none.isNull() ? 0 : 1;
}
