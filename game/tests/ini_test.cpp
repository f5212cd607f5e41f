/*
 * Tests the parsing of the game's INI text into episodes and map sections, and the lookups that
 * pick the next map from them. Parse cases pair a text with a hand-built GameIni and compare whole
 * records, so a field the case does not set must keep its default. Lookup cases parse a small text
 * first and then ask for maps by name or by exit. A last test mutates one seed text thousands of
 * times and checks properties that must hold for whatever input comes out.
 */
#include "game/ini.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/text.h"

namespace gw {

// Readable failure output for the records compared below.
void PrintTo(const Episode& e, std::ostream* os) {
  *os << "Episode{title=" << e.title << " maps=[";
  for (const auto& m : e.maps) *os << m << ",";
  *os << "] a=" << e.cutscenea.value_or("<none>") << " wa=" << e.cutwava.value_or("<none>")
      << " b=" << e.cutsceneb.value_or("<none>") << " wb=" << e.cutwavb.value_or("<none>")
      << " level=" << e.cutscenealevel << " bath=" << e.gloambathonly << "}";
}
// Messages print as a count, so when both sides of a failure look alike, compare the message
// texts.
void PrintTo(const MapInfo& m, std::ostream* os) {
  *os << "MapInfo{name=" << m.name << " title=" << m.title << " author=" << m.author
      << " song=" << m.song << " messages=" << m.messages.size() << " A=" << m.endinga
      << " B=" << m.endingb << " track=" << m.track << " fog=" << m.fog << "}";
}
void PrintTo(const GameIni& ini, std::ostream* os) {
  *os << "GameIni{";
  for (const auto& e : ini.episodes) PrintTo(e, os);
  for (const auto& [k, m] : ini.map_infos) PrintTo(m, os);
  *os << "}";
}

}  // namespace gw

