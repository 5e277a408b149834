// Different files on different threads: MP3, FLAC, Ogg Vorbis, Ogg Opus and Musepack files read,
// edited and saved on eight threads at once, each with pictures and large values that stay in the
// file until asked for; and copies of such values read on other threads while their file is saved
// or closed. Meant for ThreadSanitizer, which the suite also runs it under.
#include "apeitem.h"
#include "apetag.h"
#include "attachedpictureframe.h"
#include "fileref.h"
#include "flacfile.h"
#include "id3v1genres.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "testsupport.h"
#include "opusfile.h"
#include "vorbisfile.h"
#include "xiphcomment.h"
#include "zembra_c.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

const int threadCount = 8;
const int rounds = 3;
const char *const coverKey = "COVER ART (FRONT)";

// Well above every size from which values are left in the file.
ByteVector bytesOf(unsigned int size, unsigned int seed) {
  ByteVector v(size, '\0');
  unsigned int x = seed * 2654435761u + 1;
  for (unsigned int i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    v[static_cast<int>(i)] = static_cast<char>(x >> 24);
  }
  return v;
}

// Large text for a Xiph field: printable, so that it reads back as the same string.
String textOf(unsigned int size, unsigned int seed) {
  std::string s(size, 'a');
  for (unsigned int i = 0; i < size; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return String(s);
}

APE::Item binaryItem(const char *key, const ByteVector &value) {
  ByteVector data = ByteVector::fromUInt(value.size(), false);
  data.append(ByteVector::fromUInt(1u << 1, false)); // binary
  data.append(ByteVector(key));
  data.append('\0');
  data.append(value);
  APE::Item item;
  item.parse(data);
  return item;
}

ByteVector apeCover(APE::Tag *tag) {
  if (!tag) return ByteVector::null;
  APE::ItemListMap::ConstIterator it = tag->items().find(coverKey);
  return it == tag->items().end() ? ByteVector::null : it->second.binaryValue();
}

ByteVector id3Picture(ID3v2::Tag *tag) {
  if (!tag || tag->frames("APIC").isEmpty()) return ByteVector::null;
  auto *frame = dynamic_cast<ID3v2::AttachedPictureFrame *>(tag->frames("APIC").front());
  return frame ? frame->picture() : ByteVector::null;
}

String xiphField(Ogg::XiphComment *comment) {
  if (!comment) return String::null;
  Ogg::FieldListMap::ConstIterator it = comment->fieldsByKey().find("COVERART");
  return it == comment->fieldsByKey().end() || it->second.isEmpty() ? String::null
                                                                    : it->second.front();
}

// One round on one format: give a fresh copy large values and a title, save; open it again
// (the values now left in the file), check, change the title and save (which reads them before
// the file moves); open it a third time and check again. Returns what went wrong, or "".
using Round = std::function<std::string(const std::string &path, unsigned int seed)>;

std::string mp3Round(const std::string &path, unsigned int seed) {
  const ByteVector picture = bytesOf(100 * 1024 + seed, seed);
  const ByteVector cover = bytesOf(80 * 1024 + seed, seed + 1);
  const String genre = ID3v1::genreName(static_cast<int>(seed % 148));
  {
    MPEG::File f(path.c_str());
    if (!f.isValid()) return "mp3 not valid";
    auto *frame = new ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    frame->setPicture(picture);
    f.id3v2Tag(true)->addFrame(frame);
    f.apeTag(true)->insertItem(coverKey, binaryItem(coverKey, cover));
    f.tag()->setTitle("first");
    f.tag()->setGenre(genre);
    if (!f.save()) return "mp3 first save";
  }
  for (const char *title : {"second", ""}) {
    MPEG::File f(path.c_str());
    if (id3Picture(f.id3v2Tag()) != picture) return "mp3 picture";
    if (apeCover(f.apeTag()) != cover) return "mp3 APE cover";
    if (!f.id3v1Tag() || ID3v1::genreNumber(f.id3v1Tag()->genre()) != static_cast<int>(seed % 148))
      return "mp3 genre";
    if (!*title) return f.tag()->title() == "second" ? "" : "mp3 title";
    f.tag()->setTitle(title);
    if (!f.save()) return "mp3 second save";
  }
  return "";
}

// FLAC, Ogg Vorbis and Ogg Opus files: a large field of their Xiph comment (in Ogg larger than a page,
// so that the value spans several).
template <class FileType>
std::string xiphRound(const std::string &path, unsigned int seed, unsigned int size,
                      Ogg::XiphComment *(*comment)(FileType &)) {
  const String art = textOf(size + seed, seed);
  {
    FileType f(path.c_str());
    if (!f.isValid()) return "not valid";
    comment(f)->addField("COVERART", art);
    f.tag()->setTitle("first");
    if (!f.save()) return "first save";
  }
  for (const char *title : {"second", ""}) {
    FileType f(path.c_str());
    if (xiphField(comment(f)) != art) return "field";
    if (!*title) return f.tag()->title() == "second" ? "" : "title";
    f.tag()->setTitle(title);
    if (!f.save()) return "second save";
  }
  return "";
}

std::string flacRound(const std::string &path, unsigned int seed) {
  return xiphRound<FLAC::File>(path, seed, 60 * 1024,
                               [](FLAC::File &f) { return f.xiphComment(true); });
}

std::string vorbisRound(const std::string &path, unsigned int seed) {
  return xiphRound<Vorbis::File>(path, seed, 150 * 1024,
                                 [](Vorbis::File &f) { return f.tag(); });
}

std::string opusRound(const std::string &path, unsigned int seed) {
  return xiphRound<Ogg::Opus::File>(path, seed, 150 * 1024,
                                    [](Ogg::Opus::File &f) { return f.tag(); });
}

std::string mpcRound(const std::string &path, unsigned int seed) {
  const ByteVector cover = bytesOf(90 * 1024 + seed, seed);
  {
    MPC::File f(path.c_str());
    if (!f.isValid()) return "mpc not valid";
    f.apeTag(true)->insertItem(coverKey, binaryItem(coverKey, cover));
    f.tag()->setTitle("first");
    if (!f.save()) return "mpc first save";
  }
  for (const char *title : {"second", ""}) {
    MPC::File f(path.c_str());
    if (apeCover(f.apeTag()) != cover) return "mpc APE cover";
    if (!*title) return f.tag()->title() == "second" ? "" : "mpc title";
    f.tag()->setTitle(title);
    if (!f.save()) return "mpc second save";
  }
  return "";
}

// Runs `work(thread)` on eight threads at once, started together.
void onThreads(const std::function<void(int)> &work) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < threadCount)
        std::this_thread::yield();
      work(t);
    });
  }
  for (std::thread &t : threads)
    t.join();
}

} // namespace

