// The C interface: thin wrappers over FileRef::create and the generic File, Tag and
// AudioProperties interfaces. Handles are the objects' own addresses.
#include "zembra_c.h"

#include "audioproperties.h"
#include "fileref.h"
#include "tag.h"
#include "zfile.h"
#include "zlist.h"
#include "zpicture.h"
#include "zstring.h"
#include "zwriteoptions.h"

#include "aifffile.h"
#include "flacfile.h"
#include "monkeysaudiofile.h"
#include "mpcfile.h"
#include "mp4file.h"
#include "mpegfile.h"
#include "opusfile.h"
#include "vorbisfile.h"
#include "wavpackfile.h"
#include "wavfile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace Zembra;

namespace {

// Carries C calls to File, Tag and AudioProperties objects, testing each handle for null on the
// way. Text comes in through fromC and goes out through handOut or handOutList, and unicodeStrings
// picks the encoding in both directions. Memory handed to the caller is recorded in managedStrings
// while stringManagement is on, which is what zembra_tag_free_strings later releases. Picture
// bytes take another path: a map keyed by file keeps them until the file's pictures change or the
// file is freed. The record and the map each have their own mutex, while the objects behind the
// handles are used without one.
bool unicodeStrings = true;
// The save settings, atomic so that saves on other threads read them whole.
std::atomic<int> id3v2Version{4};
// -1 leaves the amount to the library; zembra_set_padding turns every negative value into it.
std::atomic<long> padding{-1};
// A plain bool read without a lock, like unicodeStrings, so neither may change while another
// thread is inside the interface.
bool stringManagement = true;

// The strings handed out since they were last freed; the room stays for the next file's.
// Threads with files of their own hand strings out at the same time, hence the lock.
std::vector<char *> &managedStrings() {
  // Built on the first call, which the language does once even when two threads arrive together.
  static std::vector<char *> list;
  return list;
}
std::mutex &managedStringsLock() {
  static std::mutex m;
  return m;
}

// These casts only undo the ones made when a handle was given out. They hold because the handle
// was made from a pointer of exactly this base type; a handle made from a derived pointer could
// carry a different address.
File *toFile(ZembraFile file) { return reinterpret_cast<File *>(file); }
Tag *toTag(ZembraTag tag) { return reinterpret_cast<Tag *>(tag); }
AudioProperties *toProperties(ZembraAudioProperties p) {
  return reinterpret_cast<AudioProperties *>(p);
}

char *handOut(const String &s) {
  // A buffer of its own, holding the text up to its first zero byte, where a C string ends.
  const std::string text = s.to8Bit(unicodeStrings);
  const size_t n = std::strlen(text.c_str());
  // Allocated with malloc, not new, because a C caller releases the string with free() when
  // management is off.
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (!copy)
    return nullptr;
  std::memcpy(copy, text.c_str(), n + 1);
  if (stringManagement) {
    std::lock_guard<std::mutex> guard(managedStringsLock());
    managedStrings().push_back(copy);
  }
  return copy;
}

// A null-terminated array of handed-out strings, itself handed out as they are.
char **handOutList(const StringList &l) {
  // One slot more than the list has, zeroed by calloc, gives the closing null: two values take
  // three slots, and an empty list gives an array holding just the null.
  char **array = static_cast<char **>(std::calloc(l.size() + 1, sizeof(char *)));
  if (!array) return nullptr;
  unsigned int i = 0;
  for (const String &s : l)
    array[i++] = handOut(s);
  // Taken only after the loop, since handOut locks the same non-recursive mutex for each string.
  // The array goes into the record as one more block, beside its strings.
  if (stringManagement) {
    std::lock_guard<std::mutex> guard(managedStringsLock());
    managedStrings().push_back(reinterpret_cast<char *>(array));
  }
  return array;
}

// A null text becomes an empty String, so the setters treat null and "" alike.
String fromC(const char *s) {
  if (!s)
    return String();
  return String(s, unicodeStrings ? String::UTF8 : String::Latin1);
}

// The picture bytes last handed out for each file, kept until the next call for it, a change
// of its pictures or its release.
std::map<const File *, ByteVector> &handedOutPictures() {
  static std::map<const File *, ByteVector> map;
  return map;
}
std::mutex &handedOutPicturesLock() {
  static std::mutex m;
  return m;
}
// Stores the bytes for the file, replacing those of an earlier call, or drops the entry when bytes
// is null. Whatever pointer the caller had from the replaced or dropped entry must no longer be
// used.
void keepPictureBytes(const File *file, const ByteVector *bytes) {
  std::lock_guard<std::mutex> guard(handedOutPicturesLock());
  if (bytes)
    handedOutPictures()[file] = *bytes;
  else
    handedOutPictures().erase(file);
}

// The picture at `index`, or false past the last.
bool pictureAt(ZembraFile file, unsigned int index, Picture &picture) {
  if (!file) return false;
  const PictureList all = toFile(file)->pictures();
  unsigned int i = 0;
  for (const Picture &p : all) {
    if (i++ == index) {
      picture = p;
      return true;
    }
  }
  return false;
}

} // namespace

