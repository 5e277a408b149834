// The zembra tool: its output in both forms, its changes checked through the library, and its
// error reports and exit statuses.
#include "fileref.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

// What one run of the tool leaves behind. status stays -1 when fork or waitpid fails or a signal
// ends the tool, so no check for 0, 1 or 2 can pass by accident.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Root ignores file permissions, so the read-only case runs the tool as an unprivileged user.
// The build tree may not be reachable for that user, so the tool and its library are copied
// into a folder that is, and found there through LD_LIBRARY_PATH.
class ReachableCopy {
public:
  // If the folder cannot be set up, exe_ stays empty. execv then fails in the child and the run
  // reports status 127.
  ReachableCopy() {
    char tmpl[] = "/tmp/zembra-cli-XXXXXX";
    // mkdtemp creates the folder for its owner only (mode 0700). 0755 lets the unprivileged user
    // enter it.
    if (!mkdtemp(tmpl) || chmod(tmpl, 0755) != 0) return;
    dir_ = tmpl;
    exe_ = dir_ + "/zembra";
    // The dynamic loader looks for the library by its soname, so the copy has to bear that name
    // whatever the built file is called.
    lib_ = dir_ + "/" + ZEMBRA_CLI_LIB_SONAME;
    ZembraTest::writeFile(exe_, ZembraTest::readFile(ZEMBRA_CLI));
    ZembraTest::writeFile(lib_, ZembraTest::readFile(ZEMBRA_CLI_LIB));
    // The contents are copied without their mode. The tool needs execute permission for other
    // users, the library only read permission.
    chmod(exe_.c_str(), 0755);
    chmod(lib_.c_str(), 0644);
  }
  // rmdir removes only an empty folder, so the two files go first.
  ~ReachableCopy() {
    std::remove(exe_.c_str());
    std::remove(lib_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string &dir() const { return dir_; }
  const std::string &exe() const { return exe_; }

private:
  std::string dir_, exe_, lib_;
};

// Runs the tool directly (no shell), standard input read from `input`; `unprivileged` drops
// root first so that file permissions apply.
Result zembra(const std::vector<std::string> &args, bool unprivileged = false,
              const std::string &input = "/dev/null") {
  // The output goes to files rather than pipes. A long output could fill a pipe and block the tool
  // while the parent is still waiting for it to end.
  ScratchFile out(".out");
  ScratchFile err(".err");
  std::unique_ptr<ReachableCopy> copy;
  // Only root needs the copy; any other user is already bound by file permissions and can run the
  // built tool directly.
  if (unprivileged && geteuid() == 0) copy.reset(new ReachableCopy);
  const std::string exe = copy ? copy->exe() : std::string(ZEMBRA_CLI);
  // Text still in the stdio buffers would be duplicated into the child by fork and could come out
  // twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.name(), O_WRONLY | O_TRUNC);
    const int e = open(err.name(), O_WRONLY | O_TRUNC);
    const int i = open(input.c_str(), O_RDONLY);
    // _exit ends the child without running the cleanup that belongs to the test process. 126 and
    // 127 lie outside the tool's own statuses 0, 1 and 2, so a failed start cannot be taken for a
    // result.
    if (o < 0 || e < 0 || i < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(i, 0) < 0) _exit(126);
    if (copy) setenv("LD_LIBRARY_PATH", copy->dir().c_str(), 1);
    // Comes after the files were opened, as the other user might not be allowed to open them.
    // Descriptors that are already open stay usable.
    if (unprivileged) ZembraTest::dropPrivileges();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. Without a shell, quotes, empty
    // strings and bytes such as \xff reach the tool unchanged.
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv failed, as it does not return on success. Descriptor 2 is already
    // the error file, so the text ends up in Result::err.
    std::fprintf(stderr, "cannot run %s: %s\n", exe.c_str(), std::strerror(errno));
    _exit(127);
  }
  Result r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  // Read only after waitpid, when the tool has finished writing.
  const ByteVector o = ZembraTest::readFile(out.path());
  const ByteVector e = ZembraTest::readFile(err.path());
  r.out.assign(o.data(), o.size());
  r.err.assign(e.data(), e.size());
  return r;
}

std::string data(const char *fixture) {
  return ZembraTest::dataPath(fixture);
}

// Ten files with the same seven sample fields. The expected texts can therefore be fixed, and only
// the audio values differ from file to file.
const char *const Fixtures[] = {
    "api/tagged.mp3", "api/tagged.ogg",  "api/tagged.flac", "api/tagged.mpc",  "api/tagged.wv",
    "api/tagged.ape", "api/tagged.opus", "api/tagged.wav",  "api/tagged.aiff", "api/tagged.m4a"};

struct Props {
  int length, bitrate, sampleRate, channels;
};

// The properties as the library reports them; the tool must show the same.
Props propertiesOf(const std::string &path) {
  FileRef ref(path.c_str());
  const AudioProperties *p = ref.audioProperties();
  EXPECT_NE(p, nullptr) << path;
  // EXPECT_NE records the failure but does not leave the function, and ASSERT_NE cannot be used in
  // a function that returns a value. Hence the separate test, with zeros as the result.
  if (!p) return {0, 0, 0, 0};
  return {p->length(), p->bitrate(), p->sampleRate(), p->channels()};
}

// What the stream of each fixture records, from ffprobe and the encoders' input (0.5 s each).
struct Exact {
  // Compared with the end of a path by exactOf, so it includes the sub-folder.
  const char *fixture;
  const char *lengthText;
  int lengthMs;
  long long samples;
  int bits;
  const char *codec;
  bool lossless;
  const char *format;
  // The finished inside of a JSON array, quotes and commas included; jsonLine puts the brackets
  // around it.
  const char *tags;
};
// One row for each of the ten Fixtures and one for FLAC in Ogg. Samples and length agree through
// the sample rate: 4000 samples at 8000 Hz are 500 ms.
const Exact exactValues[] = {
    {"api/tagged.mp3", "0:00.500", 500, 22050, 0, "MP3", false, "MPEG", "\"ID3v2.3\",\"ID3v1\""},
    {"api/tagged.ogg", "0:00.500", 500, 22050, 0, "Vorbis", false, "Ogg Vorbis", "\"Xiph\""},
    {"api/tagged.flac", "0:00.500", 500, 4000, 16, "FLAC", true, "FLAC", "\"Xiph\""},
    {"api/tagged.mpc", "0:00.500", 500, 22050, 0, "Musepack SV8", false, "Musepack", "\"APE\""},
    {"api/flac-in-ogg.ogg", "0:00.500", 500, 4000, 16, "FLAC", true, "Ogg FLAC", "\"Xiph\""},
    {"api/tagged.wv", "0:00.500", 500, 11025, 16, "WavPack", true, "WavPack", "\"APE\""},
    {"api/tagged.ape", "0:00.500", 500, 22050, 16, "Monkey's Audio", true, "Monkey's Audio",
     "\"APE\""},
    {"api/tagged.opus", "0:00.500", 500, 24000, 0, "Opus", false, "Ogg Opus", "\"Xiph\""},
    {"api/tagged.wav", "0:00.500", 500, 4000, 16, "PCM", true, "WAV", "\"ID3v2.4\""},
    {"api/tagged.aiff", "0:00.500", 500, 4000, 16, "PCM", true, "AIFF", "\"ID3v2.4\""},
    {"api/tagged.m4a", "0:00.500", 500, 22050, 16, "ALAC", true, "MP4", "\"MP4\""},
};

// Finds the row whose fixture name ends the path. For a path ending in /api/tagged.ogg the last 14
// characters are compared with "api/tagged.ogg".
const Exact &exactOf(const std::string &path) {
  for (const Exact &e : exactValues) {
    // The length is tested first: for a shorter path the unsigned subtraction would wrap around,
    // and compare would throw for a start beyond the end.
    if (path.size() >= std::strlen(e.fixture) &&
        path.compare(path.size() - std::strlen(e.fixture), std::string::npos, e.fixture) == 0)
      return e;
  }
  // An unknown path fails the test, but the function returns a reference and so still needs a row
  // to return.
  ADD_FAILURE() << "no exact values for " << path;
  return exactValues[0];
}

// Spells out the plain form byte for byte. Bitrate, sample rate and channels come from the
// library, so for them the tool only has to agree with it; length and codec come from exactValues
// and are checked independently.
std::string humanBlock(const std::string &path) {
  const Props p = propertiesOf(path);
  const Exact &e = exactOf(path);
  return path + "\n" +
         "  title:       Sample Title\n"
         "  artist:      Sample Artist\n"
         "  album:       Sample Album\n"
         "  comment:     Sample Comment\n"
         "  genre:       Rock\n"
         "  year:        2004\n"
         "  track:       3\n"
         "  length:      " +
         e.lengthText + "\n" + "  bitrate:     " + std::to_string(p.bitrate) + " kbit/s\n" +
         "  sample rate: " + std::to_string(p.sampleRate) + " Hz\n" +
         "  channels:    " + std::to_string(p.channels) + "\n" + "  codec:       " + e.codec + "\n";
}

// fileJson comes in already quoted and escaped, while path is used to look up the expected values.
// The tests compare whole lines, so the order of the members is part of what is checked.
std::string jsonLine(const std::string &fileJson, const std::string &path) {
  const Props p = propertiesOf(path);
  return "{\"file\":" + fileJson +
         ",\"title\":\"Sample Title\",\"artist\":\"Sample Artist\",\"album\":\"Sample Album\","
         "\"comment\":\"Sample Comment\",\"genre\":\"Rock\",\"year\":2004,\"track\":3,"
         "\"length\":" +
         std::to_string(p.length) + ",\"bitrate\":" + std::to_string(p.bitrate) +
         ",\"samplerate\":" + std::to_string(p.sampleRate) +
         ",\"channels\":" + std::to_string(p.channels) +
         ",\"length_ms\":" + std::to_string(exactOf(path).lengthMs) +
         ",\"samples\":" + std::to_string(exactOf(path).samples) +
         ",\"bits_per_sample\":" + std::to_string(exactOf(path).bits) + ",\"codec\":\"" +
         exactOf(path).codec + "\",\"lossless\":" + (exactOf(path).lossless ? "true" : "false") +
         ",\"format\":\"" + exactOf(path).format + "\",\"tags\":[" + exactOf(path).tags +
         "],\"pictures\":[]}\n";
}

} // namespace

