/* The C interface from a C program: each format opened by name and by type, all seven fields
 * read, set, saved and read back; the two string settings; null handles. */
#include "zembra_c.h"
#include "zembraversion.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Failed checks are counted rather than stopping the run, so one run can report several problems.
   main turns a count above zero into exit status 1. */
static int failures = 0;

/* The condition is evaluated once, and #cond prints its source text when it fails. The do/while
   (0) makes the macro a single statement, so it can stand under an if without braces, as in the
   bitrate check of test_round_trip. A failed check does not return: the lines after it still run
   with the value that failed. */
#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

/* This is a macro only so that file, line and expression text are those of the caller. The
   comparison sits in a function, so got, often a call that hands out a new string, is evaluated
   once. */
#define CHECK_STR(got, want) check_str(__FILE__, __LINE__, #got, (got), (want))

static void check_str(const char *file, int line, const char *expr, const char *got,
                      const char *want) {
  /* A null result is a failure of its own and is printed as (null), because passing null to strcmp
     or to %s is undefined. want is not tested, so callers must pass a real string. */
  if (!got || strcmp(got, want) != 0) {
    fprintf(stderr, "%s:%d: %s is \"%s\", expected \"%s\"\n", file, line, expr,
            got ? got : "(null)", want);
    ++failures;
  }
}

/* main puts the mkdtemp template here and mkdtemp replaces its X characters in place. It has to be
   filled before the first copy_fixture, which builds its target path from it. */
static char scratch[64];

/* Copies a fixture into the scratch folder under the given name; returns the new path. */
static const char *copy_fixture(const char *fixture, const char *name) {
  /* Static storage lets the returned path outlive the call, but the next call overwrites it. A
     test must therefore be done with one path before it copies another fixture; test_round_trip
     opens the same path three times and copies nothing in between. */
  static char path[256];
  char source[512];
  char buf[4096];
  size_t n;
  FILE *in, *out;
  snprintf(source, sizeof source, "%s/%s", ZEMBRA_TEST_DATA, fixture);
  snprintf(path, sizeof path, "%s/%s", scratch, name);
  in = fopen(source, "rb");
  /* Mode wb truncates an existing file. test_exact_properties writes exact.dat once for each
     format, and without truncation the end of a longer fixture would stay behind a shorter one. */
  out = fopen(path, "wb");
  /* Without the fixture no later check would mean anything, so the program ends here instead of
     counting a failure. */
  if (!in || !out) {
    fprintf(stderr, "cannot copy %s to %s\n", source, path);
    exit(1);
  }
  /* The last block is usually shorter than the buffer, so exactly the n bytes that were read are
     written. */
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    fwrite(buf, 1, n, out);
  fclose(in);
  /* Buffered bytes may be written only at closing, so an error here counts as a failed copy. A
     copy cut short would otherwise look like a fault of the library. */
  if (fclose(out) != 0) exit(1);
  return path;
}

/* One row holds what a fixture's audio must report. The sample texts are the same in each fixture,
   so they stand in the tests and not here. */
struct format {
  const char *fixture;
  /* Appended to the base name a test chooses: "round-trip" and ".mp3" give round-trip.mp3, which
     then opens by its name. */
  const char *extension;
  ZembraFileType type;
  int samplerate;
  int channels;
  /* A negative value makes test_round_trip skip the comparison. The PCM rows can be worked out:
     8000 Hz times 16 bits times 1 channel is 128000 bit/s, hence 128. */
  int bitrate; /* -1: not fixed by the encoder */
  /* What the streams record (0.5 s of audio each, as ffprobe and mutagen read them). */
  long long samples;
  /* 0 in the rows of the lossy codecs, 16 in the lossless and PCM rows. */
  int bits;
  /* Compared with == against the result of the C call, so it has to be exactly 0 or 1. */
  int lossless;
  const char *codec;
  /* The file type, where codec is the coding of the audio inside it. They differ for PCM in WAV
     and AIFF and for Vorbis and Opus in Ogg. */
  const char *format;
};

