// WriteOptions: what a save may decide besides the tags' values.
#ifndef ZEMBRA_WRITEOPTIONS_H
#define ZEMBRA_WRITEOPTIONS_H

#include "zexport.h"

namespace Zembra {

/*!
 * Options of File::save(const WriteOptions &). The defaults are those of the generic path
 * (FileRef::save, the C interface and the zembra tool). No option makes a save less safe: with
 * any of them a killed save leaves the old tags or the new ones (see File::save()).
 */
struct ZEMBRA_EXPORT WriteOptions {
  //! Whether an ID3v1 tag is written where the format has one.
  enum ID3v1Policy {
    ID3v1Create,         //!< written, made when the file has none
    ID3v1UpdateExisting, //!< written only where the file already has one
    ID3v1Never           //!< never written (an existing one is kept unless stripping)
  };

  //! The padding after a tag that must grow, in bytes; -1 for the library's default (see
  //! Padding), 0 for none. With a value set, tags are written with exactly that padding.
  long padding = -1;
  //! The ID3v2 version written: 4 or 3.
  int id3v2Version = 4;
  //! Where an ID3v1 tag is written.
  ID3v1Policy id3v1 = ID3v1UpdateExisting;
  //! Remove the tags that are not written (an ID3v1 tag under ID3v1Never, an APE tag of an
  //! MP3 file that is not saved).
  bool stripOthers = false;
};

} // namespace Zembra

#endif
