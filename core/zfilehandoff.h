// FileHandOff: a file opened to find out what it holds serves the File made for it, in place
// of a second open of the same name. Not part of the installed interface.
#ifndef ZEMBRA_FILEHANDOFF_H
#define ZEMBRA_FILEHANDOFF_H

namespace Zembra {

class File;

class FileHandOff {
public:
  // While this lives, the next File opened on this thread under `from`'s name takes its
  // descriptor, stamp and read windows, and `from` is left closed. Nothing is handed on from a
  // file not open, or one with values still to be read from it.
  explicit FileHandOff(File *from);
  // A File that is gone by then hands nothing back; one that took the descriptor and is still
  // here keeps it.
  ~FileHandOff();
  // Gives what `taker` took back to the file it came from, when `taker` read nothing it still
  // leaves to be read (before `taker` is let go: `from` stays open as it was).
  void giveBack(File *taker);

private:
  FileHandOff(const FileHandOff &) = delete;
  FileHandOff &operator=(const FileHandOff &) = delete;
  File *from_;
  bool wasValid_ = false;
  long position_ = 0;
};

} // namespace Zembra

#endif
