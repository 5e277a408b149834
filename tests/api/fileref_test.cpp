// FileRef: sharing and ownership of the file, the resolver list and its order, and references
// that hold no file.
#include "audioproperties.h"
#include "fileref.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zembra;

namespace {

int liveFiles = 0;

// A file that records its lifetime, its maker and its saves.
class CountedFile : public File {
public:
  CountedFile(const char *name, std::string maker) : File(name), madeBy(std::move(maker)) {
    ++liveFiles;
  }
  ~CountedFile() override { --liveFiles; }
  Tag *tag() const override { return nullptr; }
  AudioProperties *audioProperties() const override { return nullptr; }
  bool save() override {
    ++saves;
    return true;
  }
  std::string madeBy;
  int saves = 0;
};

bool endsWith(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Accepts names with one of its suffixes; while `catchAll` is set, every name.
class SuffixResolver : public FileRef::FileTypeResolver {
public:
  SuffixResolver(std::vector<std::string> suffixes, std::string id)
      : suffixes_(std::move(suffixes)), id_(std::move(id)) {}
  File *createFile(const char *name, bool, AudioProperties::ReadStyle) const override {
    bool match = catchAll;
    for (const auto &s : suffixes_)
      match = match || endsWith(name, s);
    return match ? new CountedFile(name, id_) : nullptr;
  }
  bool catchAll = false;

private:
  std::vector<std::string> suffixes_;
  std::string id_;
};

// Resolvers cannot be unregistered, so the tests share these two for the whole run. Both take
// ".zref"; only the older one takes ".zold".
struct Registered {
  SuffixResolver older{{".zold", ".zref"}, "older"};
  SuffixResolver newer{{".zref"}, "newer"};
  const FileRef::FileTypeResolver *returnedOlder;
  const FileRef::FileTypeResolver *returnedNewer;
  Registered() {
    returnedOlder = FileRef::addFileTypeResolver(&older);
    returnedNewer = FileRef::addFileTypeResolver(&newer);
  }
};

Registered &registered() {
  static Registered r;
  return r;
}

std::string maker(const FileRef &ref) {
  auto *f = dynamic_cast<CountedFile *>(ref.file());
  return f ? f->madeBy : std::string("(none)");
}

} // namespace

TEST(FileRef, WithoutAFileGivesNullResults) {
  FileRef empty;
  FileRef unknown("/nonexistent/zembra/file.unknown-extension");
  for (FileRef *ref : {&empty, &unknown}) {
    EXPECT_TRUE(ref->isNull());
    EXPECT_EQ(ref->file(), nullptr);
    EXPECT_EQ(ref->tag(), nullptr);
    EXPECT_EQ(ref->audioProperties(), nullptr);
    EXPECT_FALSE(ref->save());
  }
  EXPECT_TRUE(empty == unknown);
  EXPECT_EQ(FileRef::create(nullptr), nullptr);
}

TEST(FileRef, MostRecentResolverIsAskedFirst) {
  Registered &r = registered();
  EXPECT_EQ(r.returnedOlder, &r.older);
  EXPECT_EQ(r.returnedNewer, &r.newer);
  ZembraTest::StderrCapture quiet;
  EXPECT_EQ(maker(FileRef("/nonexistent/zembra/a.zold")), "older");
  FileRef ref("/nonexistent/zembra/a.zref");
  EXPECT_EQ(maker(ref), "newer");
  // The name is accepted but the file does not exist: a file object that is not valid.
  ASSERT_NE(ref.file(), nullptr);
  EXPECT_FALSE(ref.file()->isValid());
  EXPECT_TRUE(ref.isNull());
}

TEST(FileRef, CatchAllResolverShadowsTheBuiltInTypes) {
  SuffixResolver &r = registered().newer;
  ZembraTest::StderrCapture quiet;
  r.catchAll = true;
  FileRef ref("/nonexistent/zembra/a.mp3");
  r.catchAll = false;
  EXPECT_EQ(maker(ref), "newer");
  EXPECT_EQ(maker(FileRef("/nonexistent/zembra/b.zoo")), "(none)");
}

TEST(FileRef, CopiesShareOneFileDeletedOnce) {
  registered();
  ZembraTest::ScratchFile s = ZembraTest::ScratchFile::withBytes(ByteVector("data"), ".zref");
  const int before = liveFiles;
  {
    FileRef a(s.name());
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(liveFiles, before + 1);
    FileRef b(a);
    FileRef c;
    c = b;
    FileRef &alias = c;
    c = alias; // self-assignment keeps the file
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_FALSE(a != c);
    EXPECT_EQ(a.file(), c.file());
    EXPECT_EQ(liveFiles, before + 1);

    FileRef separate(s.name());
    EXPECT_TRUE(a != separate);
    EXPECT_EQ(liveFiles, before + 2);

    EXPECT_TRUE(c.save());
    EXPECT_EQ(dynamic_cast<CountedFile *>(a.file())->saves, 1);
    // Reassigning copies lets go of their shares only; the last one deletes the file.
    b = separate;
    a = FileRef();
    EXPECT_EQ(liveFiles, before + 2);
    c = FileRef();
    EXPECT_EQ(liveFiles, before + 1);
  }
  EXPECT_EQ(liveFiles, before);
}

TEST(FileRef, TakesOwnershipOfAGivenFile) {
  ZembraTest::ScratchFile s = ZembraTest::ScratchFile::withBytes(ByteVector("data"), ".bin");
  const int before = liveFiles;
  {
    auto *f = new CountedFile(s.name(), "direct");
    FileRef ref(f);
    EXPECT_EQ(ref.file(), f);
    EXPECT_FALSE(ref.isNull());
    EXPECT_EQ(liveFiles, before + 1);
  }
  EXPECT_EQ(liveFiles, before);
}

TEST(FileRef, DefaultFileExtensions) {
  const StringList exts = FileRef::defaultFileExtensions();
  ASSERT_EQ(exts.size(), 16u);
  EXPECT_EQ(exts[0], "ogg");
  EXPECT_EQ(exts[1], "flac");
  EXPECT_EQ(exts[2], "mp3");
  EXPECT_EQ(exts[3], "mpc");
  EXPECT_EQ(exts[4], "wv");
  EXPECT_EQ(exts[5], "ape");
  EXPECT_EQ(exts[6], "opus");
  EXPECT_EQ(exts[7], "wav");
  EXPECT_EQ(exts[8], "aif");
  EXPECT_EQ(exts[9], "aiff");
  EXPECT_EQ(exts[10], "aifc");
  EXPECT_EQ(exts[11], "m4a");
  EXPECT_EQ(exts[15], "3g2");
}

namespace {
// Properties whose codec name is set as a format sets it.
class NamedProperties : public AudioProperties {
public:
  NamedProperties() : AudioProperties(Normal) {}
  int length() const override { return 0; }
  int bitrate() const override { return 0; }
  int sampleRate() const override { return 0; }
  int channels() const override { return 0; }
  using AudioProperties::setCodec;
};
} // namespace

// A codec name given as text reads back as the String made of it, whatever its length, and
// the last name set is the one kept.
TEST(AudioProperties, CodecNameAsTextOrString) {
  const std::string names[] = {"", "MP3", "Monkey's Audio", "fifteen chars..",
                               "sixteen chars...", "a rather longer codec name than most"};
  for (const std::string &name : names) {
    NamedProperties p;
    p.setCodec(name.c_str());
    EXPECT_EQ(p.codec(), String(name)) << name;
    EXPECT_FALSE(p.codec().isNull()) << name;
    p.setCodec(String("other"));
    EXPECT_EQ(p.codec(), String("other")) << name;
    p.setCodec(name.c_str());
    EXPECT_EQ(p.codec(), String(name)) << name;
  }
  NamedProperties none;
  EXPECT_TRUE(none.codec().isEmpty());
  none.setCodec(static_cast<const char *>(nullptr));
  EXPECT_TRUE(none.codec().isEmpty());
}
