// ID3v2::CommentsFrame: "COMM", a comment with a language code and a description.
#ifndef ZEMBRA_COMMENTSFRAME_H
#define ZEMBRA_COMMENTSFRAME_H

#include "id3v2frame.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT CommentsFrame : public Frame {
public:
  // A new, empty frame.
  explicit CommentsFrame(String::Type encoding = String::Latin1);
  explicit CommentsFrame(const ByteVector &data);
  CommentsFrame(const ByteVector &data, Header *h);
  ~CommentsFrame() override;

  // Replaces the comment text; language and description stay.
  void setText(const String &s) override;
  String toString() const override;

  // The three-letter ISO 639-2 language code.
  ByteVector language() const;
  // Keeps the first 3 bytes.
  void setLanguage(const ByteVector &languageCode);

  // The short description that tells comments apart.
  String description() const;
  void setDescription(const String &s);

  // The comment text.
  String text() const;

  // The encoding of the description and the text.
  String::Type textEncoding() const;
  void setTextEncoding(String::Type encoding);

protected:
  // A new, empty frame of the same layout under another identifier.
  CommentsFrame(const ByteVector &frameID, String::Type encoding);

  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

private:
  CommentsFrame(const CommentsFrame &) = delete;
  CommentsFrame &operator=(const CommentsFrame &) = delete;

  // The encoding, language, description and text of comment fields, as parseFields() reads
  // them; fields too short or without a terminated description leave the rest as they were.
  // The tag reads its generic comment so, without a frame.
  friend class Tag;
  static void readFields(const ByteVector &data, String::Type *encoding, ByteVector *language,
                         String *description, String *text);

  // Kept in place rather than in a private record, which would cost every frame an
  // allocation.
  String::Type textEncoding_ = String::Latin1;
  ByteVector language_;
  String description_;
  String text_;
};

} // namespace ID3v2
} // namespace Zembra

#endif
