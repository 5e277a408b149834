/* The C interface: open a file by name, read and change its seven tag fields and every other
 * field by key, its pictures, read its audio properties and save. Plain C; usable from C and
 * C++ compilers alike.
 *
 * Handles are opaque. A ZembraFile belongs to the caller and is released with zembra_file_free;
 * the ZembraTag and ZembraAudioProperties it hands out belong to the file and die with it.
 *
 * Every function accepts a null handle: getters then return null, 0 or an empty string, setters
 * and zembra_file_free do nothing, and zembra_file_save returns 0.
 *
 * Strings cross the interface as UTF-8 unless zembra_set_strings_unicode(0) selects Latin-1.
 * The strings returned by the tag getters are heap copies. While string management is on (the
 * default) the library records them and zembra_tag_free_strings releases them all; with it off,
 * each string belongs to the caller, who releases it with free().
 *
 * Threads: different files on different threads are safe; one handle is not used from two
 * threads at once without the caller's lock. The two settings are set before threads start.
 * The record of handed-out strings is shared by all threads, and zembra_tag_free_strings
 * releases every thread's strings: programs that read tags on several threads turn string
 * management off and free each string themselves. */
#ifndef ZEMBRA_C_H
#define ZEMBRA_C_H

#ifdef __GNUC__
#define ZEMBRA_C_API __attribute__((visibility("default")))
#else
#define ZEMBRA_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A file opened by zembra_file_new or zembra_file_new_type; the caller releases it with
// zembra_file_free.
typedef struct ZembraFile_ *ZembraFile;
// The tag of a file, owned by the file.
typedef struct ZembraTag_ *ZembraTag;
// The audio properties of a file, owned by the file.
typedef struct ZembraAudioProperties_ *ZembraAudioProperties;

// The file types zembra_file_new_type opens: MPEG (MP3), Ogg Vorbis, FLAC and Musepack.
typedef enum {
  ZembraFileMPEG = 0,
  ZembraFileOggVorbis = 1,
  ZembraFileFLAC = 2,
  ZembraFileMPC = 3,
  ZembraFileWavPack = 4,
  ZembraFileMonkeysAudio = 5,
  ZembraFileOggOpus = 6,
  ZembraFileWAV = 7,
  ZembraFileAIFF = 8 /* AIFF and AIFF-C */
} ZembraFileType;

/* Process-wide settings; both start out on. Any non-zero value is true. */
ZEMBRA_C_API void zembra_set_strings_unicode(int unicode);
ZEMBRA_C_API void zembra_set_string_management_enabled(int management);

/* Opens a file, choosing its type by the name's extension (.mp3, .ogg, .flac, .mpc, .wv, .ape,
 * .opus, .wav, .aif, .aiff, .aifc in any letter case, also .mp2, .mp1, .mpga, .mpp, .mp+), or by
 * what the file's first bytes hold when the name gives no valid file. Null when the type is not
 * recognised or the name is null. A file that exists under a known extension but cannot be opened
 * or parsed still gives a handle; its tag and properties may then be null. */
ZEMBRA_C_API ZembraFile zembra_file_new(const char *filename);
/* Opens a file as the given type; null for an unknown type or a null name. */
ZEMBRA_C_API ZembraFile zembra_file_new_type(const char *filename, ZembraFileType type);
// Closes the file and releases it with its tag and properties handles.
ZEMBRA_C_API void zembra_file_free(ZembraFile file);
/* May return null: check before use. */
ZEMBRA_C_API ZembraTag zembra_file_tag(ZembraFile file);
// The audio properties; null when the file could not be read.
ZEMBRA_C_API ZembraAudioProperties zembra_file_audioproperties(ZembraFile file);
/* 1 when the file was written, 0 on failure (a read-only file, for example). An existing ID3v1
 * tag is updated; none is made. */
ZEMBRA_C_API int zembra_file_save(ZembraFile file);

/* Why the last zembra_file_save of the file failed; ZembraSaveNoError after one that succeeded.
 * ZembraSaveInvalidFile for a null handle. */
