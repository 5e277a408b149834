// Calls one function of every exported class and of each exported free function, through the
// installed headers: a class that is handed out but not exported fails to link here.
#include <aifffile.h>
#include <aiffproperties.h>
#include <aifftexttag.h>
#include <apefooter.h>
#include <apeitem.h>
#include <apetag.h>
#include <attachedpictureframe.h>
#include <combinedtag.h>
#include <commentsframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <flacproperties.h>
#include <flactag.h>
#include <id3v1genres.h>
#include <id3v1tag.h>
#include <id3v2extendedheader.h>
#include <id3v2footer.h>
#include <id3v2frame.h>
#include <id3v2framefactory.h>
#include <id3v2header.h>
#include <id3v2synchdata.h>
#include <id3v2tag.h>
#include <monkeysaudiofile.h>
#include <monkeysaudioproperties.h>
#include <mpcfile.h>
#include <mpcpacketheader.h>
#include <mpcproperties.h>
#include <mpegfile.h>
#include <mpegheader.h>
#include <mpegproperties.h>
#include <mpegtag.h>
#include <oggfile.h>
#include <oggflacfile.h>
#include <oggpage.h>
#include <oggpageheader.h>
#include <relativevolumeframe.h>
#include <textidentificationframe.h>
#include <uniquefileidentifierframe.h>
#include <unknownframe.h>
#include <vorbisfile.h>
#include <vorbisproperties.h>
#include <wavpackfile.h>
#include <wavpackproperties.h>
#include <wavfile.h>
#include <wavinfotag.h>
#include <wavproperties.h>
#include <xingheader.h>
#include <xiphcomment.h>
#include <zbytevector.h>
#include <zbytevectorlist.h>
#include <zembra_c.h>
#include <zembraversion.h>
#include <zfile.h>
#include <zstring.h>
#include <zstringlist.h>
#include <zwriteoptions.h>

#include <cstring>
#include <iostream>

using namespace Zembra;

namespace {

// Answers null for each name it is offered, whatever the arguments. main needs an object of a
// derived type to hand to FileRef::addFileTypeResolver, and this is the least that satisfies the
// interface.
class NoFiles : public FileRef::FileTypeResolver {
public:
  File *createFile(const char *, bool, AudioProperties::ReadStyle) const override {
    return nullptr;
  }
};

} // namespace

