// ID3v2 text frames (identifiers beginning with "T") and the user text frame "TXXX".
#ifndef ZEMBRA_TEXTIDENTIFICATIONFRAME_H
#define ZEMBRA_TEXTIDENTIFICATIONFRAME_H

#include "id3v2frame.h"
#include "zexport.h"
#include "zstringlist.h"

#include <vector>

namespace Zembra {
namespace ID3v2 {

class Tag;

// A text frame: a list of strings in one encoding, under an identifier that begins with "T".
class ZEMBRA_EXPORT TextIdentificationFrame : public Frame {
public:
  // A new, empty frame.
  TextIdentificationFrame(const ByteVector &type, String::Type encoding);
  // A whole frame read as version 2.4.
  explicit TextIdentificationFrame(const ByteVector &data);
  // A whole frame whose header the factory has parsed; takes ownership of the header.
  TextIdentificationFrame(const ByteVector &data, Header *h);
  ~TextIdentificationFrame() override;

  // The list becomes this one string.
  void setText(const String &s) override;
  // The strings joined with single spaces.
  String toString() const override;

  // Every string of the frame.
  StringList textList() const;
  void setTextList(const StringList &l);

  // The encoding of the strings, used when the frame is rendered.
  String::Type textEncoding() const;
  // Used the next time the frame is rendered.
  void setTextEncoding(String::Type encoding);

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

  // The whole list, description included, for the user text frame.
  StringList fieldList() const;
  void setFieldList(const StringList &l);

private:
  TextIdentificationFrame(const TextIdentificationFrame &) = delete;
  TextIdentificationFrame &operator=(const TextIdentificationFrame &) = delete;

  friend class Tag;
  unsigned int valueCount() const;
  const String &value(unsigned int i) const;
  void clearValues();
  void appendValue(const String &s);
  // The encoding and the values of non-empty text fields, appended as parseFields() reads
  // them (the first value into *first, the others to *rest; *hasValues set with the first).
  static void readValues(const ByteVector &data, String::Type *encoding, bool *hasValues,
                         String *first, std::vector<String> *rest);
  // What toString().substr(0, maxChars).toInt() gives for a frame of these fields, read
  // without making its strings.
  static int leadingNumber(const ByteVector &data, unsigned int maxChars);
  // What toString() gives for a frame of these fields (as readValues() and joinedValues()).
  static String textOf(const ByteVector &data);
  // The value of text fields that hold one value, found without the work of a split; false
  // for fields of none or several.
  static bool onlyValue(const ByteVector &data, String *value);
  // What toString() gives for these values.
  static String joinedValues(bool hasValues, const String &first, const std::vector<String> &rest);

  // Kept in place, the first value apart: most frames hold a single value, which then costs
  // no allocation beyond the string itself.
  String::Type textEncoding_ = String::Latin1;
  bool hasValues_ = false;
  String first_;
  std::vector<String> rest_;
};

// "TXXX": the first string is a description that names the values after it.
class ZEMBRA_EXPORT UserTextIdentificationFrame : public TextIdentificationFrame {
public:
  // A new frame: an empty description and two empty values.
  explicit UserTextIdentificationFrame(String::Type encoding = String::Latin1);
  explicit UserTextIdentificationFrame(const ByteVector &data);
  UserTextIdentificationFrame(const ByteVector &data, Header *h);
  ~UserTextIdentificationFrame() override;

  // The description followed by this one value.
  void setText(const String &text) override;
  // "[description] values"
  String toString() const override;

  // The description that tells user text frames apart.
  String description() const;
  void setDescription(const String &s);

  // The values, without the description.
  StringList textList() const;
  void setTextList(const StringList &fields);

  // The first "TXXX" frame of the tag with exactly this description, or null.
  static UserTextIdentificationFrame *findByDescription(const Tag *tag, const String &description);

private:
  UserTextIdentificationFrame(const UserTextIdentificationFrame &) = delete;
  UserTextIdentificationFrame &operator=(const UserTextIdentificationFrame &) = delete;
};

} // namespace ID3v2
} // namespace Zembra

#endif