typedef enum {
  ZembraSaveNoError = 0,
  ZembraSaveReadOnly = 1,              /* the file cannot be written */
  ZembraSaveChangedByAnotherWriter = 2, /* the file is no longer the one that was read */
  ZembraSaveNoRoom = 3,                /* disk full or file size limit */
  ZembraSaveIOError = 4,
  ZembraSaveTooLarge = 5,              /* a tag is too large for its format */
  ZembraSaveInvalidFile = 6,
  ZembraSaveNotSafe = 7 /* the audio must move and the file cannot be replaced safely */
} ZembraSaveError;
/* The error of the last zembra_file_save of the file (see ZembraSaveError). */
ZEMBRA_C_API ZembraSaveError zembra_file_save_error(ZembraFile file);

/* Process-wide save settings. The ID3v2 version written, 4 (the default) or 3; other values are
 * ignored. The padding left after a tag that must grow, in bytes; -1 (the default) for the
 * library's policy (1 KiB plus 1% of the audio, at most 64 KiB, and a tag that fits keeps its
 * room), 0 for none. */
ZEMBRA_C_API void zembra_set_id3v2_version(int version);
ZEMBRA_C_API void zembra_set_padding(long padding);

/* Pictures (cover art) of the file, from index 0 in the order they are stored. The type is the
 * ID3v2/FLAC picture type (0 to 20; 3 is the front cover), or -1 past the last picture. The MIME
 * type and description are new strings as the tag getters give them (empty past the last).
 * zembra_file_picture_data gives the image bytes and their number in *size (unless size is
 * null); they belong to the library and stay valid until the next zembra_file_picture_data
 * call for the same file, a change to its pictures, or zembra_file_free; null (and a size of
 * 0) past the last picture. A picture whose bytes lie in the file is read only here. */
ZEMBRA_C_API unsigned int zembra_file_picture_count(ZembraFile file);
ZEMBRA_C_API int zembra_file_picture_type(ZembraFile file, unsigned int index);
ZEMBRA_C_API char *zembra_file_picture_mime(ZembraFile file, unsigned int index);
ZEMBRA_C_API char *zembra_file_picture_description(ZembraFile file, unsigned int index);
ZEMBRA_C_API const void *zembra_file_picture_data(ZembraFile file, unsigned int index,
                                                  unsigned int *size);
/* Adds a picture after the others, or removes every picture; written by zembra_file_save.
 * Fields are left alone. 1 on success; 0 for a format that holds no pictures, bad arguments
 * (a type outside 0 to 20, null data with a size), or a picture too large for the format
 * (zembra_file_save_error then gives ZembraSaveTooLarge). The bytes are copied. */
ZEMBRA_C_API int zembra_file_add_picture(ZembraFile file, int type, const char *mime,
                                         const char *description, const void *data,
                                         unsigned int size);
ZEMBRA_C_API int zembra_file_remove_pictures(ZembraFile file);

/* Newly allocated strings, never null; an absent field gives an empty string. */
ZEMBRA_C_API char *zembra_tag_title(ZembraTag tag);
ZEMBRA_C_API char *zembra_tag_artist(ZembraTag tag);
ZEMBRA_C_API char *zembra_tag_album(ZembraTag tag);
ZEMBRA_C_API char *zembra_tag_comment(ZembraTag tag);
ZEMBRA_C_API char *zembra_tag_genre(ZembraTag tag);
/* 0 when absent. */
ZEMBRA_C_API unsigned int zembra_tag_year(ZembraTag tag);
ZEMBRA_C_API unsigned int zembra_tag_track(ZembraTag tag);

