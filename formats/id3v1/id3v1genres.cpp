// The ID3v1 genre list and its lookups.
#include "id3v1genres.h"

namespace Zembra {
namespace ID3v1 {

namespace {

// A name's position is its genre number, so entries must not be moved, removed or inserted: every
// later genre would change its meaning in existing tags. "Fusion" stands at both 30 and 84, and
// both places are needed to keep the numbers after them right.
const char *const genreTable[] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk/Rock",
    "National Folk",
    "Swing",
    "Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Cappella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "Jpop",
    "Synthpop",
};

const int genreCount = static_cast<int>(sizeof(genreTable) / sizeof(genreTable[0]));
// Stops the build when a name is lost or added by accident. It also keeps the valid numbers, 0 to
// 147, clear of the 255 that genreNumber() returns for no match.
static_assert(sizeof(genreTable) / sizeof(genreTable[0]) == 148, "148 ID3v1 genres");

// The names as strings, made once: a tag asks for its genre on every read. Copies share these
// records, which are counted atomically, so threads may hold them at once.
const String *genreStrings() {
  // A function-local static is built on the first call, and the language makes other threads wait
  // until it is complete. After that the array is only read.
  static const struct Names {
    Names() {
      for (int i = 0; i < genreCount; ++i)
        text[i] = String(genreTable[i], String::Latin1);
    }
    // Sized from the table itself, so the constructor's loop fills each element exactly.
    String text[sizeof(genreTable) / sizeof(genreTable[0])];
  } names;
  return names.text;
}

} // namespace

// The lists and maps handed out are made for each caller.
StringList genreNames() {
  StringList names;
  for (int i = 0; i < genreCount; ++i)
    names.append(String(genreTable[i], String::Latin1));
  return names;
}

Map<String, int> genreNumbers() {
  Map<String, int> numbers;
  for (int i = 0; i < genreCount; ++i)
    numbers.insert(String(genreTable[i], String::Latin1), i);
  return numbers;
}

String genreName(int index) {
  // The range test must come before the indexing, since the number may be any byte from a tag. A
  // tag without a genre holds 255 and gets the null string here.
  if (index < 0 || index >= genreCount) return String::null;
  return genreStrings()[index];
}

// Compares in place, without making a String for each entry. The scan runs upwards, so "Fusion"
// gives 30 and never 84.
int genreNumber(const String &name) {
  // Exact code-unit match against the Latin-1 table: a name with a unit above 0xFF matches none.
  const unsigned int n = name.size();
  for (int i = 0; i < genreCount; ++i) {
    const char *g = genreTable[i];
    unsigned int k = 0;
    // Stops at the end of the name, the end of the entry or the first difference. The cast keeps a
    // table byte above 0x7F from turning negative where char is signed.
    while (k < n && g[k] && name[static_cast<int>(k)] == static_cast<unsigned char>(g[k]))
      ++k;
    // Both must end together. "Jazz+Funk" runs past the entry "Jazz" after four characters and
    // goes on to its own at 29; "Alt" ends inside "Alternative" and matches nothing. An empty name
    // fails too, as no entry is empty.
    if (k == n && !g[k]) return i;
  }
  // Outside the table, so genreName() turns it back into the null string: an unknown genre set on
  // an ID3v1 tag reads as none.
  return 255;
}

} // namespace ID3v1
} // namespace Zembra