// All files go into one command, so the order of the blocks is checked along with their contents.
TEST(Cli, InfoShowsFieldsAndPropertiesOfEveryFormat) {
  std::vector<std::string> args = {"info"};
  std::string expected;
  for (const char *f : Fixtures) {
    args.push_back(ZembraTest::dataPath(f));
    // expected is empty only for the first file, so the blank line stands between blocks, not
    // before the first or after the last.
    expected += (expected.empty() ? "" : "\n") + humanBlock(args.back());
  }
  const Result r = zembra(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

TEST(Cli, InfoJsonPrintsOneObjectPerLine) {
  std::vector<std::string> args = {"info", "--json"};
  std::string expected;
  for (const char *f : Fixtures) {
    args.push_back(ZembraTest::dataPath(f));
    // The path is put between quotes as it is. That holds as long as the path of the test data has
    // no character that JSON has to escape.
    expected += jsonLine("\"" + args.back() + "\"", args.back());
  }
  const Result r = zembra(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(Cli, OutsideTextIsEscaped) {
  // A file name with a quote and a byte that is not UTF-8, and a title with characters that
  // JSON must escape or that a terminal would act on.
  ScratchFile s = ScratchFile::copyOf(data("api/tagged.flac"), "-\"q\xff.flac");
  {
    // The block ends the life of the FileRef before the tool opens the file.
    FileRef ref(s.name());
    ASSERT_NE(ref.tag(), nullptr);
    // Covers a quote, a backslash, a newline, a tab, other control characters, DEL, a letter of
    // two UTF-8 bytes and a character of four.
    ref.tag()->setTitle(String(u8"q\"b\\s\nl\tt\x01\x1f\x1b\x7f\u00e9\U0001F600", String::UTF8));
    ASSERT_TRUE(ref.save());
  }
  std::string name = s.path();
  // The last 9 bytes of the name are replaced by their expected form: -, quote and q are 3, the
  // byte FF is 1 and .flac is 5. The quote gains a backslash, and FF, which is not valid UTF-8,
  // becomes U+FFFD, the bytes EF BF BD.
  std::string nameJson = name.substr(0, name.size() - 9) + "-\\\"q\xEF\xBF\xBD.flac";
  Result r = zembra({"info", "--json", s.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  // JSON requires escapes only for the quote, the backslash and characters below 0x20. DEL (7F)
  // and the two characters outside ASCII are therefore expected unescaped.
  const std::string title =
      u8"\"title\":\"q\\\"b\\\\s\\nl\\tt\\u0001\\u001f\\u001b\x7f\u00e9\U0001F600\"";
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
  // same idiom is used in the tests below.
  EXPECT_EQ(r.out.rfind("{\"file\":\"" + nameJson + "\",", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(title), std::string::npos) << r.out;

  r = zembra({"info", s.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(name.substr(0, name.size() - 9) + "-\"q\xEF\xBF\xBD.flac\n", 0), 0u);
  // In the plain form the quote and the backslash stay as they are, but control characters turn
  // into visible text. 1B would start a terminal sequence, so it has to appear as \x1b, and DEL is
  // shown the same way here, unlike in JSON.
  EXPECT_NE(r.out.find(u8"  title:       q\"b\\s\\nl\\tt\\x01\\x1f\\x1b\\x7f\u00e9\U0001F600\n"),
            std::string::npos)
      << r.out;
}

TEST(Cli, SetChangesOnlyTheGivenFields) {
  std::vector<ScratchFile> copies;
  // Uses both spellings of an option, with a space and with an equals sign. The empty album and
  // the year 0 clear their fields, while comment and genre are not named and must keep their
  // sample values.
  std::vector<std::string> args = {"set",     "--title", u8"New \u2603", "--artist=Other",
                                   "--album", "",        "--year",       "0"};
  for (const char *f : Fixtures) {
    copies.push_back(ScratchFile::copyOf(data(f)));
    args.push_back(copies.back().path());
  }
  // An option behind the file names still applies to all of them, so each copy must end up with
  // track 9.
  args.push_back("--track");
  args.push_back("9");
  const Result r = zembra(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const ScratchFile &c : copies) {
    SCOPED_TRACE(c.path());
    FileRef ref(c.name());
    ASSERT_NE(ref.tag(), nullptr);
    const Tag *t = ref.tag();
    EXPECT_EQ(t->title(), String(u8"New \u2603", String::UTF8));
    EXPECT_EQ(t->artist(), "Other");
    EXPECT_EQ(t->album(), "");
    EXPECT_EQ(t->comment(), "Sample Comment");
    EXPECT_EQ(t->genre(), "Rock");
    EXPECT_EQ(t->year(), 0u);
    EXPECT_EQ(t->track(), 9u);
  }
}

TEST(Cli, FieldsAreSetRemovedAndShownOnEveryFormat) {
  std::vector<ScratchFile> copies;
  // Two --field options with one key add up to two values, and the case of the key does not
  // matter: artist=One and ARTIST=Twö give ARTIST both, in that order. COMMENT= without a value
  // removes the field, as --remove does for GENRE.
  std::vector<std::string> args = {"set",      "--field",    "ALBUMARTIST=Band",
                                   "--field",  "artist=One", "--field=ARTIST=Tw\u00f6",
                                   "--remove", "GENRE",      "--field",
                                   "COMMENT=", "--title",    "Generic"};
  for (const char *f : Fixtures) {
    copies.push_back(ScratchFile::copyOf(data(f)));
    args.push_back(copies.back().path());
  }
  Result r = zembra(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const ScratchFile &c : copies) {
    SCOPED_TRACE(c.path());
    r = zembra({"info", "--all", "--json", c.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The fields are expected in the order of their keys, with a list of values for each key even
    // when there is only one.
    EXPECT_NE(r.out.find("\"fields\":{\"ALBUM\":[\"Sample Album\"],\"ALBUMARTIST\":[\"Band\"],"
                         "\"ARTIST\":[\"One\",\"Tw\u00f6\"],"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"TITLE\":[\"Generic\"]"), std::string::npos) << r.out;
    // find distinguishes case, so lower-case member names such as "genre" elsewhere in the line do
    // not count as a hit.
    EXPECT_EQ(r.out.find("GENRE"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("COMMENT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    r = zembra({"info", "--all", c.path()});
    // The plain form has no lists: a key with two values takes two lines.
    EXPECT_NE(r.out.find("  fields:\n    ALBUM=Sample Album\n    ALBUMARTIST=Band\n"
                         "    ARTIST=One\n    ARTIST=Tw\u00f6\n"),
              std::string::npos)
        << r.out;
  }
}

// A key the file cannot store is named, the rest still saved, and the exit status is 1.
TEST(Cli, FieldsThatCannotBeStoredAreReported) {
  ScratchFile ogg = ScratchFile::copyOf(data("api/tagged.ogg"));
  // Xiph comment keys are ASCII without '=' (the first '=' ends the key here).
  Result r = zembra({"set", "--field", "K\u00e9Y=x", "--field", "MOOD=calm", ogg.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("K\u00e9Y"), std::string::npos) << r.err;
  FileRef ref(ogg.name());
  ASSERT_NE(ref.file(), nullptr);
  // MOOD stands behind the refused key on the command line, so its value shows that the tool went
  // on past the refusal.
  EXPECT_EQ(ref.file()->property("MOOD").toString(), "calm");
  EXPECT_TRUE(ref.file()->property(String("K\u00e9Y", String::UTF8)).isEmpty());
}

TEST(Cli, FailuresAreNamedAndTheOthersStillDone) {
  ScratchFile wav("-tone.wma");
  // The extension is not a known one, and the twelve bytes end where the first chunk would begin.
  // The file is expected to be reported as of unknown type, not as damaged.
  ZembraTest::writeFile(wav.path(), ByteVector("RIFF....WAVE"));
  // Here the name gives a type that the contents do not bear out, which leads to the other
  // message, the one about a damaged file.
  ScratchFile garbage = ScratchFile::withBytes(ByteVector("not an ogg stream at all"), ".ogg");
  const std::string good = ZembraTest::dataPath("api/tagged.ogg");
  // The good file stands in the middle, so its output shows that the tool went on after the errors
  // before it and was not undone by those after it.
  const Result r = zembra({"info", "/nonexistent/zembra/missing.mp3", wav.path(), good,
                           garbage.path(), ZembraTest::dataPath("api")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, humanBlock(good));
  // Compares the whole of standard error, so the messages must come in the order of the arguments,
  // and a new supported extension has to be added to this text.
  EXPECT_EQ(r.err, "zembra: /nonexistent/zembra/missing.mp3: No such file or directory\n"
                   "zembra: " +
                       wav.path() +
                       ": unknown file type (known extensions: .ogg, .flac, .mp3, .mpc, .wv, .ape, "
                       ".opus, .wav, .aif, .aiff, .aifc, .m4a, .m4b, .m4p, .mp4, .3g2)\n"
                       "zembra: " +
                       garbage.path() +
                       ": not a valid file of its type, or damaged\n"
                       "zembra: " +
                       ZembraTest::dataPath("api") + ": Is a directory\n");

  const Result set = zembra({"set", "--title", "x", "/nonexistent/zembra/missing.flac"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.err, "zembra: /nonexistent/zembra/missing.flac: No such file or directory\n");
}

// Files that only carry an .mp3 name (an empty file, a device) are refused and left as they
// were, rather than turned into a file of tags. Another format under the name is opened by what
// it holds, and its own tag is written.
TEST(Cli, SetRefusesWhatIsNoMPEGFile) {
  ScratchFile musepack = ScratchFile::copyOf(data("mpeg-invalid-musepack-named.mp3"), ".mp3");
  ScratchFile empty = ScratchFile::withBytes(ByteVector(), ".mp3");
  ScratchFile device(".mp3");
  // symlink fails when the name exists, so the scratch file makes way for a link of the same name.
  std::remove(device.name());
  ASSERT_EQ(symlink("/dev/null", device.name()), 0);
  const Result r = zembra({"set", "--title", "x", musepack.path(), empty.path(), device.path()});
  EXPECT_EQ(r.status, 1);
  const std::string invalid = ": not a valid file of its type, or damaged\n";
  // The Musepack file was named first but has no line here. Only the empty file and the device are
  // refused.
  EXPECT_EQ(r.err, "zembra: " + empty.path() + invalid + "zembra: " + device.path() + invalid);
  EXPECT_EQ(ZembraTest::readFile(empty.path()).size(), 0u);
  FileRef saved(musepack.name());
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.file()->formatName(), "Musepack");
  EXPECT_EQ(saved.tag()->title(), "x");
  EXPECT_EQ(saved.audioProperties()->codec(), "Musepack SV8");
}

TEST(Cli, ReadOnlyFileIsReportedAndLeftAlone) {
  ScratchFile readOnly = ScratchFile::copyOf(data("api/tagged.mp3"));
  ScratchFile writable = ScratchFile::copyOf(data("api/tagged.flac"));
  ASSERT_EQ(chmod(readOnly.name(), 0444), 0);
  // When the tests run as root, the tool runs as another user and could not save a file that only
  // its owner may write. 0666 makes sure that only the first file is refused.
  ASSERT_EQ(chmod(writable.name(), 0666), 0);
  const ByteVector before = ZembraTest::readFile(readOnly.path());
  // The third argument asks for an unprivileged run, because root would be able to write to the
  // read-only file.
  const Result r = zembra({"set", "--title", "Changed", readOnly.path(), writable.path()}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembra: " + readOnly.path() + ": cannot save: the file is read-only\n");
  // The refusal must come without any change: the file is compared byte for byte with its earlier
  // contents.
  EXPECT_EQ(ZembraTest::readFile(readOnly.path()), before);
  FileRef changed(writable.name());
  ASSERT_NE(changed.tag(), nullptr);
  EXPECT_EQ(changed.tag()->title(), "Changed");
}

// --id3v2-version and --padding reach the file; wrong values are wrong usage.
TEST(Cli, SetWritesTheAskedID3v2VersionAndPadding) {
  ScratchFile copy = ScratchFile::copyOf(data("api/tagged.mp3"));
  const Result r =
      zembra({"set", "--id3v2-version", "3", "--padding=0", "--title", "Three", copy.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  const ByteVector bytes = ZembraTest::readFile(copy.path());
  ASSERT_TRUE(bytes.startsWith("ID3"));
  // The byte after the letters ID3 is the major version of the tag.
  EXPECT_EQ(bytes[3], 3);
  // No padding: the frames end where the tag does.
  const unsigned int size = (bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 |
                            (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F);
  // The size is stored in four bytes of 7 bits each and does not count the 10 bytes of the header.
  // Size bytes 0, 0, 1, 5 would give 128 + 5 = 133, so the last byte of the tag is bytes[142].
  // Padding consists of zeros; a non-zero byte there shows that there is none.
  EXPECT_NE(bytes[10 + size - 1], 0);
  FileRef ref(copy.name());
  EXPECT_EQ(ref.tag()->title(), "Three");
  // A value that cannot be used is wrong usage and gives 2, as distinct from 1 for a file that
  // failed.
  for (const char *bad : {"2", "5", "x"}) {
    const Result wrong = zembra({"set", "--id3v2-version", bad, "--title", "x", copy.path()});
    EXPECT_EQ(wrong.status, 2);
  }
  EXPECT_EQ(zembra({"set", "--padding", "-3", "--title", "x", copy.path()}).status, 2);
}

TEST(Cli, WrongUsageExitsWithTwoAndTouchesNothing) {
  ScratchFile copy = ScratchFile::copyOf(data("api/tagged.mp3"));
  const ByteVector before = ZembraTest::readFile(copy.path());
  const std::string f = copy.path();
  // The numbers must be refused whole: 4294967296 is 2 to the power of 32, which a 32-bit field
  // would wrap to 0 and so clear the track, and 3/12 must not be read as 3. Other rows leave out
  // the command, the file or a value, use an option with the wrong command, or make -j take the
  // file name as its number.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", f},
      {"info"},
      {"set", f},
      {"set", "--title", "x"},
      {"set", "--year", "abc", f},
      {"set", "--year", "-1", f},
      {"set", "--track", "4294967296", f},
      {"set", "--track", "3/12", f},
      {"set", f, "--title"},
      {"set", "--title", "bad \xff utf-8", f},
      {"set", "--json", f},
      {"info", "--title", "x", f},
      {"info", "--bogus", f},
      {"info", "-j", f},
      {"set", "--field", "NOEQUALS", f},
      {"set", "--field", "=value", f},
      {"set", "--remove", f},
      {"info", "--field", "A=b", f},
      {"set", "--all", f},
  };
  for (const auto &args : cases) {
    // Adds the arguments to the message of a failure. The brackets make an empty list or an odd
    // byte visible.
    std::string joined;
    for (const auto &a : args)
      joined += " [" + a + "]";
    SCOPED_TRACE(joined);
    const Result r = zembra(args);
    EXPECT_EQ(r.status, 2);
    // Wrong usage prints nothing to standard output; the message with the tool's name and a hint
    // at --help goes to standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("zembra: "), std::string::npos);
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
  // All cases share one copy, so a single comparison after the loop covers them: a change made by
  // any of them would still be there.
  EXPECT_EQ(ZembraTest::readFile(f), before);
}

TEST(Cli, HelpDescribesEveryOption) {
  // Help has to win wherever it stands, even behind a command and a file name. It is a normal
  // result, so it gives status 0 and leaves standard error empty.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"info", "--help"}, {"set", "x.mp3", "--help"}}) {
    const Result r = zembra(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Each of the four calls must give the full text, since all of them are searched for the same
    // words. A new option should be added to this list.
    for (const char *word : {"info",
                             "set",
                             "--json",
                             "--title",
                             "--artist",
                             "--album",
                             "--comment",
                             "--genre",
                             "--year",
                             "--track",
                             "--id3v2-version",
                             "--padding",
                             "--picture",
                             "--picture-type",
                             "--remove-pictures",
                             "pictures --extract",
                             "--help",
                             "--version",
                             "--all",
                             "--field",
                             "--remove",
                             "KEY=VALUE",
                             "Exit status"})
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  const Result v = zembra({"--version"});
  EXPECT_EQ(v.status, 0);
  // Only the beginning is compared, so the version number itself may change.
  EXPECT_EQ(v.out.rfind("zembra ", 0), 0u);
}

namespace {
// A real 1x1 PNG (made by ffmpeg) and the first bytes of a JPEG: the tool tells them apart.
const unsigned char Png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                             0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                             0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                             0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                             0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00,
                             0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// Its 12 bytes are the size that the info lines below must show, next to 69 for the PNG. They are
// enough to recognise the type.
const unsigned char Jpeg[] = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 1};
} // namespace

TEST(Cli, PicturesAreAddedShownExtractedAndRemovedOnEveryFormat) {
  ScratchFile png(".png"), jpeg(".jpg"), text(".txt");
  ZembraTest::writeFile(png.path(), ByteVector(reinterpret_cast<const char *>(Png), sizeof Png));
  ZembraTest::writeFile(jpeg.path(), ByteVector(reinterpret_cast<const char *>(Jpeg), sizeof Jpeg));
  ZembraTest::writeFile(text.path(), ByteVector("not an image"));
  char tmpl[] = "/tmp/zembra-cli-pictures-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const char *f : Fixtures) {
    const std::string fixture = f;
    // Keeps the extension of the fixture, the part from the last dot on: "api/tagged.opus" gives
    // ".opus".
    ScratchFile s = ScratchFile::copyOf(data(f), fixture.substr(fixture.rfind('.')));
    // Anything but the four image types is refused, and the file left alone.
    const ByteVector before = ZembraTest::readFile(s.path());
    Result r = zembra({"set", "--picture", text.path(), s.path()});
    EXPECT_EQ(r.status, 1) << f;
    EXPECT_NE(r.err.find("not a JPEG, PNG, GIF or WebP image"), std::string::npos) << r.err;
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == before) << f;
    // The picture types end at 20, so 21 is wrong usage and gives 2, while a picture file that is
    // not an image is a failure and gives 1.
    EXPECT_EQ(zembra({"set", "--picture-type", "21", "--picture", png.path(), s.path()}).status, 2);

    // --picture-type applies to what comes after it. The JPEG is named before it and is expected
    // as a front cover, type 3, while the PNG gets type 4.
    r = zembra({"set", "--picture", jpeg.path(), "--picture-type", "4", "--picture", png.path(),
                s.path()});
    ASSERT_EQ(r.status, 0) << f << r.err;
    r = zembra({"info", s.path()});
    EXPECT_NE(r.out.find("  picture:     3 (Front cover), image/jpeg, 12 bytes\n"),
              std::string::npos)
        << f << r.out;
    // MP4 keeps no picture type: every cover reads back as the front one.
    const bool typed = fixture != "api/tagged.m4a";
    EXPECT_NE(r.out.find(typed ? "  picture:     4 (Back cover), image/png, 69 bytes\n"
                               : "  picture:     3 (Front cover), image/png, 69 bytes\n"),
              std::string::npos)
        << f << r.out;
    EXPECT_NE(r.out.find("  title:       Sample Title\n"), std::string::npos) << r.out;
    r = zembra({"info", "--json", s.path()});
    EXPECT_NE(r.out.find("{\"type\":3,\"mime\":\"image/jpeg\",\"description\":\"\","
                         "\"size\":12}"),
              std::string::npos)
        << r.out;

    // The names are built from the base name only: a path cannot lead out of the folder.
    r = zembra({"pictures", "--extract", dir, s.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string base = s.path().substr(s.path().rfind('/') + 1);
    std::vector<std::string> names;
    // Splits the output into lines, one name for each extracted file. nl is the end of the current
    // line and the search goes on behind it; text without a final newline is not counted.
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
      names.push_back(r.out.substr(at, nl - at));
    ASSERT_EQ(names.size(), 2u) << r.out;
    for (const std::string &name : names) {
      EXPECT_EQ(name.rfind(dir + "/" + base + ".", 0), 0u) << name;
      // The extension tells which of the two pictures the file should hold. The length is tested
      // first so that the start position for compare cannot wrap around.
      const bool isPng = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
      EXPECT_TRUE(ZembraTest::readFile(name) ==
                  (isPng ? ByteVector(reinterpret_cast<const char *>(Png), sizeof Png)
                         : ByteVector(reinterpret_cast<const char *>(Jpeg), sizeof Jpeg)))
          << name;
      // Removed in each round, so that the next format finds an empty folder and the rmdir at the
      // end can succeed.
      std::remove(name.c_str());
    }

    r = zembra({"set", "--remove-pictures", s.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    r = zembra({"info", s.path()});
    // "picture:" appears in no other line of the plain form, so its absence means that both
    // pictures are gone. The title is checked next to show that the fields stayed.
    EXPECT_EQ(r.out.find("picture:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  title:       Sample Title\n"), std::string::npos) << r.out;
  }
  // FLAC stores the size of the image (this one made by flac --picture): it is shown.
  const Result flac = zembra({"info", data("flac-picture.flac")});
  EXPECT_NE(flac.out.find("  picture:     3 (Front cover), image/png, 96 bytes, 8x8, \"cover\"\n"),
            std::string::npos)
      << flac.out;
  // A target folder that does not exist is a failure of the run (1), while pictures without
  // --extract is wrong usage (2).
  EXPECT_EQ(zembra({"pictures", "--extract", dir + "/missing", data("api/tagged.mp3")}).status, 1);
  EXPECT_EQ(zembra({"pictures", data("api/tagged.mp3")}).status, 2);
  rmdir(dir.c_str());
}

TEST(Cli, InfoShowsTheClockLengthAndFormatsByContent) {
  // An Ogg FLAC stream named .ogg opens by what it holds; the length is m:ss.mmm.
  const std::string flacInOgg = data("api/flac-in-ogg.ogg");
  const Result r = zembra({"info", flacInOgg});
  EXPECT_EQ(r.status, 0) << r.err;
  const Props p = propertiesOf(flacInOgg);
  // This file has no fields, yet their labels are still expected, with nothing behind the colon,
  // not even a space. 4000 samples at 8000 Hz make the length of 0:00.500.
  EXPECT_EQ(r.out, flacInOgg +
                       "\n  title:\n  artist:\n  album:\n  comment:\n  genre:\n  year:\n"
                       "  track:\n  length:      0:00.500\n  bitrate:     " +
                       std::to_string(p.bitrate) +
                       " kbit/s\n  sample rate: 8000 Hz\n"
                       "  channels:    1\n  codec:       FLAC\n");
  const Result json = zembra({"info", "--json", flacInOgg});
  EXPECT_NE(json.out.find(",\"length_ms\":500,\"samples\":4000,\"bits_per_sample\":16,"
                          "\"codec\":\"FLAC\",\"lossless\":true,\"format\":\"Ogg FLAC\","
                          "\"tags\":[\"Xiph\"],\"pictures\":[]}"),
            std::string::npos)
      << json.out;
}

namespace {
// The exit status with standard output on /dev/full (a full disk), or on a pipe whose reading
// end is closed when `target` is null; standard error goes to `err`.
int statusWithStdout(const std::vector<std::string> &args, const char *target, std::string &err) {
  ScratchFile errFile(".err");
  int fds[2] = {-1, -1};
  if (!target && pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = target ? open(target, O_WRONLY) : fds[1];
    const int e = open(errFile.name(), O_WRONLY | O_TRUNC);
    // A write to a pipe fails only when no process holds its reading end, so the child has to give
    // up its inherited copy before it becomes the tool.
    if (!target) close(fds[0]);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    std::vector<char *> argv = {const_cast<char *>(ZEMBRA_CLI)};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZEMBRA_CLI, argv.data());
    _exit(127);
  }
  // The parent closes its copies for the same reason; it does not read from the pipe.
  if (!target) {
    close(fds[0]);
    close(fds[1]);
  }
  int status = 0;
  const bool exited = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  const ByteVector e = ZembraTest::readFile(errFile.path());
  err.assign(e.data(), e.size());
  // -1 also covers a tool ended by a signal. A write to a closed pipe raises SIGPIPE, which ends a
  // process by default, so a test that expects 1 also requires the tool to survive that signal and
  // report the error itself.
  return exited ? WEXITSTATUS(status) : -1;
}

// The tag kinds in the file: "id3v2", "id3v1", "ape" (any APE tag, one without items too),
// "xiph" (a comment with fields or a FLAC picture) and "mp4" (with items) as mutagen finds them;
// "info" (a WAV INFO list) and "text" (AIFF text chunks) from a walk of the chunks, which
// mutagen does not read. Space-separated.
std::string tagKinds(const std::string &path) {
  std::string out;
  // mutagen serves as an independent reader, so the tool is not judged by its own library.
  // load_v1=False keeps an ID3v1 tag from being counted as id3v2. The chunk walk starts behind the
  // 12 bytes of the RIFF or FORM header and rounds odd sizes up: a chunk of 5 bytes advances 8 + 5
  // + 1 = 14. Each kind is printed once, in the order it was found, so the expected texts must
  // keep that order.
  ZembraTest::run(
      "/usr/bin/python3 -c 'import sys, struct, mutagen, mutagen.id3, mutagen.apev2\n"
      "p = sys.argv[1]; b = open(p, \"rb\").read(); k = []\n"
      "try:\n  mutagen.id3.ID3(p, load_v1=False); k.append(\"id3v2\")\n"
      "except Exception: pass\n"
      "try:\n  f = mutagen.File(p)\n"
      "except Exception: f = None\n"
      "v = getattr(f, \"tags\", None)\n"
      "if type(v).__name__ in (\"_WaveID3\", \"_IFFID3\") and len(v): k.append(\"id3v2\")\n"
      "if b[-128:-125] == b\"TAG\": k.append(\"id3v1\")\n"
      "try:\n  mutagen.apev2.APEv2(p); k.append(\"ape\")\n"
      "except Exception: pass\n"
      "if type(v).__name__ in (\"VCFLACDict\", \"OggVCommentDict\", \"OggFLACVComment\", "
      "\"OggOpusVComment\") and (len(v) or getattr(f, \"pictures\", None)): k.append(\"xiph\")\n"
      "if type(v).__name__ == \"MP4Tags\" and len(v): k.append(\"mp4\")\n"
      "at, order = 12, \"<\" if b[:4] == b\"RIFF\" else \">\"\n"
      "while b[:4] in (b\"RIFF\", b\"FORM\") and at + 8 <= len(b):\n"
      "  cid, size = b[at:at + 4], struct.unpack(order + \"I\", b[at + 4:at + 8])[0]\n"
      "  if cid == b\"LIST\" and b[at + 8:at + 12] == b\"INFO\" and size > 4: k.append(\"info\")\n"
      "  if cid in (b\"NAME\", b\"AUTH\", b\"ANNO\", b\"(c) \"): k.append(\"text\")\n"
      "  at += 8 + size + (size & 1)\n"
      "print(\" \".join(sorted(set(k), key=k.index)))' " +
          ZembraTest::shellQuote(path),
      &out);
  return out;
}

// The audio of the file: for MP3, Musepack, Monkey's Audio and WavPack the md5 of its bytes once
// mutagen has removed every ID3 and APE tag (decoders read trailing tags as audio), else the
// decoded audio's md5 as ffmpeg computes it.
std::string audioMd5(const std::string &path) {
  std::string out;
  const std::string ext = path.substr(path.rfind('.'));
  // mutagen removes the tags from a temporary copy, so taking the checksum does not change the
  // file under test. Any tag left in would alter the sum and hide whether the audio stayed the
  // same.
  if (ext == ".mp3" || ext == ".mpc" || ext == ".ape" || ext == ".wv")
    ZembraTest::run(
        "/usr/bin/python3 -c 'import sys, os, hashlib, shutil, tempfile, mutagen.id3, "
        "mutagen.apev2\n"
        "d = tempfile.mkdtemp(); t = os.path.join(d, \"a\"); shutil.copy(sys.argv[1], t)\n"
        "mutagen.id3.delete(t, delete_v1=True, delete_v2=True); mutagen.apev2.delete(t)\n"
        "print(hashlib.md5(open(t, \"rb\").read()).hexdigest()); shutil.rmtree(d)' " +
            ZembraTest::shellQuote(path),
        &out);
  else
    ZembraTest::run("ffmpeg -v error -i " + ZembraTest::shellQuote(path) +
                        " -map 0:a -f md5 - 2>/dev/null",
                    &out);
  return out;
}

bool haveMutagenAndFfmpeg() {
  // Asks the same interpreter that the helpers call, since mutagen may be installed for another
  // one only.
  return ZembraTest::run("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") == 0 &&
         ZembraTest::haveTool("ffmpeg");
}
} // namespace

TEST(Cli, WriteErrorsOnStandardOutputFailEveryCommand) {
  ScratchFile copy = ScratchFile::copyOf(data("api/tagged.mp3"));
  // set and strip get -v because they have to print something for the write to fail. Without it
  // set is silent, as SetChangesOnlyTheGivenFields shows.
  const std::vector<std::vector<std::string>> cases = {{"--version"},
                                                       {"--help"},
                                                       {"strip", "--help"},
                                                       {"info", data("api/tagged.ogg")},
                                                       {"info", "--json", data("api/tagged.flac")},
                                                       {"set", "-v", "--title", "x", copy.path()},
                                                       {"strip", "-v", "--id3v1", copy.path()}};
  for (const auto &args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    std::string err;
    // /dev/full opens normally but refuses the data with "no space left". With buffered output
    // that may show only when the buffer is flushed, so the tool has to check for it before it
    // chooses its exit status.
    EXPECT_EQ(statusWithStdout(args, "/dev/full", err), 1);
    EXPECT_NE(err.find("cannot write to standard output"), std::string::npos) << err;
    // The null target selects the pipe without a reader; the status must be the same 1 as for a
    // full disk.
    EXPECT_EQ(statusWithStdout(args, nullptr, err), 1);
  }
  // Quiet commands write nothing, so nothing fails.
  std::string err;
  EXPECT_EQ(statusWithStdout({"info", "-q", data("api/tagged.ogg")}, "/dev/full", err), 0) << err;
}

TEST(Cli, StripRemovesExactlyTheKindsNamedAndKeepsTheAudio) {
  if (!haveMutagenAndFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
  struct Case {
    const char *fixture;
    // An empty list runs strip without naming a kind, which has to remove all the kinds listed in
    // before.
    std::vector<std::string> kinds; // options given
    const char *before, *after;     // kinds mutagen sees
  };
  // A kind that the file does not have must be accepted and change nothing, as with --xiph on an
  // MP3. For WAV and AIFF the plain strip also removes the INFO list and the text chunks, while
  // --id3v2 leaves them in place.
  const Case cases[] = {
      {"mpeg-all-tags-mutagen.mp3", {}, "id3v2 id3v1 ape", ""},
      {"mpeg-all-tags-mutagen.mp3", {"--id3v1"}, "id3v2 id3v1 ape", "id3v2 ape"},
      {"mpeg-all-tags-mutagen.mp3", {"--id3v2"}, "id3v2 id3v1 ape", "id3v1 ape"},
      {"mpeg-all-tags-mutagen.mp3", {"--ape"}, "id3v2 id3v1 ape", "id3v2 id3v1"},
      {"mpeg-all-tags-mutagen.mp3", {"--ape", "--id3v2"}, "id3v2 id3v1 ape", "id3v1"},
      {"mpeg-all-tags-mutagen.mp3", {"--xiph"}, "id3v2 id3v1 ape", "id3v2 id3v1 ape"},
      {"mpc-sv8-ape-id3v1-id3v2.mpc", {}, "id3v2 id3v1 ape", ""},
      {"mpc-sv8-ape-id3v1-id3v2.mpc", {"--ape"}, "id3v2 id3v1 ape", "id3v2 id3v1"},
      {"mpc-sv8-ape-id3v1-id3v2.mpc", {"--id3v1", "--id3v2"}, "id3v2 id3v1 ape", "ape"},
      {"api/tagged.flac", {}, "xiph", ""},
      {"api/tagged.flac", {"--id3v1"}, "xiph", "xiph"},
      {"flac-picture.flac", {"--xiph"}, "xiph", ""},
      {"flac-id3v2-id3v1-no-comment.flac", {"--id3v1"}, "id3v2 id3v1", "id3v2"},
      {"api/tagged.ogg", {}, "xiph", ""},
      {"api/tagged.ogg", {"--ape"}, "xiph", "xiph"},
      {"oggflac-tagged.oga", {"--xiph"}, "xiph", ""},
      {"monkeysaudio-3990-stereo-44100-tagged.ape", {}, "ape", ""},
      {"wavpack-24bit-48000-tagged.wv", {}, "ape", ""},
      {"wavpack-24bit-48000-tagged.wv", {"--id3v1"}, "ape", "ape"},
      {"wavpack-ape-id3v1.wv", {}, "id3v1 ape", ""},
      {"wavpack-ape-id3v1.wv", {"--ape"}, "id3v1 ape", "id3v1"},
      {"wavpack-ape-id3v1.wv", {"--id3v1"}, "id3v1 ape", "ape"},
      {"monkeysaudio-3990-stereo-44100-tagged.ape", {"--ape"}, "ape", ""},
      {"monkeysaudio-id3v2-in-front-ape.ape", {"--id3v2"}, "id3v2 ape", "ape"},
      {"monkeysaudio-id3v2-in-front-ape.ape", {}, "id3v2 ape", ""},
      {"wavpack-id3v2-in-front.wv", {"--id3v2"}, "id3v2", ""},
      {"wavpack-id3v2-in-front.wv", {"--ape"}, "id3v2", "id3v2"},
      {"mpc-sv8-ape.mpc", {"--ape"}, "ape", ""},
      {"flac-id3v2-id3v1-no-comment.flac", {}, "id3v2 id3v1", ""},
      {"flac-id3v2-id3v1-no-comment.flac", {"--id3v2"}, "id3v2 id3v1", "id3v1"},
      {"api/tagged.opus", {}, "xiph", ""},
      {"api/tagged.opus", {"--id3v2"}, "xiph", "xiph"},
      {"wav-id3-info-mutagen.wav", {}, "id3v2 info", ""},
      {"wav-id3-info-mutagen.wav", {"--id3v2"}, "id3v2 info", "info"},
      {"wav-id3-info-mutagen.wav", {"--xiph"}, "id3v2 info", "id3v2 info"},
      {"aiff-pcm16-id3-name-ffmpeg.aiff", {}, "id3v2 text", ""},
      {"aiff-pcm16-id3-name-ffmpeg.aiff", {"--id3v2"}, "id3v2 text", "text"},
      {"api/tagged.m4a", {}, "mp4", ""},
      {"api/tagged.m4a", {"--id3v2"}, "mp4", "mp4"},
  };
  for (const Case &c : cases) {
    const std::string fixture = c.fixture;
    SCOPED_TRACE(fixture + (c.kinds.empty() ? "" : " " + c.kinds[0]));
    ScratchFile s = ScratchFile::copyOf(data(c.fixture), fixture.substr(fixture.rfind('.')));
    // Makes sure that the fixture really holds these kinds. Otherwise finding them gone later
    // would prove nothing. The newline comes from Python's print.
    ASSERT_EQ(tagKinds(s.path()), std::string(c.before) + "\n");
    const std::string md5 = audioMd5(s.path());
    // If the tools failed, both checksums would be empty and equal, and the comparison at the end
    // would pass without having tested anything.
    ASSERT_FALSE(md5.empty());
    std::vector<std::string> args = {"strip", "-v"};
    args.insert(args.end(), c.kinds.begin(), c.kinds.end());
    args.push_back(s.path());
    const Result r = zembra(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The name is expected even in the cases where nothing was there to remove.
    EXPECT_EQ(r.out, s.path() + "\n");
    EXPECT_EQ(tagKinds(s.path()), std::string(c.after) + "\n");
    EXPECT_EQ(audioMd5(s.path()), md5);
  }
}

namespace {
// The "file" value of each line of info --json output.
std::vector<std::string> jsonFiles(const std::string &out) {
  std::vector<std::string> files;
  // Relies on "file" being the first member of each object, as in jsonLine.
  const std::string key = "{\"file\":\"";
  for (size_t at = 0; (at = out.find(key, at)) != std::string::npos;) {
    at += key.size();
    // The value ends at the next quote, which is right only for names without an escaped quote,
    // such as those of Tree.
    files.push_back(out.substr(at, out.find('"', at) - at));
  }
  return files;
}

// A folder tree for -r, readable by anyone: audio files, a text file, a link to a file, a link
// to a folder, and a file and a folder no one may read.
class Tree {
public:
  Tree() {
    char tmpl[] = "/tmp/zembra-cli-tree-XXXXXX";
    // On failure root_ stays empty. The tests assert that it is not before they use the folder.
    if (!mkdtemp(tmpl)) return;
    root_ = tmpl;
    // Lets the unprivileged user enter, as mkdtemp gives access to the owner only.
    chmod(root_.c_str(), 0755);
    mkdir((root_ + "/sub").c_str(), 0755);
    add("a.mp3", ZembraTest::readFile(data("api/tagged.mp3")));
    add("b.ogg", ZembraTest::readFile(data("api/tagged.ogg")));
    add("notes.txt", ByteVector("not audio at all\n"));
    add("sub/c.flac", ZembraTest::readFile(data("api/tagged.flac")));
    add("sub/d.mpc", ZembraTest::readFile(data("api/tagged.mpc")));
    // The other formats, and one whose name says nothing: it is known by its contents.
    const char *const others[][2] = {
        {"sub/e.wv", "api/tagged.wv"},        {"sub/f.ape", "api/tagged.ape"},
        {"sub/g.opus", "api/tagged.opus"},    {"sub/h.wav", "api/tagged.wav"},
        {"sub/i.aiff", "api/tagged.aiff"},    {"sub/j.m4a", "api/tagged.m4a"},
        {"sub/k.audio", "oggflac-tagged.oga"}};
    for (const auto &o : others)
      add(o[0], ZembraTest::readFile(data(o[1])));
    add("secret.mp3", ZembraTest::readFile(data("api/tagged.mp3")));
    // Mode 0 stops ordinary users but not root, so the tests that expect an error here run the
    // tool unprivileged.
    chmod((root_ + "/secret.mp3").c_str(), 0);
    mkdir((root_ + "/locked").c_str(), 0755);
    add("locked/hidden.mp3", ZembraTest::readFile(data("api/tagged.mp3")));
    // Locked only after it was filled, as nothing could be added afterwards by an ordinary user.
    chmod((root_ + "/locked").c_str(), 0);
    // A relative target is resolved from the folder that holds the link, so this points to the
    // a.mp3 beside it and the next one to the sub-folder.
    symlink("a.mp3", (root_ + "/link.mp3").c_str());
    symlink("sub", (root_ + "/linkdir").c_str());
    // A loop of links, walked at most once even with --follow.
    symlink("..", (root_ + "/sub/up").c_str());
  }
  ~Tree() { ZembraTest::run("rm -rf " + ZembraTest::shellQuote(root_)); }
  const std::string &root() const { return root_; }

private:
  void add(const std::string &name, const ByteVector &bytes) {
    ZembraTest::writeFile(root_ + "/" + name, bytes);
    // chmod is not subject to the umask, so the unprivileged user can read the file whatever the
    // umask of the test run is.
    chmod((root_ + "/" + name).c_str(), 0644);
  }
  std::string root_;
};
} // namespace

TEST(Cli, RecursiveWalksFoldersSkipsUnknownTypesAndReportsUnreadableFiles) {
  Tree tree;
  ASSERT_FALSE(tree.root().empty());
  const std::string &root = tree.root();
  // The audio files of the sub-folder, in name order, as reached through `folder`.
  const auto sub = [&root](const std::string &folder) {
    std::vector<std::string> names;
    for (const char *n :
         {"c.flac", "d.mpc", "e.wv", "f.ape", "g.opus", "h.wav", "i.aiff", "j.m4a", "k.audio"})
      names.push_back(root + "/" + folder + "/" + n);
    return names;
  };
  // Takes the first list by value and returns it extended, so top can be used again for the second
  // expectation.
  const auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Without --follow a link to a file is still read, so link.mp3 belongs here, but the link to a
  // folder is not entered and linkdir is missing from the first result. The files of a folder come
  // before those of its sub-folders.
  const std::vector<std::string> top = {root + "/a.mp3", root + "/b.ogg", root + "/link.mp3"};
  // Runs unprivileged, because root could read secret.mp3 and enter locked, and neither error
  // would appear.
  Result r = zembra({"info", "--json", "-r", root}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(jsonFiles(r.out), join(top, sub("sub")));
  // Only the unreadable folder and file are named; the text file is no error.
  EXPECT_EQ(r.err, "zembra: " + root + "/locked: Permission denied\nzembra: " + root +
                       "/secret.mp3: Permission denied\n");
  EXPECT_NE(r.out.find("\"format\":\"Ogg FLAC\""), std::string::npos) << r.out;

  // The link back up is not walked again.
  r = zembra({"info", "--json", "--recursive", "--follow", root}, true);
  EXPECT_EQ(jsonFiles(r.out), join(join(top, sub("linkdir")), sub("sub")));
  // Named on the command line, a file of unknown type is an error; a folder without -r too.
  r = zembra({"info", root + "/notes.txt", root});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("notes.txt: unknown file type"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(root + ": Is a directory"), std::string::npos) << r.err;

  // set -r changes every file found; -v names them, -q prints nothing but errors.
  r = zembra({"set", "-r", "-v", "--title", "Walked", root + "/sub"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string changed;
  for (const std::string &name : sub("sub")) {
    changed += name + "\n";
    EXPECT_EQ(FileRef(name.c_str()).tag()->title(), String("Walked")) << name;
  }
  EXPECT_EQ(r.out, changed);
  // Given together, -q wins over -v.
  r = zembra({"set", "-r", "-q", "-v", "--title", "Quiet", root + "/sub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = zembra({"info", "-q", "-r", root}, true);
  // With -q the files are still opened: the output is empty, but the unreadable file is reported
  // all the same.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("secret.mp3"), std::string::npos);
}

TEST(Cli, ParallelJobsGiveTheOutputOfOneJob) {
  Tree tree;
  ASSERT_FALSE(tree.root().empty());
  std::vector<std::string> files;
  // 40 rounds of ten fixtures and one missing file make 440 arguments, which gives eight jobs
  // ample chance to finish out of order.
  for (int i = 0; i < 40; ++i) {
    for (const char *f : Fixtures)
      files.push_back(data(f));
    // Tree creates no file of this name, so each round adds one error. That lets the order of the
    // error messages be compared as well.
    files.push_back(tree.root() + "/missing.mp3");
  }
  for (const std::vector<std::string> &command :
       std::vector<std::vector<std::string>>{{"info"}, {"info", "--json"}}) {
    std::vector<std::string> one = command, many = command;
    one.push_back("-j");
    one.push_back("1");
    many.push_back("--jobs=8");
    one.insert(one.end(), files.begin(), files.end());
    many.insert(many.end(), files.begin(), files.end());
    const Result a = zembra(one), b = zembra(many);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    // Comparing both outputs whole means that the order must follow the arguments, not the moment
    // at which each job finishes.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_NE(a.out.find("Sample Title"), std::string::npos);
  }
  // Changes on many threads: every file gets its value.
  std::vector<ScratchFile> copies;
  // The test covers three spellings of the option: "-j 1", "--jobs=8" and here "-j4".
  std::vector<std::string> args = {"set", "-j4", "-v", "--artist", "Parallel"};
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    for (const char *f : Fixtures) {
      const std::string fixture = f;
      copies.push_back(ScratchFile::copyOf(data(f), fixture.substr(fixture.rfind('.'))));
      args.push_back(copies.back().path());
      expected += copies.back().path() + "\n";
    }
  }
  const Result r = zembra(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // With -v the names are printed in the order of the arguments, although four jobs make the
  // changes.
  EXPECT_EQ(r.out, expected);
  for (const ScratchFile &c : copies)
    EXPECT_EQ(FileRef(c.name()).tag()->artist(), String("Parallel")) << c.path();
  // Zero jobs could do no work, so it is wrong usage rather than a value with a special meaning.
  EXPECT_EQ(zembra({"info", "-j", "0", data("api/tagged.mp3")}).status, 2);
}

namespace {
// Eleven files: the formats of Fixtures and FLAC in Ogg. Unlike Fixtures they do not all hold the
// same known fields, so tests that use this list compare with values they set or read themselves.
const char *const AllFormats[] = {"api/tagged.mp3", "api/tagged.ogg",     "api/tagged.flac",
                                  "api/tagged.mpc", "oggflac-tagged.oga", "api/tagged.opus",
                                  "api/tagged.wav", "api/tagged.aiff",    "api/tagged.wv",
                                  "api/tagged.ape", "api/tagged.m4a"};

ScratchFile copyOfFixture(const std::string &fixture) {
  return ScratchFile::copyOf(data(fixture.c_str()), fixture.substr(fixture.rfind('.')));
}
} // namespace

TEST(Cli, FieldValuesAndPicturesAreReadFromFilesAndStandardInput) {
  // 1 MiB of text, more than a command line holds.
  std::string big;
  // The numbered lines differ from one another, so a part that is lost, repeated or swapped shows
  // in the comparison.
  for (unsigned int i = 0; big.size() < 1024 * 1024; ++i)
    big += "line " + std::to_string(i) + " of the lyrics\n";
  ScratchFile value(".txt"), png(".png"), second(".txt");
  ZembraTest::writeFile(value.path(),
                        ByteVector(big.data(), static_cast<unsigned int>(big.size())));
  ZembraTest::writeFile(png.path(), ByteVector(reinterpret_cast<const char *>(Png), sizeof Png));
  ZembraTest::writeFile(second.path(), ByteVector("from standard input"));
  for (const char *f : AllFormats) {
    SCOPED_TRACE(f);
    ScratchFile s = copyOfFixture(f);
    // Shows the three meanings of @ at the start of a value: @ and a path reads that file, @-
    // reads standard input, and @@ stands for a plain @, so @@home is stored as @home.
    Result r = zembra({"set", "--field", "LYRICS=@" + value.path(), "--field", "MOOD=@-", "--field",
                       "LABEL=@@home", s.path()},
                      false, second.path());
    ASSERT_EQ(r.status, 0) << r.err;
    PropertyMap fields = FileRef(s.name()).file()->properties();
    ASSERT_TRUE(fields.contains("LYRICS"));
    // With EXPECT_EQ a mismatch would print both texts, each more than 1 MiB long.
    EXPECT_TRUE(fields["LYRICS"].front() == String(big, String::UTF8));
    EXPECT_EQ(fields["MOOD"], StringList(String("from standard input")));
    EXPECT_EQ(fields["LABEL"], StringList(String("@home")));

    // For --picture a plain - means standard input, which is the PNG in this run.
    r = zembra({"set", "--picture", "-", s.path()}, false, png.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const PictureList pictures = FileRef(s.name()).file()->pictures();
    // The fixtures start without pictures, so exactly one shows that the picture was added once.
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures.front().data() ==
                ByteVector(reinterpret_cast<const char *>(Png), sizeof Png));
  }
  // A value's file that cannot be read fails and changes nothing; standard input holds one
  // value only.
  ScratchFile s = copyOfFixture("api/tagged.mp3");
  const ByteVector before = ZembraTest::readFile(s.path());
  // The path ends in .missing, so the value cannot be read. The comparison at the end shows that
  // the file was left as it was.
  Result r = zembra({"set", "--field", "LYRICS=@" + value.path() + ".missing", s.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(".missing: No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(zembra({"set", "--field", "A=@-", "--picture", "-", s.path()}).status, 2);
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == before);
}

TEST(Cli, CopyCarriesFieldsAndPicturesFromEveryFormatToEveryFormat) {
  ScratchFile png(".png");
  ZembraTest::writeFile(png.path(), ByteVector(reinterpret_cast<const char *>(Png), sizeof Png));
  for (const char *from : AllFormats) {
    ScratchFile source = copyOfFixture(from);
    // Adds fields outside the basic seven and a picture, so the copy has more to carry than what
    // each tag format has a fixed place for.
    ASSERT_EQ(zembra({"set", "--field", "COMPOSER=Some Composer", "--field", "ALBUMARTIST=Band",
                      "--field", "DISCNUMBER=2", "--picture", png.path(), source.path()})
                  .status,
              0);
    const PropertyMap sourceFields = FileRef(source.name()).file()->properties();
    ASSERT_TRUE(sourceFields.contains("COMPOSER")) << from;
    // Each of the 11 sources is copied to each of the 11 formats, its own included, which makes
    // 121 pairs.
    for (const char *to : AllFormats) {
      SCOPED_TRACE(std::string(from) + " to " + to);
      ScratchFile dest = copyOfFixture(to);
      // Gives the destination a title of its own and no picture. Most fixtures already hold the
      // sample title, and without this step a copy that did nothing could pass.
      ASSERT_EQ(zembra({"set", "--title", "Old", "--remove-pictures", dest.path()}).status, 0);
      const Result r = zembra({"copy", "-v", source.path(), dest.path()});
      EXPECT_NE(r.status, 2) << r.err;
      // Status and messages have to agree: 0 with empty standard error, or a failure with a
      // reason. A format that cannot hold some field may end with 1, but 2 would mean that the
      // command itself was wrong.
      EXPECT_EQ(r.status == 0, r.err.empty()) << r.err;
      FileRef back(dest.name());
      PropertyMap got = back.file()->properties();
      for (PropertyMap::ConstIterator it = sourceFields.begin(); it != sourceFields.end(); ++it) {
        const std::string key = it->first.to8Bit(true);
        // A field reported as not stored is left out of the comparison; one that is lost without a
        // report fails below. The space behind the key matters: without it a message about
        // ALBUMARTIST would also excuse ALBUM.
        if (r.err.find("cannot store the field " + key + " ") != std::string::npos) continue;
        EXPECT_EQ(got[it->first], it->second) << key;
      }
      // The common fields every format holds are never reported.
      for (const char *key : {"TITLE", "ARTIST", "ALBUM", "COMPOSER", "ALBUMARTIST"})
        EXPECT_EQ(r.err.find(std::string("field ") + key + " "), std::string::npos) << key;
      EXPECT_EQ(back.tag()->title(), FileRef(source.name()).tag()->title());
      EXPECT_NE(back.tag()->title(), String("Old"));
      // One picture and not two: the destination had none before, and the copy must not add it
      // twice.
      ASSERT_EQ(back.file()->pictures().size(), 1u);
      EXPECT_TRUE(back.file()->pictures().front().data() ==
                  ByteVector(reinterpret_cast<const char *>(Png), sizeof Png));
    }
  }
  // copy needs a source and at least one destination, so a single file is wrong usage.
  EXPECT_EQ(zembra({"copy", data("api/tagged.mp3")}).status, 2);
}

TEST(Cli, InfoJsonKeepsTheBytesOfANameThatIsNotUtf8) {
  char tmpl[] = "/tmp/zembra-cli-names-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The bytes FF and FE occur nowhere in valid UTF-8, so each is expected as U+FFFD, EF BF BD, in
  // "file". The replacement loses the real name, which is why "file_bytes" carries the whole path
  // in Base64.
  const std::string name = std::string(tmpl) + "/bad\xff\xfename.mp3";
  ZembraTest::writeFile(name, ZembraTest::readFile(data("api/tagged.mp3")));
  const Result r = zembra({"info", "--json", name, data("api/tagged.ogg")});
  EXPECT_EQ(r.status, 0) << r.err;
  const ByteVector base64 = ByteVector(name.c_str()).toBase64();
  const std::string encoded(base64.data(), base64.size());
  EXPECT_NE(r.out.find("{\"file\":\"" + std::string(tmpl) +
                       "/bad\xef\xbf\xbd\xef\xbf\xbdname.mp3\",\"file_bytes\":\"" + encoded +
                       "\","),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ByteVector::fromBase64(base64) == ByteVector(name.c_str()));
  // A UTF-8 name has no file_bytes.
  EXPECT_EQ(r.out.find("file_bytes", r.out.find('\n')), std::string::npos);
  std::remove(name.c_str());
  rmdir(tmpl);
}

TEST(Cli, EveryCommandHasHelpAndDoubleDashEndsOptions) {
  for (const char *command : {"info", "set", "pictures", "strip", "copy"}) {
    const Result r = zembra({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    // These words belong to different commands, so the help after any one command must describe
    // the whole tool.
    for (const char *word : {"zembra strip", "zembra copy", "--recursive", "--jobs", "--quiet",
                             "--verbose", "--follow", "KEY=@PATH", "file_bytes"})
      EXPECT_NE(r.out.find(word), std::string::npos) << command << " " << word;
  }
  // After "--" an argument that looks like an option is a file name.
  const Result r = zembra({"info", "--", "--json", data("api/tagged.mp3")});
  // --json is looked up as a file and not found, which is a failure (1) and not wrong usage (2).
  // The block of the other file is in the plain form, so the word did not act as an option either.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembra: --json: No such file or directory\n");
  EXPECT_NE(r.out.find("  title:       Sample Title\n"), std::string::npos) << r.out;
  // Shows the opposite case: without the double dash an unknown option stops the command as wrong
  // usage.
  EXPECT_EQ(zembra({"strip", "--xiph", "--bogus", data("api/tagged.mp3")}).status, 2);
}

TEST(Cli, ProgressIsShownOnlyOnATerminalAndForManyFiles) {
  std::vector<std::string> args = {"info", "-j", "2"};
  for (int i = 0; i < 400; ++i)
    args.push_back(data("api/tagged.ogg"));
  // Standard error a file: no progress line.
  const Result r = zembra(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Standard error a terminal: the line reaches 400 of 400 and is cleared at the end.
  std::string command =
      "/usr/bin/python3 -c 'import os, pty, subprocess, sys\n"
      "m, s = pty.openpty()\n"
      "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=s); os.close(s)\n"
      "out = b\"\"\n"
      "while True:\n"
      "  try: d = os.read(m, 65536)\n"
      "  except OSError: break\n"
      "  if not d: break\n"
      "  out += d\n"
      "sys.stdout.write(\"%d \" % p.wait() + out.decode(errors=\"replace\"))' " +
      ZembraTest::shellQuote(ZEMBRA_CLI);
  // The arguments follow the Python script, which passes them on to the tool. Each is quoted,
  // since this command goes through a shell, unlike the runs made by zembra.
  for (const std::string &a : args)
    command += " " + ZembraTest::shellQuote(a);
  std::string out;
  // Python opens a pair of pseudo-terminals and gives one end to the tool as standard error. It
  // closes its own copy of that end, so that reading stops once the tool has exited; Linux signals
  // this with an error, which the script takes as the end. Standard output is discarded, and the
  // script prints the exit status followed by what the terminal received.
  ZembraTest::run(command, &out);
  EXPECT_EQ(out.rfind("0 ", 0), 0u) << out;
  EXPECT_NE(out.find("400/400 files"), std::string::npos) << out;
  // The last four characters are a carriage return and the three of the sequence ESC [ K: back to
  // the start of the line and erase it. Nothing of the progress line stays on the screen.
  EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K");
  // A few files, or -q: none.
  out.clear();
  // Cuts the command off before its first argument and keeps the Python part and the path of the
  // tool, then adds a quiet run with one file. This relies on shellQuote putting info in single
  // quotes.
  ZembraTest::run(command.substr(0, command.find(" 'info'")) + " info -q " +
                      ZembraTest::shellQuote(data("api/tagged.ogg")),
                  &out);
  // Only the exit status and the space behind it are left, so the terminal received nothing at
  // all.
  EXPECT_EQ(out, "0 ");
}