/* Half a second fixes the sample counts: 44100 Hz gives 22050, 48000 Hz gives 24000, 22050 Hz
   gives 11025 and 8000 Hz gives 4000. A new row is taken up by each loop that runs to
   format_count. */
static const struct format formats[] = {
    {"api/tagged.mp3", ".mp3", ZembraFileMPEG, 44100, 1, 64, 22050, 0, 0, "MP3", "MPEG"},
    {"api/tagged.ogg", ".ogg", ZembraFileOggVorbis, 44100, 2, 64, 22050, 0, 0, "Vorbis",
     "Ogg Vorbis"},
    {"api/tagged.flac", ".flac", ZembraFileFLAC, 8000, 1, -1, 4000, 16, 1, "FLAC", "FLAC"},
    {"api/tagged.mpc", ".mpc", ZembraFileMPC, 44100, 2, -1, 22050, 0, 0, "Musepack SV8",
     "Musepack"},
    {"api/tagged.wv", ".wv", ZembraFileWavPack, 22050, 1, -1, 11025, 16, 1, "WavPack", "WavPack"},
    {"api/tagged.ape", ".ape", ZembraFileMonkeysAudio, 44100, 2, -1, 22050, 16, 1,
     "Monkey's Audio", "Monkey's Audio"},
    {"api/tagged.opus", ".opus", ZembraFileOggOpus, 48000, 2, -1, 24000, 0, 0, "Opus",
     "Ogg Opus"},
    {"api/tagged.wav", ".wav", ZembraFileWAV, 8000, 1, 128, 4000, 16, 1, "PCM", "WAV"},
    {"api/tagged.aiff", ".aiff", ZembraFileAIFF, 8000, 1, 128, 4000, 16, 1, "PCM", "AIFF"},
};

/* Derived from the table so that it follows added rows. The cast to int matches the loop counters
   and avoids comparing signed with unsigned. */
static const int format_count = (int)(sizeof formats / sizeof formats[0]);

/* Both copies of a fixture go through the same checks, so detection by content has to arrive at
   the very figures that the extension leads to. Nine rows with two names make 18 opens. */
static void test_exact_properties(void) {
  int i;
  fprintf(stderr, "exact properties\n");
  for (i = 0; i < format_count; ++i) {
    /* By name, and under a name no extension matches: then by content. */
    const char *names[] = {formats[i].extension, ".dat"};
    int n;
    for (n = 0; n < 2; ++n) {
      char name[32];
      ZembraFile file;
      ZembraAudioProperties p;
      snprintf(name, sizeof name, "exact%s", names[n]);
      file = zembra_file_new(copy_fixture(formats[i].fixture, name));
      CHECK(file != NULL);
      /* The properties are reached through the file handle, so all values are read before the file
         is freed. */
      p = zembra_file_audioproperties(file);
      CHECK(p != NULL);
      /* Milliseconds show what whole seconds hide: 4000 samples at 8000 Hz are exactly 500 ms,
         while the length in seconds may be 0 or 1 for the same clip. */
      CHECK(zembra_audioproperties_length_ms(p) == 500);
      CHECK(zembra_audioproperties_samples(p) == formats[i].samples);
      CHECK(zembra_audioproperties_bits_per_sample(p) == formats[i].bits);
      CHECK(zembra_audioproperties_lossless(p) == formats[i].lossless);
      CHECK_STR(zembra_audioproperties_codec(p), formats[i].codec);
      CHECK_STR(zembra_file_format(file), formats[i].format);
      zembra_file_free(file);
    }
  }
  /* The codec and format names are the only strings requested here. They are left to this one
     sweep instead of being freed one by one. */
  zembra_tag_free_strings();
}

/* Mixes UTF-8 sequences of two and three bytes, so a path that keeps only Latin-1 characters fails
   the comparison. The escapes make the bytes independent of the encoding of this source. */
