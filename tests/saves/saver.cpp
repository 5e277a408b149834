// Saves a new title into a file the way a user's program does, for the tests that stop saves
// part way: saver FILE TITLE PADDING [ID3V2VERSION [PICTUREBYTES]], the picture (when its size is
// given) replacing the file's. Exits 0 when the save succeeded.
#include "fileref.h"
#include "tag.h"
#include "zwriteoptions.h"

#include <cstdlib>

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  Zembra::FileRef f(argv[1], false);
  if (f.isNull() || !f.tag()) return 3;
  f.tag()->setTitle(Zembra::String(argv[2], Zembra::String::UTF8));
  Zembra::WriteOptions options;
  options.padding = std::atol(argv[3]);
  if (argc > 4) options.id3v2Version = std::atoi(argv[4]);
  if (argc > 5) {
    Zembra::ByteVector image(static_cast<unsigned int>(std::atol(argv[5])), 'p');
    Zembra::PictureList pictures;
    pictures.append(Zembra::Picture(image, "image/png", Zembra::Picture::FrontCover, argv[2]));
    if (!f.file()->setPictures(pictures)) return 4;
  }
  return f.save(options) ? 0 : 1;
}