namespace gw::ini_test {
namespace {

MapInfo map_section(std::string name) {
  MapInfo m;
  m.name = std::move(name);
  return m;
}

Episode episode(std::string title, std::vector<std::string> maps) {
  Episode e;
  e.title = std::move(title);
  e.maps = std::move(maps);
  return e;
}

GameIni ini_of(std::vector<Episode> episodes, std::vector<MapInfo> maps = {}) {
  GameIni ini;
  ini.episodes = std::move(episodes);
  for (auto& m : maps) {
    // The key is copied before m is moved from; taking it afterwards would read a name already
    // moved away. Keying by name is also what the fuzz test demands of parsed records.
    std::string key = m.name;
    ini.map_infos.emplace(std::move(key), std::move(m));
  }
  return ini;
}

struct IniCase {
  const char* name;
  std::string text;
  GameIni expected;
};

std::vector<IniCase> ini_cases() {
  std::vector<IniCase> cases;

  cases.push_back({"Empty", "", ini_of({})});
  cases.push_back({"OnlyCommentsAndBlanks", "; hello\n\n   \r\n;x=y\n", ini_of({})});

  {
    // Map and song names are expected in upper case although the text has e1m1 and song1, while
    // title, author and message keep their case. Keys match in any case, as cutwavA shows, and no
    // carriage return may stay on a value.
    Episode e = episode("The Way of All Flesh", {"E1M1", "E1M2"});
    e.cutscenea = "CS1.SMK";
    e.cutwava = "CS1.WAV";
    MapInfo m = map_section("E1M1");
    m.title = "Cradle to Grave";
    m.author = "Someone";
    m.song = "SONG1";
    m.track = 2;
    m.fog = true;
    m.messages[1] = "A door opens";
    cases.push_back({"CrlfWholeFile",
                     "[Episode1]\r\nTitle = The Way of All Flesh\r\nMap1=e1m1\r\nMap2=E1M2\r\n"
                     "CutSceneA=CS1.SMK\r\ncutwavA = CS1.WAV\r\n\r\n[E1M1]\r\n"
                     "Title=Cradle to Grave\r\nAuthor=Someone\r\nSong=song1\r\nTrack=2\r\n"
                     "Fog=1\r\nMessage1=A door opens\r\n",
                     ini_of({e}, {m})});
  }
  {
    // A byte-order mark in front of the first header.
    cases.push_back(
        {"ByteOrderMark", "\xEF\xBB\xBF[EPISODE1]\nmap1=E1M1\n", ini_of({episode("", {"E1M1"})})});
  }
  {
    // Comments: a title loses everything from ';' on, and the spaces before it.
    MapInfo m = map_section("E1M1");
    // The cut is made at the first ';', with or without a space before it: "a;b;c" leaves "a".
    m.title = "Cradle";
    m.author = "a";
    cases.push_back(
        {"Comments", "[E1M1]\ntitle = Cradle   ; the first map\nauthor=a;b;c\n", ini_of({}, {m})});
  }
  {
    // Header spelling: spaces inside brackets and lower case still make an episode; six
    // letters make a map section; INSTALL keys are ignored; an empty header is a map.
    MapInfo episod = map_section("EPISOD");
    // The section name is stored in upper case, so [Episod] is expected under EPISOD. The map1
    // line under [Install] must not reach the episode opened earlier, which therefore has an empty
    // map list.
    episod.title = "x";
    cases.push_back({"Headers",
                     "[ episode2 ]\ntitle=T\n[Episod]\ntitle=x\n[Install]\ntitle=ignored\n"
                     "map1=E9M9\n[]\n",
                     ini_of({episode("T", {})}, {episod, map_section("")})});
  }
  {
    // Every EPISODE header starts another episode, also when the name repeats.
    cases.push_back({"RepeatedEpisodeHeaders",
                     "[EPISODE1]\nmap1=A\n[EPISODE1]\nmap1=B\n[EPISODEX]\n",
                     ini_of({episode("", {"A"}), episode("", {"B"}), episode("", {})})});
  }
  {
    // A repeated map section goes on filling the same record.
    MapInfo m = map_section("E1M1");
    // [e1m1] folds to the same key as [E1M1]. The second title overwrites the first, while the
    // author stays because the later section does not mention it.
    m.title = "second";
    m.author = "first";
    cases.push_back({"RepeatedMapSection",
                     "[E1M1]\ntitle=first\nauthor=first\n[e1m1]\ntitle=second\n", ini_of({}, {m})});
  }
  {
    // Keys above the first header are ignored, even those a later section would take.
    MapInfo m = map_section("E1M1");
    cases.push_back({"KeysBeforeFirstHeader", "title=lost\nmap1=E1M1\n[E1M1]\n", ini_of({}, {m})});
  }
  {
    // Map keys: ordered by number, gaps closed, the last value wins, empty values drop.
    cases.push_back({"MapKeysOutOfOrder",
                     "[EPISODE1]\nmap3=C\nmap1=a\nmap2=B\nmap4=D\nmap2=\nmap1=A\n"
                     "map18446744073709551615=LAST\nmap18446744073709551616=OVER\n",
                     ini_of({episode("", {"A", "C", "D", "LAST"})})});
    // What follows "map" must be plain digits with a value above zero. A sign, a letter or an
    // inner space rejects the key, but a leading zero does not, so map01 is position 1.
    cases.push_back({"MapKeysRejected",
                     "[EPISODE1]\nmap=X\nmap0=X\nmap+1=X\nmap-1=X\nmapa=X\nmap1a=X\nmap 1=X\n"
                     "map01=OK\n",
                     ini_of({episode("", {"OK"})})});
  }
  {
    // Episode numbers and flags.
    Episode plus = episode("", {});
    // A leading plus is accepted, so "+3" reads as 3. The flag is true for the empty value here
    // and for "no" below; of the values tried, just "0" turns it off.
    plus.cutscenealevel = 3;
    plus.gloambathonly = true;
    Episode bad = episode("", {});
    // A level that cannot be read falls back to 1: "-2" here, the empty value in cleared, and the
    // digits too long for the number type in huge.
    bad.cutscenealevel = 1;
    bad.gloambathonly = true;
    Episode cleared = episode("", {});
    cleared.cutscenealevel = 1;
    // An empty value is stored as a present but empty string, which differs from the nullopt of a
    // key that is absent.
    cleared.cutsceneb = "";
    cleared.cutwavb = "";
    Episode huge = episode("", {});
    huge.cutscenealevel = 1;
    cases.push_back({"EpisodeValues",
                     "[EPISODE1]\ncutscenealevel=+3\ngloambathonly=\n"
                     "[EPISODE2]\ncutscenealevel=-2\ngloambathonly=no\n"
                     "[EPISODE3]\ncutscenealevel=\ngloambathonly=0\ncutsceneb=\ncutwavb=\n"
                     "[EPISODE4]\ncutscenealevel=99999999999999999999999\n",
                     ini_of({plus, bad, cleared, huge})});
  }
  {
    // Map section numbers and flags.
    MapInfo a = map_section("A");
    a.fog = true;
    // The largest 32-bit value for track and the largest 64-bit value for endingb must both
    // survive; one more is out of range, as section C shows for endingb.
    a.track = 4294967295u;
    a.endinga = 2;
    a.endingb = 18446744073709551615u;
    MapInfo b = map_section("B");
    // A later bad value does not leave the earlier good one in place: "yes" turns fog off again,
    // and 12345678901, too big for 32 bits, turns track 7 into 0. Unlike the episode flag, fog
    // takes "1" alone among the values tried as true.
    b.fog = false;
    b.track = 0;
    // C and D must equal untouched records: "01" is not "1" for fog, a lone sign is no number,
    // 2^64 overflows, and "1 2" and "-2" are rejected whole, without keeping a leading digit.
    MapInfo c = map_section("C");
    MapInfo d = map_section("D");
    cases.push_back({"MapValues",
                     "[A]\nfog=1\ntrack=4294967295\nendinga=+2\nendingb=18446744073709551615\n"
                     "[B]\nfog=1\nfog=yes\ntrack=7\ntrack=12345678901\n"
                     "[C]\nfog=01\ntrack=+\nendinga=-\nendingb=18446744073709551616\n"
                     "[D]\nfog=\ntrack=1 2\nendinga=-2\n",
                     ini_of({}, {a, b, c, d})});
  }
  {
    MapInfo m = map_section("E1M1");
    // An empty message is kept as an entry. Numbers may carry a plus and go up to 2^32 - 1; a
    // missing number, a minus, an inner space or 2^32 drops the line. The repeated key 1 takes the
    // later text.
    m.messages[7] = "";
    m.messages[3] = "+three";
    m.messages[4294967295u] = "max";
    m.messages[1] = "one again";
    cases.push_back({"Messages",
                     "[E1M1]\nmessage7=\nmessage=none\nmessage+=plus\nmessage-1=minus\n"
                     "message+3=+three\nmessage4294967295=max\nmessage4294967296=over\n"
                     "message1=one\nMESSAGE1 = one again\nmessage 2=space\n",
                     ini_of({}, {m})});
  }
  {
    // Lines without '=' are ignored; a value keeps inner '=' signs and its own case.
    MapInfo m = map_section("E1M1");
    // The line splits at its first '='. "[broken" has no closing bracket and opens no section,
    // otherwise this title would miss E1M1.
    m.title = "a = b";
    cases.push_back(
        {"OddLines", "[E1M1]\njust words\n=\n[broken\ntitle = a = b\nsong\n", ini_of({}, {m})});
  }
  {
    // Unicode white space is trimmed; a last line without a line feed counts.
    MapInfo m = map_section("E1M1");
    // The texts hold U+00A0, U+3000, U+2003 and U+0085 as UTF-8, so trimming has to work on whole
    // characters, not on single bytes.
    m.title = "Wide";
    cases.push_back({"UnicodeTrimAndLastLine",
                     "\xC2\xA0[E1M1]\xE3\x80\x80\ntitle=\xE2\x80\x83Wide\xC2\x85",
                     ini_of({}, {m})});
  }
  return cases;
}

class IniParse : public testing::TestWithParam<IniCase> {};

TEST_P(IniParse, GivesExpectedIni) {
  EXPECT_EQ(parse_game_ini(GetParam().text), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique within the list and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, IniParse, testing::ValuesIn(ini_cases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(IniLookup, EmptyIniFindsNothing) {
  GameIni ini = parse_game_ini("");
  EXPECT_EQ(ini.map_info("E1M1"), nullptr);
  EXPECT_FALSE(ini.find_map("E1M1"));
  EXPECT_FALSE(ini.next_map("E1M1", false));
  EXPECT_FALSE(ini.next_map("E1M1", true));
}

TEST(IniLookup, NamesMatchIgnoringCase) {
  GameIni ini = parse_game_ini(
      "[EPISODE1]\nmap1=E1M1\n[EPISODE2]\nmap1=E2M1\nmap2=E1M1\n"
      "[E1M1]\ntitle=t\n");
  // Has to be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(ini.map_info("e1m1"), nullptr);
  EXPECT_EQ(ini.map_info("e1M1")->title, "t");
  // The pair is episode index and map index, both from zero. E1M1 is listed in both episodes and
  // the first one wins, giving {0, 0} and not {1, 1}.
  EXPECT_EQ(ini.find_map("e1m1"), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(ini.find_map("E2m1"), (std::pair<std::size_t, std::size_t>{1, 0}));
  EXPECT_FALSE(ini.find_map("E3M1"));
  // A map section alone does not put a map in an episode.
  EXPECT_EQ(parse_game_ini("[E1M1]\n").map_info("E1M1")->name, "E1M1");
}

struct NextCase {
  const char* name;
  const char* text;
  const char* map;
  // True asks for the B exit, false for the A exit.
  bool secret;
  std::optional<std::string> expected;
};

// Endings are positions counted from one in the episode that lists the map: endinga=3 on E1M1
// leads to E1M3. Without an ending for the exit taken, the following map in the list is used, and
// the last map gives nullopt. A position past the end also gives nullopt. An A ending that points
// at its own map ends the episode, while a B ending that does so plays the map again.
const NextCase NEXT_CASES[] = {
    {"FollowsList", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\n", "e1m1", false, "E1M2"},
    {"SecretDefaultsToNext", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\n", "E1M1", true, "E1M2"},
    {"LastMapEnds", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\n", "E1M2", false, std::nullopt},
    {"UnlistedMap", "[EPISODE1]\nmap1=E1M1\n[E9M9]\nendinga=1\n", "E9M9", false, std::nullopt},
    {"EndingA", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\nmap3=E1M3\n[E1M1]\nendinga=3\n", "E1M1", false,
     "E1M3"},
    {"EndingBAndA", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\nmap3=E1M3\n[E1M3]\nendingb=2\n", "E1M3",
     true, "E1M2"},
    {"EndingAOfBOnly", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\nmap3=E1M3\n[E1M3]\nendingb=2\n", "E1M3",
     false, std::nullopt},
    {"EndingAToItself", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\n[E1M1]\nendinga=1\n", "E1M1", false,
     std::nullopt},
    {"EndingBToItself", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\n[E1M1]\nendingb=1\n", "E1M1", true,
     "E1M1"},
    {"EndingBeyondList", "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\n[E1M1]\nendinga=3\n", "E1M1", false,
     std::nullopt},
    {"EndingHuge", "[EPISODE1]\nmap1=E1M1\n[E1M1]\nendingb=18446744073709551615\n", "E1M1", true,
     std::nullopt},
    // Positions count in the finished, gap-free list.
    {"DenseList", "[EPISODE1]\nmap1=E1M1\nmap5=E1M5\nmap9=E1M9\n[E1M1]\nendinga=3\n", "E1M1", false,
     "E1M9"},
    // The first episode that lists the map decides.
    {"FirstEpisodeWins", "[EPISODE1]\nmap1=E1M1\n[EPISODE2]\nmap1=E1M1\nmap2=E2M2\n", "E1M1", false,
     std::nullopt},
};

class IniNextMap : public testing::TestWithParam<NextCase> {};

TEST_P(IniNextMap, FollowsExitRules) {
  GameIni ini = parse_game_ini(GetParam().text);
  EXPECT_EQ(ini.next_map(GetParam().map, GetParam().secret), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, IniNextMap, testing::ValuesIn(NEXT_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(IniNextMap, WalksAWholeEpisodeBothWays) {
  GameIni ini = parse_game_ini(
      "[EPISODE1]\nmap1=E1M1\nmap2=E1M2\nmap3=E1M3\nmap4=E1M4\n"
      "[E1M1]\nendingb=4\n[E1M4]\nendinga=2\n[E1M2]\nendingb=2\n");
  std::vector<std::string> chain_a;
  std::optional<std::string> at = "E1M1";
  // The A exits form a loop, E1M4 back to E1M2, so the walk needs the guard to stop after four
  // maps.
  for (int guard = 0; at && guard < 4; ++guard) {
    chain_a.push_back(*at);
    at = ini.next_map(*at, false);
  }
  // E1M4's exit A loops back to E1M2.
  EXPECT_EQ(chain_a, (std::vector<std::string>{"E1M1", "E1M2", "E1M3", "E1M4"}));
  EXPECT_EQ(ini.next_map("E1M4", false), "E1M2");
  EXPECT_EQ(ini.next_map("E1M1", true), "E1M4");
  EXPECT_EQ(ini.next_map("E1M2", true), "E1M2");
  EXPECT_EQ(ini.next_map("E1M3", true), "E1M4");
  // E1M4 sets just endinga. The B exit does not borrow it but looks for a following map, and there
  // is none.
  EXPECT_EQ(ini.next_map("E1M4", true), std::nullopt);
}

// Mutated texts (bytes flipped, inserted, removed, invalid UTF-8 included) always parse, and
// the parse keeps its invariants.
TEST(IniFuzz, MutatedTextsKeepTheInvariants) {
  const std::string seed =
      "\xEF\xBB\xBF[Episode1]\r\nTitle=One ; c\r\nMap1=e1m1\r\nMap2=E1M2\r\n"
      "CutSceneALevel=+2\r\n[E1M1]\r\nEndingA=2\r\nMessage3=x\r\nTrack=7\r\n"
      "[install]\r\nfog=1\r\n[E1M2]\r\nEndingB=1\r\nSong=s\r\n";
  // The last three bytes are inserted one at a time, which breaks UTF-8 sequences. The "- 1" in
  // the index below leaves out the terminating zero byte.
  const char alphabet[] = "[]=;+-0123456789mapMAP \r\n\t\xC2\xA0\xFF";
  // A fixed seed together with plain modulo, in place of a library distribution, repeats the same
  // texts on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 3000; ++iter) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // The test for empty text avoids a modulo by zero. Position 0 is still valid for the insert
      // below, which can make the text grow again.
      std::size_t at = text.empty() ? 0 : rng() % text.size();
      char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
        case 0:
          if (!text.empty()) text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          // Removes one to four bytes; erase stops at the end of the text if fewer are left.
          if (!text.empty()) text.erase(at, 1 + rng() % 4);
          break;
      }
    }
    GameIni ini = parse_game_ini(text);
    for (const auto& ep : ini.episodes)
      for (const auto& m : ep.maps) {
        ASSERT_FALSE(m.empty());
        ASSERT_EQ(m, ascii_upper(m));
      }
    for (const auto& [key, info] : ini.map_infos) ASSERT_EQ(key, info.name);
    for (const auto& ep : ini.episodes)
      for (const auto& m : ep.maps) {
        // A listed map must be found again by its own name. The two next_map calls have no
        // expected value; they just have to return for whatever endings the mutation produced.
        ASSERT_TRUE(ini.find_map(m));
        (void)ini.next_map(m, false);
        (void)ini.next_map(m, true);
      }
  }
}

}  // namespace
}  // namespace gw::ini_test
