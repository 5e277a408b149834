// Link frames: a Latin-1 URL, after an encoding byte and a description for "WXXX".
#include "urllinkframe.h"

#include <cstring>

namespace Zembra {
namespace ID3v2 {

namespace {
// The bytes up to the first zero byte (a URL field may end in one).
ByteVector untilZero(const ByteVector &v) {
  // An empty vector never reaches memchr(); without a zero byte the whole vector is the URL.
  const void *zero = v.isEmpty() ? nullptr : std::memchr(v.data(), 0, v.size());
  if (!zero) return v;
  return v.mid(0, static_cast<unsigned int>(static_cast<const char *>(zero) - v.data()));
}
} // namespace

UrlLinkFrame::UrlLinkFrame(const ByteVector &frameID) : Frame(frameID) {}

UrlLinkFrame::UrlLinkFrame(const ByteVector &data, Header *h) : Frame(h) {
  parseFields(fieldBytes(data));
}

// Leaves the fields unparsed because a virtual call made during construction reaches only this
// class's parseFields(); a derived class has to parse in its own constructor.
UrlLinkFrame::UrlLinkFrame(Header *h) : Frame(h) {}

UrlLinkFrame::~UrlLinkFrame() = default;

void UrlLinkFrame::setText(const String &s) {
  url_ = s;
}
String UrlLinkFrame::toString() const {
  return url_;
}
String UrlLinkFrame::url() const {
  return url_;
}
void UrlLinkFrame::setUrl(const String &url) {
  url_ = url;
}

void UrlLinkFrame::parseFields(const ByteVector &data) {
  url_ = String(untilZero(data), String::Latin1);
}

ByteVector UrlLinkFrame::renderFields() const {
  return url_.data(String::Latin1);
}

UserUrlLinkFrame::UserUrlLinkFrame(String::Type encoding)
    : UrlLinkFrame(ByteVector("WXXX")), textEncoding_(encoding) {}

UserUrlLinkFrame::UserUrlLinkFrame(const ByteVector &data, Header *h) : UrlLinkFrame(h) {
  parseFields(fieldBytes(data));
}

UserUrlLinkFrame::~UserUrlLinkFrame() = default;

String UserUrlLinkFrame::description() const {
  return description_;
}
void UserUrlLinkFrame::setDescription(const String &s) {
  description_ = s;
}
String::Type UserUrlLinkFrame::textEncoding() const {
  return textEncoding_;
}
void UserUrlLinkFrame::setTextEncoding(String::Type encoding) {
  textEncoding_ = encoding;
}

void UserUrlLinkFrame::parseFields(const ByteVector &data) {
  if (data.isEmpty()) return;
  const unsigned char b = static_cast<unsigned char>(data[0]);
  // The encoding byte is the numeric value of String::Type, and renderFields() writes it back the
  // same way; values above 3 are read as Latin-1.
  textEncoding_ = b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
  const bool wide = textEncoding_ == String::UTF16 || textEncoding_ == String::UTF16BE;
  const ByteVector fields = data.mid(1);
  // The description ends at one zero byte, or two at an even offset for UTF-16.
  unsigned int end = 0;
  const unsigned int width = wide ? 2 : 1;
  // Steps by whole characters: the UTF-16BE bytes 01 00 00 61 hold two adjacent zeros at offset 1,
  // which are not a terminator. The size test comes first so that the second byte of a pair is
  // never read past the end.
  while (end + width <= fields.size() &&
         !(fields[static_cast<int>(end)] == 0 && (!wide || fields[static_cast<int>(end) + 1] == 0)))
    end += width;
  description_ = String(fields.mid(0, end), textEncoding_);
  // Without a terminator the URL is empty, and the description is what the scan covered: 5 bytes
  // of UTF-16 give end 4, and the odd last byte is left out.
  url_ = end + width <= fields.size() ? String(untilZero(fields.mid(end + width)), String::Latin1)
                                      : String();
}

// The encoding byte governs only the description and its terminator; the URL is Latin-1 and ends
// with the frame.
ByteVector UserUrlLinkFrame::renderFields() const {
  ByteVector v(1, static_cast<char>(textEncoding_));
  v.append(description_.data(textEncoding_));
  v.append(textTerminator(textEncoding_));
  v.append(url_.data(String::Latin1));
  return v;
}

} // namespace ID3v2
} // namespace Zembra