static const char *const TitleUtf8 = "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
/* Its one character outside ASCII, U+00EB, still fits Latin-1, unlike some of the title. The two
   texts together cover both ranges. */
static const char *const ArtistUtf8 = "Zo\xC3\xAB";

/* Opens one copy three times: to check and change it, to verify the change and clear fields, and
   to verify the clearing. Only a fresh open shows that a value came from the file and not from the
   tag in memory. */
static void test_round_trip(const struct format *fmt) {
  char name[32];
  const char *path;
  ZembraFile file;
  ZembraTag tag;
  ZembraAudioProperties props;

  fprintf(stderr, "round trip: %s\n", fmt->fixture);
  snprintf(name, sizeof name, "round-trip%s", fmt->extension);
  path = copy_fixture(fmt->fixture, name);

  file = zembra_file_new(path);
  CHECK(file != NULL);
  tag = zembra_file_tag(file);
  props = zembra_file_audioproperties(file);
  CHECK(tag != NULL);
  CHECK(props != NULL);
  /* CHECK only counts, so this return keeps the rest from working on missing handles. If the open
     itself failed, file is NULL, which zembra_file_free has to accept. */
  if (!tag || !props) {
    zembra_file_free(file);
    return;
  }
  CHECK_STR(zembra_tag_title(tag), "Sample Title");
  CHECK_STR(zembra_tag_artist(tag), "Sample Artist");
  CHECK_STR(zembra_tag_album(tag), "Sample Album");
  CHECK_STR(zembra_tag_comment(tag), "Sample Comment");
  CHECK_STR(zembra_tag_genre(tag), "Rock");
  CHECK(zembra_tag_year(tag) == 2004);
  CHECK(zembra_tag_track(tag) == 3);
  CHECK(zembra_audioproperties_samplerate(props) == fmt->samplerate);
  CHECK(zembra_audioproperties_channels(props) == fmt->channels);
  /* Half a second may be rounded down to 0 or up to 1, and both are accepted. The exact length is
     checked in test_exact_properties. */
  CHECK(zembra_audioproperties_length(props) >= 0 && zembra_audioproperties_length(props) <= 1);
  if (fmt->bitrate >= 0) CHECK(zembra_audioproperties_bitrate(props) == fmt->bitrate);

  /* Each new value differs from the one in the fixture, so a setter without effect shows up after
     the file is opened again. */
  zembra_tag_set_title(tag, TitleUtf8);
  zembra_tag_set_artist(tag, ArtistUtf8);
  zembra_tag_set_album(tag, "New Album");
  zembra_tag_set_comment(tag, "New Comment");
  zembra_tag_set_genre(tag, "Jazz");
  zembra_tag_set_year(tag, 1999);
  zembra_tag_set_track(tag, 12);
  CHECK(zembra_file_save(file) == 1);
  /* tag and props are not freed on their own, as they were obtained through file. After this line
     the old tag must not be used, and it is fetched anew below. */
  zembra_file_free(file);
  zembra_tag_free_strings();

  file = zembra_file_new(path);
  tag = zembra_file_tag(file);
  CHECK(tag != NULL);
  CHECK_STR(zembra_tag_title(tag), TitleUtf8);
  CHECK_STR(zembra_tag_artist(tag), ArtistUtf8);
  CHECK_STR(zembra_tag_album(tag), "New Album");
  CHECK_STR(zembra_tag_comment(tag), "New Comment");
  CHECK_STR(zembra_tag_genre(tag), "Jazz");
  CHECK(zembra_tag_year(tag) == 1999);
  CHECK(zembra_tag_track(tag) == 12);

  /* An empty text and 0 clear fields. */
  zembra_tag_set_comment(tag, "");
  /* NULL has to clear a text field just as the empty string does. The comment takes one way and
     the album the other, and both must read back as an empty string, not as NULL. */
  zembra_tag_set_album(tag, NULL);
  zembra_tag_set_track(tag, 0);
  CHECK(zembra_file_save(file) == 1);
  zembra_file_free(file);

  file = zembra_file_new(path);
  tag = zembra_file_tag(file);
  CHECK_STR(zembra_tag_comment(tag), "");
  CHECK_STR(zembra_tag_album(tag), "");
  CHECK(zembra_tag_track(tag) == 0);
  /* Title and year were not touched before the second save, so they show that clearing three
     fields left the others alone. */
  CHECK_STR(zembra_tag_title(tag), TitleUtf8);
  CHECK(zembra_tag_year(tag) == 1999);
  zembra_file_free(file);
  zembra_tag_free_strings();
  remove(path);
}