/* An empty (or null) text, or 0, clears the field. Changes reach the file on zembra_file_save. */
ZEMBRA_C_API void zembra_tag_set_title(ZembraTag tag, const char *title);
ZEMBRA_C_API void zembra_tag_set_artist(ZembraTag tag, const char *artist);
ZEMBRA_C_API void zembra_tag_set_album(ZembraTag tag, const char *album);
ZEMBRA_C_API void zembra_tag_set_comment(ZembraTag tag, const char *comment);
ZEMBRA_C_API void zembra_tag_set_genre(ZembraTag tag, const char *genre);
ZEMBRA_C_API void zembra_tag_set_year(ZembraTag tag, unsigned int year);
ZEMBRA_C_API void zembra_tag_set_track(ZembraTag tag, unsigned int track);

/* Releases every string recorded while management was on; does nothing while it is off. */
ZEMBRA_C_API void zembra_tag_free_strings(void);

/* Fields by key (TITLE, ARTIST, ALBUMARTIST, TRACKNUMBER, MUSICBRAINZ_TRACKID, ...): every
 * text field of the file's tags, several values per key where the format allows.
 *
 * Keys and values are texts as for the fields above (UTF-8 unless zembra_set_strings_unicode
 * turned it off). A returned array ends with a null pointer and is never null itself; the
 * array and each string in it are handed out as the field getters' strings are: released by
 * zembra_tag_free_strings while management is on, else by the caller with free() (each string,
 * then the array). */

/* The keys of every field the file's tags hold, in order. */
ZEMBRA_C_API char **zembra_file_property_keys(ZembraFile file);
/* The values of one key (the key in any letter case); an empty array when it has none. */
ZEMBRA_C_API char **zembra_file_property(ZembraFile file, const char *key);
/* Sets the key's values from a null-terminated array, every other field left as it was; a
 * null or empty array removes the key. 1 when every value was stored, 0 when the file's tags
 * have no room for some (a key a format cannot hold, or one that is not valid in it). Changes
 * reach the file on zembra_file_save. */
ZEMBRA_C_API int zembra_file_set_property(ZembraFile file, const char *key,
                                          const char *const *values);
/* Removes every value of the key. */
ZEMBRA_C_API void zembra_file_remove_property(ZembraFile file, const char *key);

/* Seconds, kbit/s, Hz and the channel count. */
ZEMBRA_C_API int zembra_audioproperties_length(ZembraAudioProperties audioProperties);
ZEMBRA_C_API int zembra_audioproperties_bitrate(ZembraAudioProperties audioProperties);
ZEMBRA_C_API int zembra_audioproperties_samplerate(ZembraAudioProperties audioProperties);
ZEMBRA_C_API int zembra_audioproperties_channels(ZembraAudioProperties audioProperties);

/* The length in milliseconds, rounded to the nearest. */
ZEMBRA_C_API int zembra_audioproperties_length_ms(ZembraAudioProperties audioProperties);
/* The exact number of samples (per channel) where the stream records it, else 0. */
ZEMBRA_C_API long long zembra_audioproperties_samples(ZembraAudioProperties audioProperties);
/* Bits per sample where the codec has them (FLAC), else 0. */
ZEMBRA_C_API int zembra_audioproperties_bits_per_sample(ZembraAudioProperties audioProperties);
/* 1 for a lossless codec, else 0. */
ZEMBRA_C_API int zembra_audioproperties_lossless(ZembraAudioProperties audioProperties);
/* The codec ("MP3", "MP2", "MP1", "Vorbis", "FLAC", "Musepack SV8", ...) as a newly allocated
 * string, released like the tag getters' strings; empty when unknown. */
ZEMBRA_C_API char *zembra_audioproperties_codec(ZembraAudioProperties audioProperties);
/* The file's format ("MPEG", "Ogg Vorbis", "FLAC", "Ogg FLAC", "Musepack") as a newly allocated
 * string, released like the tag getters' strings; empty for a null handle. */
ZEMBRA_C_API char *zembra_file_format(ZembraFile file);

/* The version of the library loaded at run time, "major.minor.patch"; a static string, not to be
 * freed. zembraversion.h gives the version of the headers as macros. */
ZEMBRA_C_API const char *zembra_version(void);

#ifdef __cplusplus
}
#endif

#endif
