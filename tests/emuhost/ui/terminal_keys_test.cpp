// Key decoding from terminal bytes, and the code page 437 glyphs.
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/terminal_cp437.h"

namespace {

using platform::decodeKey;

// Every key in `bytes`, decoded as the terminal does once the input has
// paused (complete): -1 entries are dropped bytes.
std::vector<int> decodeAll(const std::string& bytes, const platform::KeyMap* map = nullptr) {
  std::vector<int> keys;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  while (n > 0) {
    // Passing true says that no more bytes will come, so a sequence cut short must be dropped
    // rather than waited for.
    platform::DecodedKey d = decodeKey(p, n, true, map);
    EXPECT_GT(d.consumed, 0u);
    // EXPECT_GT does not stop the test; without the break a step that consumes nothing would
    // repeat for ever.
    if (d.consumed == 0) break;
    // A dropped byte adds no key but still counts as consumed, so decoding goes on behind it.
    if (d.key >= 0) keys.push_back(d.key);
    p += d.consumed;
    n -= d.consumed;
  }
  return keys;
}

struct KeyCase {
  const char* name;
  // A std::string, so that it can hold a NUL byte; such a case has to give its length, as a plain
  // literal would end at the NUL.
  std::string bytes;
  std::vector<int> keys;
};

TEST(KeyDecoder, SequencesOfCommonTerminalsGiveThePcCodes) {
  // Cursor and function keys are expected as their PC scan code with the top bit set: Up is 0x48
  // and gives 0xC8, F1 is 0x3B and gives 0xBB. F11 and F12 have the codes 0x85 and 0x86, where
  // that bit is set already. Some literals are split before an 'a' because it would otherwise be
  // read as one more digit of the hex escape.
  const KeyCase cases[] = {
      {"letters and digits", "aZ9*", {'a', 'Z', '9', '*'}},
      {"enter", "\r", {0x0D}},
      {"backspace as DEL", "\x7f", {0x08}},
      {"backspace as BS", "\x08", {0x08}},
      {"lone esc", "\x1b", {0x1B}},
      {"cursor mode arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {0xC8, 0xD0, 0xCB, 0xCD}},
      {"application mode arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {0xC8, 0xD0, 0xCB, 0xCD}},
      {"home/end xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0xC7, 0xCF, 0xC7, 0xCF}},
      {"home/end vt (screen, linux)", "\x1b[1~\x1b[4~", {0xC7, 0xCF}},
      {"home/end rxvt", "\x1b[7~\x1b[8~", {0xC7, 0xCF}},
      {"page keys", "\x1b[5~\x1b[6~", {0xC9, 0xD1}},
      {"insert delete", "\x1b[2~\x1b[3~", {0xD2, 0xD3}},
      {"shift-modified arrow", "\x1b[1;2C", {0xCD}},
      {"F1..F4 xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0xBB, 0xBC, 0xBD, 0xBE}},
      {"F1 vt", "\x1b[11~", {0xBB}},
      {"F5..F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {0xBF, 0xC0, 0xC4, 0x85, 0x86}},
      {"linux console F1 F5", "\x1b[[A\x1b[[E", {0xBB, 0xBF}},
      {"keypad application", "\x1bOM\x1bOj\x1bOp\x1bOy", {0x0D, '*', '0', '9'}},
      {"utf-8 e acute", "\xc3\xa9", {0x82}},
      {"utf-8 box and block", "\xe2\x94\x80\xe2\x96\x88", {0xC4, 0xDB}},
      {"utf-8 smiley", "\xe2\x98\xba", {0x01}},
      {"utf-8 without cp437 code",
       "\xe2\x82\xac"
       "a",
       {'a'}},
      {"unknown sequence dropped",
       "\x1b[99~"
       "a",
       {'a'}},
      {"bracketed paste marks dropped", "\x1b[200~ab\x1b[201~", {'a', 'b'}},
      {"cut-short csi dropped", "\x1b[1;", {}},
      {"cut-short ss3 dropped", "\x1bO", {}},
      {"stray continuation byte",
       "\x80"
       "a",
       {'a'}},
      {"cut-short utf-8 then ascii",
       "\xe2\x94"
       "a",
       {'a'}},
      {"nul dropped", std::string("\0a", 2), {'a'}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.name;
}

// Alt with a key (ESC at once followed by it) and Ctrl- or Alt-modified
// cursor keys are PC keys that no table holds: they give nothing, and the key
// after them comes through.
TEST(KeyDecoder, AltAndCtrlModifiedKeysGiveNothing) {
  // The number after the semicolon is 1 plus the modifier bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So
  // 3 is Alt, 4 is Alt with Shift, 5 is Ctrl and 7 is Ctrl with Alt. Shift alone, 2, is not in
  // this table: a shifted arrow counts as the plain arrow.
  const KeyCase cases[] = {
      {"alt letter", "\x1bx", {}},
      {"alt capital", "\x1bX", {}},
      {"alt digit",
       "\x1b"
       "1",
       {}},
      {"alt enter", "\x1b\r", {}},
      {"alt backspace", "\x1b\x7f", {}},
      {"alt space", "\x1b ", {}},
      {"alt tilde", "\x1b~", {}},
      {"alt control key", "\x1b\x01", {}},
      {"alt e acute", "\x1b\xc3\xa9", {}},
      {"alt esc", "\x1b\x1b", {}},
      {"alt [", "\x1b[", {}},
      {"alt O", "\x1bO", {}},
      {"alt up as esc esc", "\x1b\x1b[A", {}},
      {"alt home as esc ss3", "\x1b\x1bOH", {}},
      {"alt up", "\x1b[1;3A", {}},
      {"alt shift down", "\x1b[1;4B", {}},
      {"ctrl right", "\x1b[1;5C", {}},
      {"ctrl end", "\x1b[1;5F", {}},
      {"ctrl home", "\x1b[1;5H", {}},
      {"ctrl shift left", "\x1b[1;6D", {}},
      {"ctrl alt up", "\x1b[1;7A", {}},
      {"meta right", "\x1b[1;9C", {}},
      {"ctrl page up", "\x1b[5;5~", {}},
      {"alt page down", "\x1b[6;3~", {}},
      {"ctrl delete", "\x1b[3;5~", {}},
      {"ctrl F5", "\x1b[15;5~", {}},
      {"old xterm ctrl up", "\x1bO5A", {}},
      {"old xterm alt right", "\x1bO3C", {}},
  };
  for (const KeyCase& c : cases) {
    // The keys on both sides must survive: dropping too little would leave stray letters such as
    // 'x' or 'A', and dropping too much would swallow the Enter.
    EXPECT_EQ(decodeAll("a" + c.bytes + "\r"), (std::vector<int>{'a', 0x0D})) << c.name;
    // Here the next key itself starts with ESC, so a dropped key must not take that byte along.
    // "Alt esc" followed by Up is three ESC bytes, of which only the third belongs to the arrow.
    EXPECT_EQ(decodeAll("\r" + c.bytes + "\x1b[A"), (std::vector<int>{0x0D, 0xC8})) << c.name;
  }
  platform::KeyMap map;
  ASSERT_TRUE(map.add("\x1bOA", 0xC8));
  // ESC x is Alt-x and ESC ESC O A is Alt-Up, and both are dropped even though the map knows ESC O
  // A; only the last sequence gives 0xC8.
  EXPECT_EQ(decodeAll("\x1bx\x1b\x1bOA\x1bOA", &map), (std::vector<int>{0xC8})) << "with terminfo";
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilInputPauses) {
  // Each entry could still grow into a longer key. The lone ESC may start a sequence, and ESC with
  // 0xC3 may be Alt with a two-byte UTF-8 letter.
  const std::string partial[] = {"\x1b",     "\x1b[",    "\x1b[1",      "\x1b[1;5", "\x1bO",
                                 "\xe2\x94", "\x1b\x1b", "\x1b\x1b[1;", "\x1b\xc3"};
  for (const std::string& s : partial) {
    // With false, more input may follow. Consuming nothing tells the caller to keep the bytes and
    // decode them again once more have come or the input has paused.
    auto d = decodeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), false, nullptr);
    EXPECT_EQ(d.consumed, 0u) << s.size();
  }
}

TEST(KeyDecoder, TerminfoSequencesWinAndTheirPrefixesWait) {
  platform::KeyMap map;
  ASSERT_TRUE(map.add("\x1b[K", 0xCF));  // a terminal whose End is ESC [ K
  ASSERT_FALSE(map.add("x", 0xCF));      // only escape sequences are kept
  // A map adds to the built-in sequences and does not replace them: ESC [ A is not in it and still
  // gives Up.
  EXPECT_EQ(decodeAll("\x1b[K\x1b[A", &map), (std::vector<int>{0xCF, 0xC8}));
  // ESC [ on its own is the start of the mapped sequence as well, so it has to wait too.
  auto d = decodeKey(reinterpret_cast<const uint8_t*>("\x1b["), 2, false, &map);
  EXPECT_EQ(d.consumed, 0u);
}

TEST(KeyDecoder, LongJunkIsConsumedInBoundedSteps) {
  // A sequence of 100 digits with no final byte. Even though more input may follow, some of it has
  // to be consumed, or the decoder would wait for ever on bytes that never form a key.
  std::string junk = "\x1b[" + std::string(100, '1');
  auto d = decodeKey(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), false, nullptr);
  EXPECT_GT(d.consumed, 0u);
  // The consumed junk counts as dropped and must not turn into a key.
  EXPECT_EQ(d.key, -1);
}

TEST(Cp437, GlyphsOfTheControlCodesAndTheUpperHalf) {
  EXPECT_EQ(platform::cp437ToUnicode(0x00), U' ');
  // Codes 0x00 and 0xFF share the blank with 0x20, so a blank cannot lead back to them. The loop
  // below therefore runs from 1 to 0xFE, where 0x20 does come back as itself.
  EXPECT_EQ(platform::cp437ToUnicode(0xFF), U' ');
  EXPECT_EQ(platform::cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(platform::cp437ToUnicode(0x1F), U'\u25BC');
  EXPECT_EQ(platform::cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(platform::cp437ToUnicode(0x10), U'\u25BA');
  EXPECT_EQ(platform::cp437ToUnicode(0xAF), U'\u00BB');
  EXPECT_EQ(platform::cp437ToUnicode(0xDB), U'\u2588');
  EXPECT_EQ(platform::cp437ToUnicode(0xF9), U'\u2219');
  EXPECT_EQ(platform::cp437ToUnicode('A'), U'A');
  // Every code but the two blanks comes back from its glyph.
  for (int c = 1; c < 0xFF; ++c)
    EXPECT_EQ(platform::unicodeToCp437(platform::cp437ToUnicode(uint8_t(c))), c) << c;
}

}  // namespace