/* Opens each fixture by an explicit type under a neutral name, then goes through the refusals: a
   bad type number, a null path, and a missing file whose extension tells nothing. Each refusal
   must be a NULL handle. */
static void test_new_type(void) {
  int i;
  fprintf(stderr, "file types\n");
  for (i = 0; i < format_count; ++i) {
    /* A name that no extension matches: the explicit type opens it (and the content does). */
    const char *path = copy_fixture(formats[i].fixture, "typed.dat");
    ZembraFile file = zembra_file_new_type(path, formats[i].type);
    CHECK(file != NULL);
    CHECK_STR(zembra_tag_title(zembra_file_tag(file)), "Sample Title");
    CHECK(zembra_audioproperties_samplerate(zembra_file_audioproperties(file)) ==
          formats[i].samplerate);
    zembra_file_free(file);
    /* The path exists and has just been opened, so only the type number can be the reason for
       NULL. The casts give one value above the enumerators and one below. */
    CHECK(zembra_file_new_type(path, (ZembraFileType)1000) == NULL);
    CHECK(zembra_file_new_type(path, (ZembraFileType)-1) == NULL);
    remove(path);
  }
  CHECK(zembra_file_new_type(NULL, ZembraFileMPEG) == NULL);
  CHECK(zembra_file_new(NULL) == NULL);
  /* Neither the name nor any content yields a type here, so there is not even a handle, in
     contrast to missing.mp3 in test_missing_file. */
  CHECK(zembra_file_new("/nonexistent/zembra/x.unknown") == NULL);
  zembra_tag_free_strings();
}

/* A handle that is not NULL does not mean that the file was read. Callers still have to test the
   tag and the properties for NULL. */
static void test_missing_file(void) {
  /* The type is known by the name, so there is a handle, but nothing to read. */
  ZembraFile file;
  fprintf(stderr, "missing file (diagnostics expected)\n");
  file = zembra_file_new("/nonexistent/zembra/missing.mp3");
  CHECK(file != NULL);
  CHECK(zembra_file_tag(file) == NULL);
  CHECK(zembra_file_audioproperties(file) == NULL);
  zembra_file_free(file);
}

/* Pins down what a C program may rely on after a failed open: text getters give an empty string
   and not NULL, numbers are 0, and save reports 0. Calls can then be chained without testing each
   handle. */
static void test_null_handles(void) {
  char *s;
  fprintf(stderr, "null handles\n");
  zembra_file_free(NULL);
  CHECK(zembra_file_tag(NULL) == NULL);
  CHECK(zembra_file_audioproperties(NULL) == NULL);
  CHECK(zembra_file_save(NULL) == 0);
  s = zembra_tag_title(NULL);
  CHECK_STR(s, "");
  CHECK_STR(zembra_tag_artist(NULL), "");
  CHECK_STR(zembra_tag_album(NULL), "");
  CHECK_STR(zembra_tag_comment(NULL), "");
  CHECK_STR(zembra_tag_genre(NULL), "");
  CHECK(zembra_tag_year(NULL) == 0);
  CHECK(zembra_tag_track(NULL) == 0);
  /* Nothing is compared after these setters; getting past them without a crash is the test. */
  zembra_tag_set_title(NULL, "x");
  zembra_tag_set_artist(NULL, "x");
  zembra_tag_set_album(NULL, "x");
  zembra_tag_set_comment(NULL, "x");
  zembra_tag_set_genre(NULL, "x");
  zembra_tag_set_year(NULL, 1);
  zembra_tag_set_track(NULL, 1);
  CHECK(zembra_audioproperties_length(NULL) == 0);
  CHECK(zembra_audioproperties_bitrate(NULL) == 0);
  CHECK(zembra_audioproperties_samplerate(NULL) == 0);
  CHECK(zembra_audioproperties_channels(NULL) == 0);
  CHECK(zembra_audioproperties_length_ms(NULL) == 0);
  CHECK(zembra_audioproperties_samples(NULL) == 0);
  CHECK(zembra_audioproperties_bits_per_sample(NULL) == 0);
  CHECK(zembra_audioproperties_lossless(NULL) == 0);
  CHECK_STR(zembra_audioproperties_codec(NULL), "");
  CHECK_STR(zembra_file_format(NULL), "");
  zembra_tag_free_strings();
}

