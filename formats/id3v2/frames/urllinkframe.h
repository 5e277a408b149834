// ID3v2 link frames: "W..." frames holding one URL, and "WXXX", a URL with a description.
#ifndef ZEMBRA_URLLINKFRAME_H
#define ZEMBRA_URLLINKFRAME_H

#include "id3v2frame.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT UrlLinkFrame : public Frame {
public:
  // A new frame with this identifier and no URL.
  explicit UrlLinkFrame(const ByteVector &frameID);
  // A whole frame whose header the factory has parsed; takes ownership of the header.
  UrlLinkFrame(const ByteVector &data, Header *h);
  ~UrlLinkFrame() override;

  // Sets the URL.
  void setText(const String &s) override;
  // The URL.
  String toString() const override;

  String url() const;
  void setUrl(const String &url);

protected:
  // Takes ownership of the header; the caller parses the fields.
  explicit UrlLinkFrame(Header *h);

  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

  // Latin-1, as every URL field of ID3v2 is.
  String url_;

private:
  UrlLinkFrame(const UrlLinkFrame &) = delete;
  UrlLinkFrame &operator=(const UrlLinkFrame &) = delete;
};

// "WXXX": encoding, terminated description, then the Latin-1 URL.
class ZEMBRA_EXPORT UserUrlLinkFrame : public UrlLinkFrame {
public:
  explicit UserUrlLinkFrame(String::Type encoding = String::Latin1);
  UserUrlLinkFrame(const ByteVector &data, Header *h);
  ~UserUrlLinkFrame() override;

  String description() const;
  void setDescription(const String &s);

  String::Type textEncoding() const;
  void setTextEncoding(String::Type encoding);

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

private:
  String::Type textEncoding_ = String::Latin1;
  String description_;
};

} // namespace ID3v2
} // namespace Zembra

#endif