extern "C" {

void zembra_set_strings_unicode(int unicode) { unicodeStrings = unicode != 0; }

// Applies to strings handed out from now on. One handed out while this is off is never recorded,
// so the caller must free it even if management is turned on later.
void zembra_set_string_management_enabled(int management) {
  stringManagement = management != 0;
}

ZembraFile zembra_file_new(const char *filename) {
  // create() returns a bare File that no FileRef owns, so the handle is its only owner until
  // zembra_file_free. A null name is turned away in create().
  return reinterpret_cast<ZembraFile>(FileRef::create(filename, true, AudioProperties::Normal));
}

ZembraFile zembra_file_new_type(const char *filename, ZembraFileType type) {
  if (!filename)
    return nullptr;
  // Each case stores its new object in this File pointer before the cast to a handle, so toFile
  // gets back the same base pointer. A kind with no case leaves it null, and the caller gets a
  // null handle. Unlike zembra_file_new, neither the name's extension nor the content is used to
  // choose another type.
  File *file = nullptr;
  // A C caller may pass any int; one outside the enumerators is no valid C++ value of the enum,
  // so the argument is read as the int it is.
  static_assert(sizeof(int) == sizeof(ZembraFileType), "ZembraFileType is an int");
  int kind;
  std::memcpy(&kind, &type, sizeof kind);
  switch (kind) {
  case ZembraFileMPEG:
    file = new MPEG::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileOggVorbis:
    file = new Vorbis::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileFLAC:
    file = new FLAC::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileMPC:
    file = new MPC::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileWavPack:
    file = new WavPack::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileMonkeysAudio:
    file = new MonkeysAudio::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileOggOpus:
    file = new Ogg::Opus::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileWAV:
    file = new RIFF::WAV::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileAIFF:
    file = new RIFF::AIFF::File(filename, true, AudioProperties::Normal);
    break;
  case ZembraFileMP4:
    file = new MP4::File(filename, true, AudioProperties::Normal);
    break;
  }
  return reinterpret_cast<ZembraFile>(file);
}

void zembra_file_free(ZembraFile file) {
  // The map is keyed by address, and a later file may be allocated at the same one, so the entry
  // must go before the object does. Deleting a null pointer does nothing, hence no test on the
  // next line.
  if (file) keepPictureBytes(toFile(file), nullptr);
  delete toFile(file);
}

unsigned int zembra_file_picture_count(ZembraFile file) {
  return file ? toFile(file)->pictures().size() : 0;
}

int zembra_file_picture_type(ZembraFile file, unsigned int index) {
  Picture p;
  return pictureAt(file, index, p) ? p.type() : -1;
}

char *zembra_file_picture_mime(ZembraFile file, unsigned int index) {
  Picture p;
  return handOut(pictureAt(file, index, p) ? p.mimeType() : String());
}

char *zembra_file_picture_description(ZembraFile file, unsigned int index) {
  Picture p;
  return handOut(pictureAt(file, index, p) ? p.description() : String());
}

const void *zembra_file_picture_data(ZembraFile file, unsigned int index, unsigned int *size) {
  // Cleared first so that every early return leaves the caller a size of 0.
  if (size) *size = 0;
  Picture p;
  // Past the last picture the map is not touched, so the bytes kept by an earlier call stay in it.
  if (!pictureAt(file, index, p)) return nullptr;
  const ByteVector data = p.data();
  keepPictureBytes(toFile(file), &data);
  if (size) *size = data.size();
  return data.data();
}

int zembra_file_add_picture(ZembraFile file, int type, const char *mime, const char *description,
                            const void *data, unsigned int size) {
  // Null data is accepted only with a size of 0. The type must be 0 to 20: 20 passes, 21 and -1 do
  // not.
  if (!file || type < 0 || type > 20 || (!data && size > 0)) return 0;
  const ByteVector bytes(static_cast<const char *>(data), size);
  // Dropped only after bytes has been made, because data may be the pointer
  // zembra_file_picture_data returned for this same file. The entry goes even if addPicture then
  // fails.
  keepPictureBytes(toFile(file), nullptr);
  return toFile(file)->addPicture(Picture(bytes, fromC(mime), type, fromC(description))) ? 1 : 0;
}

int zembra_file_remove_pictures(ZembraFile file) {
  if (!file) return 0;
  keepPictureBytes(toFile(file), nullptr);
  return toFile(file)->removePictures() ? 1 : 0;
}

ZembraTag zembra_file_tag(ZembraFile file) {
  return file ? reinterpret_cast<ZembraTag>(toFile(file)->tag()) : nullptr;
}

ZembraAudioProperties zembra_file_audioproperties(ZembraFile file) {
  return file ? reinterpret_cast<ZembraAudioProperties>(toFile(file)->audioProperties())
              : nullptr;
}

int zembra_file_save(ZembraFile file) {
  if (!file)
    return 0;
  WriteOptions options;
  // Each setting is read once, so a change during the save does not affect it. The two loads are
  // separate: a change between them can pair an old version with a new padding.
  options.id3v2Version = id3v2Version.load();
  options.padding = padding.load();
  return toFile(file)->save(options) ? 1 : 0;
}

ZembraSaveError zembra_file_save_error(ZembraFile file) {
  if (!file)
    return ZembraSaveInvalidFile;
  // The number is carried over unchanged, so File::SaveError and ZembraSaveError must give each
  // cause the same value; a new cause has to be added to both.
  return static_cast<ZembraSaveError>(static_cast<int>(toFile(file)->saveError()));
}

void zembra_set_id3v2_version(int version) {
  if (version == 3 || version == 4)
    id3v2Version = version;
}

void zembra_set_padding(long bytes) { padding = bytes < 0 ? -1 : bytes; }

// A null tag still goes through handOut, so the caller gets an allocated empty string and releases
// it like any other.
char *zembra_tag_title(ZembraTag tag) { return handOut(tag ? toTag(tag)->title() : String()); }
char *zembra_tag_artist(ZembraTag tag) { return handOut(tag ? toTag(tag)->artist() : String()); }
char *zembra_tag_album(ZembraTag tag) { return handOut(tag ? toTag(tag)->album() : String()); }
char *zembra_tag_comment(ZembraTag tag) {
  return handOut(tag ? toTag(tag)->comment() : String());
}
char *zembra_tag_genre(ZembraTag tag) { return handOut(tag ? toTag(tag)->genre() : String()); }

unsigned int zembra_tag_year(ZembraTag tag) { return tag ? toTag(tag)->year() : 0; }
unsigned int zembra_tag_track(ZembraTag tag) { return tag ? toTag(tag)->track() : 0; }

void zembra_tag_set_title(ZembraTag tag, const char *title) {
  if (tag)
    toTag(tag)->setTitle(fromC(title));
}
void zembra_tag_set_artist(ZembraTag tag, const char *artist) {
  if (tag)
    toTag(tag)->setArtist(fromC(artist));
}
void zembra_tag_set_album(ZembraTag tag, const char *album) {
  if (tag)
    toTag(tag)->setAlbum(fromC(album));
}
void zembra_tag_set_comment(ZembraTag tag, const char *comment) {
  if (tag)
    toTag(tag)->setComment(fromC(comment));
}
void zembra_tag_set_genre(ZembraTag tag, const char *genre) {
  if (tag)
    toTag(tag)->setGenre(fromC(genre));
}
void zembra_tag_set_year(ZembraTag tag, unsigned int year) {
  if (tag)
    toTag(tag)->setYear(year);
}
void zembra_tag_set_track(ZembraTag tag, unsigned int track) {
  if (tag)
    toTag(tag)->setTrack(track);
}

void zembra_tag_free_strings(void) {
  // With management off, strings recorded earlier stay in the record until it is turned on again
  // and this is called.
  if (!stringManagement)
    return;
  std::lock_guard<std::mutex> guard(managedStringsLock());
  std::vector<char *> &list = managedStrings();
  // Arrays from handOutList and their strings are separate entries. Each is freed once and no
  // array is read, so the order does not matter.
  for (char *p : list)
    std::free(p);
  list.clear();
}

char **zembra_file_property_keys(ZembraFile file) {
  StringList keys;
  if (file) {
    // Kept in a local so that both iterators of the loop come from the same map.
    const PropertyMap map = toFile(file)->properties();
    for (PropertyMap::ConstIterator it = map.begin(); it != map.end(); ++it)
      keys.append(it->first);
  }
  return handOutList(keys);
}

char **zembra_file_property(ZembraFile file, const char *key) {
  return handOutList(file && key ? toFile(file)->property(fromC(key)) : StringList());
}

int zembra_file_set_property(ZembraFile file, const char *key, const char *const *values) {
  if (!file || !key) return 0;
  StringList l;
  // Stops at the closing null pointer: {"A", "B", NULL} gives two values. A null values pointer
  // gives an empty list, which removes the key.
  for (const char *const *v = values; v && *v; ++v)
    l.append(fromC(*v));
  // setProperty returns what could not be stored, so an empty map means success.
  return toFile(file)->setProperty(fromC(key), l).isEmpty() ? 1 : 0;
}

void zembra_file_remove_property(ZembraFile file, const char *key) {
  if (file && key) toFile(file)->removeProperty(fromC(key));
}

// For this and the numeric getters below, 0 stands both for a null handle and for a value the
// format does not know.
int zembra_audioproperties_length(ZembraAudioProperties p) {
  return p ? toProperties(p)->length() : 0;
}
int zembra_audioproperties_bitrate(ZembraAudioProperties p) {
  return p ? toProperties(p)->bitrate() : 0;
}
int zembra_audioproperties_samplerate(ZembraAudioProperties p) {
  return p ? toProperties(p)->sampleRate() : 0;
}
int zembra_audioproperties_channels(ZembraAudioProperties p) {
  return p ? toProperties(p)->channels() : 0;
}
int zembra_audioproperties_length_ms(ZembraAudioProperties p) {
  return p ? toProperties(p)->lengthInMilliseconds() : 0;
}
long long zembra_audioproperties_samples(ZembraAudioProperties p) {
  return p ? toProperties(p)->samples() : 0;
}
int zembra_audioproperties_bits_per_sample(ZembraAudioProperties p) {
  return p ? toProperties(p)->bitsPerSample() : 0;
}
int zembra_audioproperties_lossless(ZembraAudioProperties p) {
  return p && toProperties(p)->isLossless() ? 1 : 0;
}
char *zembra_audioproperties_codec(ZembraAudioProperties p) {
  return handOut(p ? toProperties(p)->codec() : String());
}
char *zembra_file_format(ZembraFile file) {
  return handOut(file ? toFile(file)->formatName() : String());
}

} // extern "C"