/* Switches between UTF-8 and Latin-1 while one tag stays open. The setting has to act both on the
   bytes given to a setter and on the bytes a getter returns. Nothing is saved, so only the
   conversion at the interface is tested. */
static void test_encodings(void) {
  const char *path = copy_fixture("api/tagged.mp3", "encodings.mp3");
  ZembraFile file = zembra_file_new(path);
  ZembraTag tag = zembra_file_tag(file);
  fprintf(stderr, "string encodings\n");
  CHECK(tag != NULL);

  zembra_tag_set_title(tag, "\xC3\xA9");
  CHECK_STR(zembra_tag_title(tag), "\xC3\xA9");
  /* The tag now holds the one character U+00E9. As Latin-1 that is the single byte E9, so the
     unchanged tag reads differently after the switch. */
  zembra_set_strings_unicode(0);
  CHECK_STR(zembra_tag_title(tag), "\xE9");

  /* With Latin-1 strings the two bytes are two characters, U+00C3 U+00A9. */
  zembra_tag_set_title(tag, "\xC3\xA9");
  CHECK_STR(zembra_tag_title(tag), "\xC3\xA9");
  /* 7 checks that a non-zero value other than 1 also selects UTF-8. U+00C3 then becomes C3 83 and
     U+00A9 becomes C2 A9. The setting belongs to no handle, so this also restores it for the tests
     that follow. */
  zembra_set_strings_unicode(7);
  CHECK_STR(zembra_tag_title(tag), "\xC3\x83\xC2\xA9");

  zembra_file_free(file);
  zembra_tag_free_strings();
  remove(path);
}

/* What counts is the state at the moment a string is handed out: with management on it is recorded
   for zembra_tag_free_strings, with management off the caller has to free it. */
static void test_managed_strings(void) {
  const char *path = copy_fixture("api/tagged.mp3", "strings.mp3");
  ZembraFile file = zembra_file_new(path);
  ZembraTag tag = zembra_file_tag(file);
  char *a, *b, *own, *kept;
  fprintf(stderr, "managed strings\n");

  /* Every call gives a fresh copy; one sweep releases both (the sanitizer build checks). */
  a = zembra_tag_title(tag);
  b = zembra_tag_title(tag);
  /* Compares addresses, not text. Equal pointers would mean a shared buffer, and one release would
     then invalidate both results. */
  CHECK(a != b);
  CHECK_STR(a, "Sample Title");
  CHECK_STR(b, "Sample Title");
  zembra_tag_free_strings();

  /* With management off the string is the caller's and the sweep leaves it alone. */
  zembra_set_string_management_enabled(0);
  own = zembra_tag_artist(tag);
  zembra_tag_free_strings();
  CHECK_STR(own, "Sample Artist");
  free(own);

  /* A string recorded before management went off stays recorded until it is on again. */
  zembra_set_string_management_enabled(1);
  kept = zembra_tag_album(tag);
  zembra_set_string_management_enabled(0);
  /* Management is off, so this sweep must do nothing although kept is recorded. Otherwise the next
     line would read freed memory. */
  zembra_tag_free_strings();
  CHECK_STR(kept, "Sample Album");
  zembra_set_string_management_enabled(1);

  /* Freeing the file does not release its strings. */
  a = zembra_tag_comment(tag);
  zembra_file_free(file);
  CHECK_STR(a, "Sample Comment");
  CHECK_STR(kept, "Sample Album");
  /* Management is on again, so this sweep releases both kept and the comment in a. */
  zembra_tag_free_strings();
  remove(path);
}

