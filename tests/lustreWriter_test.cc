// The Lustre byte writer lays text out exactly as the indenting printer does:
// the same scripts of texts, line ends and levels go through both and the
// whole outputs are compared, from fitting lines to lines broken in place,
// texts longer than a run's room and indentation too wide for one store.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/chan.h"
#include "kit/pty.h"
#include "lustreWriter.h"

namespace {

enum class Op { Store, Text, Chunks, Any, Newline, Tab, Untab, Lines };

struct Step {
  Op op;
  std::string s;
};

/// Two lines laid out at compile time: what `Op::Lines` writes, "s" being
/// the head's text in the printer's script.
constexpr lustre::Lines kTwoLines =
    lustre::lines({": bool"}, {{0, {") returns (ok: bool);"}}, {1, {"ok = "}}});

std::string through_writer(const std::vector<Step>& script) {
  kit::Chan c;
  lustre::Writer w(c);
  char* q = w.at();
  for (const Step& st : script) {
    std::string padded = st.s + std::string(16, '#');  // bytes that `chunks` may read
    switch (st.op) {
      case Op::Store:  // as a phrase stores a constant: bytes at q, then kept
        std::memcpy(q, st.s.data(), st.s.size());
        q = w.keep(q + st.s.size());
        break;
      case Op::Text:
        q = w.keep(w.text(q, st.s));
        break;
      case Op::Chunks:
        q = w.keep(w.chunks(q, std::string_view(padded.data(), st.s.size())));
        break;
      case Op::Any:
        q = w.keep(w.any_text(q, st.s));
        break;
      case Op::Newline:
        q = w.newline(q);
        break;
      case Op::Tab:
        q = w.tab(q);
        break;
      case Op::Untab:
        q = w.untab(q);
        break;
      case Op::Lines:
        q = w.lines(q, kTwoLines);
        break;
    }
  }
  w.finish(q);
  c.flush();
  return c.str();
}

std::string through_printer(const std::vector<Step>& script) {
  kit::Chan c;
  kit::pty::Printer p = kit::pty::make(c);
  for (const Step& st : script) {
    switch (st.op) {
      case Op::Store:
      case Op::Text:
      case Op::Chunks:
      case Op::Any:
        kit::pty::prints(p, st.s);
        break;
      case Op::Newline:
        kit::pty::cr(p);
        break;
      case Op::Tab:
        kit::pty::tab(p);
        break;
      case Op::Untab:
        kit::pty::untab(p);
        break;
      case Op::Lines:
        kit::pty::prints(p, ": bool");
        p.level = 0;
        kit::pty::cr(p);
        kit::pty::prints(p, ") returns (ok: bool);");
        p.level = 1;
        kit::pty::cr(p);
        kit::pty::prints(p, "ok = ");
        break;
    }
  }
  c.flush();
  return c.str();
}

/// Words of `n` bytes joined by single spaces up to `size` bytes.
std::string words(size_t size, size_t n) {
  std::string s;
  while (s.size() < size) s += (s.empty() ? "" : " ") + std::string(n, 'w');
  return s.substr(0, size);
}

TEST(LustreWriter, LaysOutAsThePrinter) {
  const std::string at99 = std::string(99, 'a') + " b c";  // spaces at columns 99, 101
  const std::vector<std::vector<Step>> scripts = {
      // Fitting lines at levels 0 and 1.
      {{Op::Store, "node L_core("},
       {Op::Tab},
       {Op::Newline},
       {Op::Store, "I0, X0: bool;"},
       {Op::Untab},
       {Op::Newline},
       {Op::Store, "tel"},
       {Op::Newline}},
      // A space at column 99 is kept, one at 100 or beyond breaks.
      {{Op::Store, at99}, {Op::Newline}, {Op::Tab}, {Op::Newline}, {Op::Store, at99}},
      // Pieces crossing the break column, one at a time and several lines at once.
      {{Op::Tab},
       {Op::Newline},
       {Op::Store, words(95, 3)},
       {Op::Store, " or X12"},
       {Op::Store, " or (P3 and _a)"},
       {Op::Store, words(250, 4)},
       {Op::Newline}},
      // A word longer than a line is never broken.
      {{Op::Store, std::string(150, 'x') + " y"}, {Op::Newline}},
      // Texts longer than a run's room, with and without spaces.
      {{Op::Tab},
       {Op::Newline},
       {Op::Text, words(10000, 7)},
       {Op::Text, std::string(9000, 'n')},
       {Op::Chunks, words(5000, 2)},
       {Op::Store, " end"},
       {Op::Newline}},
      // Many short texts and lines: runs renewed on the way.
      {},
      // Indentation too wide for one store, and below level 0.
      {{Op::Tab},     {Op::Tab},   {Op::Tab},     {Op::Tab},
       {Op::Tab},     {Op::Tab},   {Op::Tab},     {Op::Tab},
       {Op::Tab},     {Op::Tab},   {Op::Tab},     {Op::Tab},
       {Op::Tab},     {Op::Tab},   {Op::Tab},     {Op::Tab},
       {Op::Tab},     {Op::Tab},   {Op::Tab},     {Op::Tab},
       {Op::Tab},     {Op::Tab},   {Op::Newline}, {Op::Store, words(120, 5)},
       {Op::Newline}, {Op::Untab}, {Op::Newline}, {Op::Store, "z"}},
      {{Op::Untab},
       {Op::Newline},
       {Op::Store, words(230, 1)},
       {Op::Tab},
       {Op::Newline},
       {Op::Store, "level 0"}},
      // Any text: newlines and spaces where they fall.
      {{Op::Store, words(90, 2)},
       {Op::Any, "node name\nwith lines " + words(40, 3)},
       {Op::Store, " and more"},
       {Op::Newline}},
      // Constant lines after a short line and after one past the break column.
      {{Op::Store, "_a, _b"},
       {Op::Lines},
       {Op::Store, "X1"},
       {Op::Newline},
       {Op::Store, words(130, 9)},
       {Op::Lines},
       {Op::Newline}},
  };
  std::vector<std::vector<Step>> all = scripts;
  for (int i = 0; i < 3000; ++i) {
    all[5].push_back({Op::Newline});
    all[5].push_back(
        {i % 3 ? Op::Text : Op::Store, "X" + std::to_string(i) + " = P" + std::to_string(i)});
  }
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(through_writer(all[i]), through_printer(all[i])) << i;
}

TEST(LustreWriter, RandomScripts) {
  // Texts of words of every length at every level: the printer's layout, byte for byte.
  uint64_t seed = 0x9e3779b97f4a7c15;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005 + 1442695040888963407;
    return (seed >> 33) % n;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<Step> script;
    for (int k = 0; k < 300; ++k) {
      switch (next(9)) {
        case 0:
          script.push_back({Op::Newline, ""});
          break;
        case 1:
          script.push_back({next(2) ? Op::Tab : Op::Untab, ""});
          break;
        case 2:
          script.push_back({Op::Text, words(next(300), 1 + next(20))});
          break;
        case 3:
          script.push_back({Op::Chunks, words(next(300), 1 + next(20))});
          break;
        case 4:
          script.push_back({Op::Lines, ""});
          break;
        default:
          script.push_back({Op::Store, words(next(lustre::Writer::kStride), 1 + next(12))});
      }
    }
    ASSERT_EQ(through_writer(script), through_printer(script)) << round;
  }
}

TEST(LustrePieces, NumbersAndPieces) {
  char buf[64];
  for (uint32_t n : {0u, 7u, 10u, 99u, 100u, 12345u, 999999999u, 1000000000u, 4294967295u})
    EXPECT_EQ(std::string(buf, lustre::put_number(buf, n)), std::to_string(n));
  constexpr auto p = lustre::piece<8>({"ok", " = "});
  EXPECT_EQ(std::string(buf, lustre::put(buf, p)), "ok = ");
}

}  // namespace