// Runs the checks in a row and folds their results into ok. Since &= on bool does not
// short-circuit, a failed check does not stop the later ones, and one run reports every mismatch.
// The optional argument replaces "missing.file" as the path that the file classes are opened on;
// it must name something unreadable, or the File check and the !isValid() checks lose their
// meaning.
int main(int argc, char **argv) {
  const char *missing = argc > 1 ? argv[1] : "missing.file";
  int seen = 0;
  // Names the failing class on stderr and passes the result back for folding into ok. The counter
  // goes up for successes alone, so the total printed at the end drops by one for each failure.
  auto check = [&seen](bool ok, const char *what) {
    if (!ok) std::cerr << "everyclass: " << what << " gave an unexpected result\n";
    seen += ok ? 1 : 0;
    return ok;
  };
  bool ok = true;
  ok &= check(ByteVector("abc").size() == 3, "ByteVector");
  ok &= check(ByteVectorList::split(ByteVector("a,b"), ByteVector(",")).size() == 2,
              "ByteVectorList");
  ok &= check(String("x").size() == 1, "String");
  ok &= check(StringList(String("x")).toString().size() == 1, "StringList");
  ok &= check(!File::isReadable(missing), "File");
  // Static, because FileRef is given just the address: the object has to stay alive for as long as
  // the library may consult it. The check expects the same pointer back.
  static NoFiles resolver;
  ok &= check(FileRef::addFileTypeResolver(&resolver) == &resolver, "FileRef");
  // Compares the version built into the library with the one in the installed header, so a library
  // paired with headers of another version fails here. The next check does the same through the C
  // interface.
  ok &= check(std::strcmp(version(), ZEMBRA_VERSION_STRING) == 0, "version");
  ok &= check(std::strcmp(zembra_version(), ZEMBRA_VERSION_STRING) == 0, "zembra_version");

  ok &= check(File::saveErrorText(File::SaveError::None) != nullptr, "File::saveErrorText");
  {
    // A file object on a missing path can still be constructed and queried: it reports itself
    // invalid, has no audio properties and refuses to save.
    MPEG::File f(missing);
    ok &= check(!f.isValid() && !f.audioProperties(), "MPEG::File");
    WriteOptions options;
    options.id3v2Version = 3;
    ok &= check(!f.save(options), "MPEG::File::save(WriteOptions)");
    // Declared after f, which it points to, so it is destroyed first.
    MPEG::MPEGTag tag(&f);
    ok &= check(tag.title().isEmpty(), "MPEGTag");
  }
  // Four zero bytes hold no frame sync, and the sixteen below hold no Xing or Info mark, so both
  // headers must come out invalid instead of describing audio.
  ok &= check(!MPEG::Header(ByteVector(4, '\0')).isValid(), "MPEG::Header");
  ok &= check(!MPEG::XingHeader(ByteVector(16, '\0')).isValid(), "XingHeader");
  ok &= check(MPEG::Properties(nullptr).length() == 0, "MPEG::Properties");
  {
    Vorbis::File f(missing);
    ok &= check(!f.isValid() && !f.lastPageHeader(), "Vorbis::File / Ogg::File");
    ok &= check(Vorbis::Properties(&f).sampleRate() == 0, "Vorbis::Properties");
    Ogg::FLAC::File of(missing);
    ok &= check(!of.isValid(), "Ogg::FLAC::File");
  }
  ok &= check(!Ogg::PageHeader().isValid(), "Ogg::PageHeader");
  {
    // Splitting "a" at a comma that is not there gives one packet of one byte. An Ogg page has 27
    // fixed header bytes and then a segment table, here of one entry, so the page comes to 27 + 1
    // + 1 = 29 bytes; the check asks for more than the bare header.
    Ogg::Page page(ByteVectorList::split(ByteVector("a"), ByteVector(",")), 1, 0);
    ok &= check(page.render().size() > 27, "Ogg::Page");
  }
  {
    Ogg::XiphComment xiph;
    xiph.setTitle("t");
    ok &= check(xiph.title() == "t", "Ogg::XiphComment");
    // The title was set on xiph and is read back through the wrapper, which shows that the call is
    // forwarded. CombinedTag below gets the same xiph and an empty ID3v1 tag, and must still find
    // the title. Both wrappers are handed addresses of locals, so they must not delete them.
    FLAC::Tag tag(&xiph);
    ok &= check(tag.title() == "t", "FLAC::Tag");
    ID3v1::Tag v1;
    CombinedTag both(&xiph, &v1);
    ok &= check(both.title() == "t", "CombinedTag / Tag");
    ok &= check(v1.render().size() == 128, "ID3v1::Tag");
  }
  {
    FLAC::File f(missing);
    ok &= check(!f.isValid(), "FLAC::File");
    ok &= check(FLAC::Properties(ByteVector(), 0).channels() == 0, "FLAC::Properties");
    MPC::File m(missing);
    ok &= check(!m.isValid(), "MPC::File");
    ok &=
        check(MPC::Properties(ByteVector(), 0).bitrate() == 0, "MPC::Properties / AudioProperties");    WavPack::File w(missing);
    // Even an invalid file hands out an APE tag, so callers can use the tag without testing for
    // null first.
    ok &= check(!w.isValid() && w.apeTag() != nullptr, "WavPack::File / EndTagsFile");
    ok &= check(WavPack::Properties(nullptr, 0, 0).sampleRate() == 0, "WavPack::Properties");
    MonkeysAudio::File a(missing);
    ok &= check(!a.isValid(), "MonkeysAudio::File");
    ok &= check(MonkeysAudio::Properties(nullptr, 0, 0).channels() == 0,
                "MonkeysAudio::Properties");
  }
  {
    RIFF::WAV::File w(missing);
    ok &= check(!w.isValid() && w.chunks().empty(), "RIFF::WAV::File / RIFF::File");
    ok &= check(RIFF::WAV::Properties(ByteVector(), 0, -1).bitsPerSample() == 0,
                "RIFF::WAV::Properties");
    RIFF::WAV::InfoTag info;
    info.setTitle("t");
    ok &= check(info.title() == "t", "RIFF::WAV::InfoTag");
    RIFF::AIFF::File a(missing);
    ok &= check(!a.isValid(), "RIFF::AIFF::File");
    // Ten bytes is the size of the 80-bit extended float in which AIFF stores its sample rate;
    // with all bits zero its value is 0.
    ok &= check(RIFF::AIFF::Properties::readExtended(ByteVector(10, 0)) == 0,
                "RIFF::AIFF::Properties");
    RIFF::AIFF::TextTag text;
    text.setTitle("n");
    ok &= check(text.title() == "n", "RIFF::AIFF::TextTag");
  }
  ok &= check(!MPC::PacketHeader::startsWithMagic(ByteVector("xx")), "MPC::PacketHeader");
  ok &= check(ID3v1::StringHandler().parse(ByteVector("a")) == "a", "ID3v1::StringHandler");
  ok &= check(ID3v1::genreName(0) == "Blues", "ID3v1::genreName");
  {
    APE::Tag ape;
    ape.setArtist("a");
    ok &= check(ape.artist() == "a", "APE::Tag");
  }
  ok &= check(APE::Footer::blockSize() == 32, "APE::Footer");
  ok &= check(APE::Item("K", String("v")).key() == "K", "APE::Item");
  {
    ID3v2::Tag tag;
    tag.setAlbum("b");
    ok &= check(tag.album() == "b", "ID3v2::Tag");
  }
  ok &= check(ID3v2::FrameFactory::instance() != nullptr, "ID3v2::FrameFactory");
  ok &= check(ID3v2::Header::size() == 10, "ID3v2::Header");
  ok &= check(ID3v2::Footer::size() == 10, "ID3v2::Footer");
  ok &= check(ID3v2::ExtendedHeader().size() == 0, "ID3v2::ExtendedHeader");
  ok &= check(ID3v2::Frame::headerSize(4) == 10, "ID3v2::Frame");
  // The length 10 has to be given: as a plain C string the literal would end at its first zero
  // byte, after "TIT2". The ten bytes are a 4-byte identifier, a 4-byte size and 2 flag bytes.
  ok &= check(ID3v2::Frame::Header(ByteVector("TIT2\0\0\0\0\0\0", 10)).frameID() == "TIT2",
              "ID3v2::Frame::Header");
  // Synch-safe numbers carry 7 bits per byte, so 300 = 2 * 128 + 44 becomes 00 00 02 2C. A value
  // above 127 is needed to make the round trip carry into a second byte.
  ok &= check(ID3v2::synchSafeToUInt(ID3v2::synchSafeFromUInt(300)) == 300, "SynchData");
  {
    ID3v2::TextIdentificationFrame text("TALB", String::UTF8);
    text.setText("x");
    ok &= check(text.toString() == "x", "ID3v2::TextIdentificationFrame");
    ID3v2::UserTextIdentificationFrame user;
    user.setDescription("d");
    ok &= check(user.description() == "d", "ID3v2::UserTextIdentificationFrame");
    ID3v2::CommentsFrame comment;
    comment.setText("c");
    ok &= check(comment.text() == "c", "ID3v2::CommentsFrame");
    ID3v2::AttachedPictureFrame picture;
    picture.setMimeType("image/png");
    ok &= check(picture.mimeType() == "image/png", "ID3v2::AttachedPictureFrame");
    ID3v2::UniqueFileIdentifierFrame ufid("owner", ByteVector("id"));
    ok &= check(ufid.owner() == "owner", "ID3v2::UniqueFileIdentifierFrame");
    // A frame header with a size of zero and no body, so there are no channels to list.
    // UnknownFrame below is built the same way and must hold empty data.
    ID3v2::RelativeVolumeFrame rva2(ByteVector("RVA2\0\0\0\0\0\0", 10));
    ok &= check(rva2.channels().isEmpty(), "ID3v2::RelativeVolumeFrame");
    ID3v2::UnknownFrame unknown(ByteVector("XXXX\0\0\0\0\0\0", 10));
    ok &= check(unknown.data().isEmpty(), "ID3v2::UnknownFrame");
  }
  std::cout << "everyclass: " << seen << " calls\n";
  return ok ? 0 : 1;
}