/* Removes whatever a failed check left in the scratch folder, then the folder. */
/* Fields by key on every format: several values, a removal, and the other fields kept. */
static void test_properties(const struct format *fmt) {
  char name[64];
  const char *path;
  ZembraFile file;
  char **values;
  char **keys;
  int i, sawArtist = 0, sawAlbumArtist = 0;
  /* Lists of values are arrays ended by NULL; no count is passed, so the last element is the only
     mark of the end. */
  const char *artists[] = {"First", ArtistUtf8, NULL};
  const char *albumArtist[] = {"Band", NULL};
  const char *bad[] = {"x", NULL};

  snprintf(name, sizeof name, "fields%s", fmt->extension);
  path = copy_fixture(fmt->fixture, name);
  file = zembra_file_new(path);
  CHECK(file != NULL);
  /* The key is in lower case here and in capitals elsewhere, so the lookup is expected to ignore
     case. */
  values = zembra_file_property(file, "title");
  CHECK(values[0] != NULL && values[1] == NULL);
  if (values[0]) CHECK_STR(values[0], "Sample Title");
  CHECK(zembra_file_set_property(file, "ALBUMARTIST", albumArtist) == 1);
  /* NULL in place of a list removes the field and still reports success. GENRE goes through the
     separate remove call, and both have to leave an empty list after the file is opened again. */
  CHECK(zembra_file_set_property(file, "COMMENT", NULL) == 1);
  zembra_file_remove_property(file, "GENRE");
  /* Several artists: one value where ID3v1 alone would hold only the first. */
  CHECK(zembra_file_set_property(file, "ARTIST", artists) == 1);
  /* A key Xiph comments and APE tags refuse; ID3v2 keeps it in TXXX. */
  CHECK(zembra_file_set_property(file, "K\xC3\xA9Y", bad) ==
        (fmt->type == ZembraFileMPEG || fmt->type == ZembraFileWAV || fmt->type == ZembraFileAIFF));
  /* The key refused on some formats must not spoil the save: the changes accepted before it still
     have to be written. */
  CHECK(zembra_file_save(file) == 1);
  zembra_file_free(file);

  file = zembra_file_new(path);
  CHECK(file != NULL);
  values = zembra_file_property(file, "ARTIST");
  /* Exactly two values are expected. The && goes through the elements in order, so nothing behind
     the ending NULL is read. */
  CHECK(values[0] != NULL && values[1] != NULL && values[2] == NULL);
  if (values[0] && values[1]) {
    CHECK_STR(values[0], "First");
    CHECK_STR(values[1], ArtistUtf8);
  }
  values = zembra_file_property(file, "COMMENT");
  CHECK(values[0] == NULL);
  values = zembra_file_property(file, "GENRE");
  CHECK(values[0] == NULL);
  values = zembra_file_property(file, "ALBUM");
  CHECK(values[0] != NULL);
  if (values[0]) CHECK_STR(values[0], "Sample Album");
  keys = zembra_file_property_keys(file);
  /* The order of the keys is not assumed. The loop runs to the ending NULL and |= keeps a hit once
     it was found. */
  for (i = 0; keys[i]; ++i) {
    sawArtist |= strcmp(keys[i], "ARTIST") == 0;
    sawAlbumArtist |= strcmp(keys[i], "ALBUMARTIST") == 0;
  }
  CHECK(sawArtist && sawAlbumArtist);
  zembra_file_free(file);
  zembra_tag_free_strings();

  /* With management off the caller frees the array and its strings. */
  zembra_set_string_management_enabled(0);
  file = zembra_file_new(path);
  values = zembra_file_property(file, "ALBUMARTIST");
  CHECK(values[0] != NULL && values[1] == NULL);
  if (values[0]) CHECK_STR(values[0], "Band");
  /* The strings go first, because freeing the array would lose the only pointers to them. The
     ending NULL stops the loop and needs no free. */
  for (i = 0; values[i]; ++i)
    free(values[i]);
  free(values);
  zembra_file_free(file);
  /* Turned on again because the later tests leave their strings to zembra_tag_free_strings. */
  zembra_set_string_management_enabled(1);
}