TEST(Threads, DifferentFilesOnDifferentThreads) {
  struct Format {
    const char *fixture;
    const char *suffix;
    Round round;
  };
  const Format formats[] = {
      {"mpeg-cbr-64-stereo-44100-info.mp3", ".mp3", mp3Round},
      {"flac-tagged-padding.flac", ".flac", flacRound},
      {"vorbis-stereo-44100-tagged.ogg", ".ogg", vorbisRound},
      {"mpc-sv8-ape.mpc", ".mpc", mpcRound},
      {"opus-mono-16000-ffmpeg.opus", ".opus", opusRound},
  };
  std::vector<std::string> failures(threadCount);
  onThreads([&](int t) {
    for (int r = 0; r < rounds && failures[t].empty(); ++r) {
      for (const Format &format : formats) {
        ScratchFile s = ScratchFile::copyOf(format.fixture, format.suffix);
        const std::string what = format.round(s.path(), static_cast<unsigned int>(t * 16 + r));
        if (!what.empty()) {
          failures[t] = std::string(format.suffix) + ": " + what;
          break;
        }
        // The generic view of the same file, opened by name.
        FileRef ref(s.name());
        if (ref.isNull() || ref.tag()->title() != "second") {
          failures[t] = std::string("FileRef ") + format.suffix;
          break;
        }
      }
    }
  });
  for (int t = 0; t < threadCount; ++t)
    EXPECT_EQ(failures[t], "") << "thread " << t;
}