/* The save settings reach the file; a failed save says why; a null handle is an invalid file. */
static void test_save_settings_and_errors(void) {
  const char *path = copy_fixture("api/tagged.mp3", "settings.mp3");
  ZembraFile file = zembra_file_new(path);
  unsigned char head[5];
  FILE *f;
  CHECK(file != NULL);
  /* Neither setting takes a file handle, so they reach beyond this file. 4 and -1 are set after
     the save so that later tests do not run with these values. */
  zembra_set_id3v2_version(3);
  zembra_set_padding(0);
  zembra_tag_set_title(zembra_file_tag(file), "Version three");
  CHECK(zembra_file_save(file) == 1);
  CHECK(zembra_file_save_error(file) == ZembraSaveNoError);
  zembra_file_free(file);
  zembra_set_id3v2_version(4);
  zembra_set_padding(-1);
  f = fopen(path, "rb");
  /* An ID3v2 tag starts with the letters ID3, and the byte after them is the major version, so 3
     means ID3v2.3. The && keeps head from being examined unless all five bytes were read. */
  CHECK(f != NULL && fread(head, 1, 5, f) == 5 && head[3] == 3);
  if (f)
    fclose(f);

  file = zembra_file_new(path);
  CHECK_STR(zembra_tag_title(zembra_file_tag(file)), "Version three");
  /* The mode changes after the file was opened, so the refusal has to come from the save. */
  chmod(path, 0444);
  zembra_tag_set_title(zembra_file_tag(file), "Refused");
  /* Root may write in spite of mode 0444, so the two checks would not hold for it and are left
     out. */
  if (geteuid() != 0) {
    CHECK(zembra_file_save(file) == 0);
    CHECK(zembra_file_save_error(file) == ZembraSaveReadOnly);
  }
  zembra_file_free(file);
  zembra_tag_free_strings();
  CHECK(zembra_file_save_error(NULL) == ZembraSaveInvalidFile);
}

/* A picture added through the interface reads back whole after a save, beside the fields, and
 * goes again with every other picture; null handles and bad arguments are refused. */
static void test_pictures(const struct format *fmt) {
  /* The PNG signature followed by four bytes that form no real image: the data must be stored as
     given, not decoded. The zero and 0xFF show whether it is cut at a NUL or handled as text. */
  static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 1, 2, 0xFF};
  char name[32];
  const char *path;
  ZembraFile file;
  const void *data;
  /* Starts at 99 so that the check for 0 proves that the call wrote to it. */
  unsigned int size = 99;
  snprintf(name, sizeof name, "pictures%s", fmt->extension);
  path = copy_fixture(fmt->fixture, name);
  file = zembra_file_new(path);
  CHECK(zembra_file_picture_count(file) == 0);
  CHECK(zembra_file_picture_type(file, 0) == -1);
  CHECK(zembra_file_picture_data(file, 0, &size) == NULL && size == 0);
  /* Picture types run from 0 to 20, so 21 is one past the end. The data is valid here, which
     leaves the type as the reason for the refusal. */
  CHECK(zembra_file_add_picture(file, 21, "image/png", "", png, sizeof png) == 0);
  CHECK(zembra_file_add_picture(file, 4, "image/png", NULL, NULL, 3) == 0);
  /* The two refused calls must have added nothing, since exactly one picture is expected after the
     file is opened again. */
  CHECK(zembra_file_add_picture(file, 4, "image/png", "Caf\xC3\xA9", png, sizeof png) == 1);
  CHECK(zembra_file_save(file) == 1);
  zembra_file_free(file);

  file = zembra_file_new(path);
  CHECK(zembra_file_picture_count(file) == 1);
  CHECK(zembra_file_picture_type(file, 0) == 4);
  CHECK_STR(zembra_file_picture_mime(file, 0), "image/png");
  /* APE stores no description beyond the file name, which is what is written. */
  CHECK_STR(zembra_file_picture_description(file, 0), "Caf\xC3\xA9");
  data = zembra_file_picture_data(file, 0, &size);
  /* Pointer and length are tested first, so memcmp runs only over sizeof png bytes that exist. */
  CHECK(data != NULL && size == sizeof png && memcmp(data, png, sizeof png) == 0);
  CHECK_STR(zembra_tag_title(zembra_file_tag(file)), "Sample Title");
  CHECK(zembra_file_remove_pictures(file) == 1);
  /* The count has to drop at once in memory. Opening the file again after the save checks the same
     on disk. */
  CHECK(zembra_file_picture_count(file) == 0);
  CHECK(zembra_file_save(file) == 1);
  zembra_file_free(file);
  zembra_tag_free_strings();

  file = zembra_file_new(path);
  CHECK(zembra_file_picture_count(file) == 0);
  zembra_file_free(file);

  CHECK(zembra_file_picture_count(NULL) == 0);
  CHECK(zembra_file_picture_type(NULL, 0) == -1);
  CHECK(zembra_file_picture_data(NULL, 0, NULL) == NULL);
  CHECK(zembra_file_add_picture(NULL, 3, "image/png", "", png, sizeof png) == 0);
  CHECK(zembra_file_remove_pictures(NULL) == 0);
}

static void remove_scratch(void) {
  const char *names[] = {"round-trip.mp3", "round-trip.ogg", "round-trip.flac", "round-trip.mpc",
                         "typed.dat",      "encodings.mp3",  "strings.mp3",     "pictures.mp3",
                         "pictures.ogg",   "pictures.flac",  "pictures.mpc",    "fields.mp3",
                         "fields.ogg",     "fields.flac",    "fields.mpc",      "settings.mp3"};
  char path[256];
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    snprintf(path, sizeof path, "%s/%s", scratch, names[i]);
    remove(path);
  }
  rmdir(scratch);
}

/* The library loaded and the headers built against are of one version. */
static void test_version(void) {
  char expected[32];
  /* Built from the three numbers, so the numbers and ZEMBRA_VERSION_STRING must both agree with
     what the library reports at run time. */
  snprintf(expected, sizeof expected, "%d.%d.%d", ZEMBRA_VERSION_MAJOR, ZEMBRA_VERSION_MINOR,
           ZEMBRA_VERSION_PATCH);
  CHECK(strcmp(zembra_version(), ZEMBRA_VERSION_STRING) == 0);
  CHECK(strcmp(zembra_version(), expected) == 0);
}

int main(void) {
  int i;
  /* mkdtemp rewrites the template, so it is copied into a writable array rather than passed as a
     literal. */
  strcpy(scratch, "/tmp/zembra-capi-XXXXXX");
  if (!mkdtemp(scratch)) {
    perror("mkdtemp");
    return 1;
  }
  /* Each test copies its own fixture, but all of them share the global string and save settings. A
     test that changes one has to set it back before it returns. */
  for (i = 0; i < format_count; ++i)
    test_round_trip(&formats[i]);
  for (i = 0; i < format_count; ++i)
    test_properties(&formats[i]);
  test_new_type();
  test_exact_properties();
  test_missing_file();
  test_null_handles();
  test_encodings();
  test_managed_strings();
  test_save_settings_and_errors();
  for (i = 0; i < format_count; ++i)
    test_pictures(&formats[i]);
  test_version();
  remove_scratch();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  fprintf(stderr, "all checks passed\n");
  return 0;
}