// Copies of a value still in the file, each read on its own thread, while the thread that owns
// the file saves it (which reads what is waiting first) or closes it: every copy gets the bytes
// that were in the file when it was opened.
TEST(Threads, CopiesOfDeferredValuesReadOnOtherThreads) {
  const ByteVector cover = bytesOf(200 * 1024, 99);
  for (bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "file closes" : "file is saved");
    ScratchFile s = ScratchFile::copyOf("mpeg-cbr-64-stereo-44100-info.mp3", ".mp3");
    {
      MPEG::File f(s.name());
      f.apeTag(true)->insertItem(coverKey, binaryItem(coverKey, cover));
      ASSERT_TRUE(f.save());
    }
    auto *f = new MPEG::File(s.name());
    ASSERT_NE(f->apeTag(), nullptr);
    ASSERT_TRUE(f->apeTag()->items().contains(coverKey));
    const std::vector<APE::Item> copies(threadCount, f->apeTag()->items().find(coverKey)->second);
    std::vector<ByteVector> seen(threadCount);
    std::thread owner([&] {
      if (closes) {
        delete f;
        f = nullptr;
      } else {
        f->tag()->setTitle(String(std::string(5000, 't')));
        f->save();
      }
    });
    onThreads([&](int t) {
      const APE::Item mine(copies[static_cast<size_t>(t)]);
      seen[static_cast<size_t>(t)] = mine.binaryValue();
    });
    owner.join();
    for (int t = 0; t < threadCount; ++t)
      EXPECT_TRUE(seen[static_cast<size_t>(t)] == cover) << "thread " << t;
    if (f) {
      EXPECT_EQ(apeCover(f->apeTag()), cover);
    }
    delete f;
  }
}

// The process-wide tables are read by every thread at once.
TEST(Threads, GenreTablesOnEveryThread) {
  std::vector<int> wrong(threadCount, 0);
  onThreads([&](int t) {
    for (int round = 0; round < 50; ++round) {
      const StringList names = ID3v1::genreNames();
      const Map<String, int> numbers = ID3v1::genreNumbers();
      for (int i = 0; i < 148; ++i) {
        const String name = ID3v1::genreName(i);
        // A name listed twice ("Fusion") gives its first number.
        const int number = ID3v1::genreNumber(name);
        if (number > i || ID3v1::genreName(number) != name ||
            names[static_cast<unsigned int>(i)] != name || numbers.find(name)->second != number)
          ++wrong[static_cast<size_t>(t)];
      }
      if (ID3v1::genreNumber("No such genre") != 255) ++wrong[static_cast<size_t>(t)];
    }
  });
  for (int t = 0; t < threadCount; ++t)
    EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

// The C interface records every string and list it hands out in one record for all threads.
TEST(Threads, CStringListsHandedOutOnEveryThread) {
  std::vector<std::string> failures(threadCount);
  onThreads([&](int t) {
    ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac", ".flac");
    ZembraFile file = zembra_file_new(s.name());
    for (int r = 0; r < 200 && file && failures[t].empty(); ++r) {
      char **keys = zembra_file_property_keys(file);
      char **titles = zembra_file_property(file, "TITLE");
      char *title = zembra_tag_title(zembra_file_tag(file));
      if (!keys || !keys[0] || !titles || !titles[0] || !title || std::string(titles[0]) != title)
        failures[t] = "round " + std::to_string(r);
    }
    if (!file) failures[t] = "not opened";
    zembra_file_free(file);
  });
  zembra_tag_free_strings();
  for (int t = 0; t < threadCount; ++t)
    EXPECT_EQ(failures[t], "") << "thread " << t;
}
