// The VCD writer, read back by a small VCD reader that also checks what a
// viewer relies on: the header sections, $enddefinitions before any value,
// timestamps that increase, values only for defined codes. End to end, the
// waveform of a -sim run holds exactly the values of its CSV.
#include "wave.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

/// A VCD file as read back: the scopes with their variables' names and
/// codes, and the value of every code at every instant up to the end time.
struct Vcd {
  std::vector<std::string> sections;  // $date, $version, ... in order
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> scopes;  // name, code
  std::map<std::string, std::vector<int>> values;  // by code, one per instant
  uint64_t end = 0;
};

/// Reads a VCD text; returns the first fault in `error`.
Vcd read_vcd(const std::string& text, std::string& error) {
  Vcd v;
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  size_t i = 0;
  auto fail = [&](const std::string& what) {
    if (error.empty()) error = what + " at word " + std::to_string(i);
  };
  std::string scope;
  bool defined = false;
  std::map<std::string, int> current;
  int64_t time = -1;
  auto advance = [&](uint64_t t) {
    // Every instant from the last stamp up to t keeps the current values.
    for (auto& [code, vals] : v.values)
      while (vals.size() < t) vals.push_back(current.count(code) ? current[code] : -1);
  };
  while (i < words.size() && error.empty()) {
    const std::string& w = words[i];
    if (!defined) {
      if (w == "$scope") {
        if (i + 3 >= words.size() || words[i + 1] != "module" || words[i + 3] != "$end")
          return fail("bad $scope"), v;
        scope = words[i + 2];
        v.sections.push_back("$scope");
        i += 4;
      } else if (w == "$var") {
        if (i + 5 >= words.size() || words[i + 1] != "wire" || words[i + 2] != "1" ||
            words[i + 5] != "$end" || scope.empty())
          return fail("bad $var"), v;
        v.scopes[scope].push_back({words[i + 4], words[i + 3]});
        v.values[words[i + 3]];
        i += 6;
      } else if (w == "$upscope") {
        scope.clear();
        i += 2;
      } else if (w == "$enddefinitions") {
        defined = true;
        i += 2;
      } else if (w == "$date" || w == "$version" || w == "$timescale") {
        v.sections.push_back(w);
        while (i < words.size() && words[i] != "$end") ++i;
        ++i;
      } else {
        return fail("unexpected " + w), v;
      }
      continue;
    }
    if (w[0] == '#') {
      int64_t t = std::stoll(w.substr(1));
      if (t <= time) return fail("timestamps do not increase"), v;
      if (time >= 0) advance(static_cast<uint64_t>(t));
      time = t;
    } else if (w == "$dumpvars" || w == "$end") {
      if (time != 0) return fail(w + " after #0"), v;
    } else if ((w[0] == '0' || w[0] == '1') && v.values.count(w.substr(1))) {
      if (time < 0) return fail("a value before any time"), v;
      current[w.substr(1)] = w[0] - '0';
    } else {
      return fail("bad value change " + w), v;
    }
    ++i;
  }
  if (!defined) fail("no $enddefinitions");
  v.end = time < 0 ? 0 : static_cast<uint64_t>(time);
  return v;
}

TEST(Wave, Codes) {
  EXPECT_EQ(wave::code(0), "!");
  EXPECT_EQ(wave::code(93), "~");
  EXPECT_EQ(wave::code(94), "!\"");
  EXPECT_EQ(wave::code(94 * 94), "!!\"");
}

TEST(Wave, WritesHeaderDefinitionsAndChanges) {
  kit::Chan c;
  {
    wave::Writer w(c, "2026.01.02 03:04:05", "tarvo2 2.0-x", 3,
                   {{"L", {{"a", 0}, {"ok", 2}}}, {"M", {{"a", 0}}}});
    w.instant(0, std::vector<uint8_t>{1, 0, 0});
    w.instant(1, std::vector<uint8_t>{1, 1, 0});  // id 1 is shown nowhere: no change
    w.instant(2, std::vector<uint8_t>{0, 0, 1});
    w.finish(3);
  }
  EXPECT_EQ(c.str(),
            "$date\n   2026.01.02 03:04:05\n$end\n"
            "$version\n   tarvo2 2.0-x\n$end\n"
            "$timescale\n   1 ns\n$end\n"
            "$scope module L $end\n$var wire 1 ! a $end\n$var wire 1 # ok $end\n$upscope $end\n"
            "$scope module M $end\n$var wire 1 ! a $end\n$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n1!\n0#\n$end\n"
            "#2\n0!\n1#\n"
            "#3\n");
  std::string error;
  Vcd v = read_vcd(c.str(), error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(v.end, 3u);
  EXPECT_EQ(v.values["!"], (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(v.values["#"], (std::vector<int>{0, 0, 1}));
}

TEST(Wave, ReaderRefusesBrokenFiles) {
  const char* head = "$date\n d\n$end\n$scope module L $end\n$var wire 1 ! a $end\n$upscope $end\n";
  for (std::string tail : {"", "$enddefinitions $end\n#1\n1!\n#1\n0!\n",
                           "$enddefinitions $end\n1!\n", "$enddefinitions $end\n#0\n1?\n"}) {
    std::string error;
    read_vcd(head + tail, error);
    EXPECT_NE(error, "") << tail;
  }
}

TEST(Wave, SimRunWaveformHoldsTheCsvValues) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg",
                  "D = {a, b, ok};\nL : D = a . (b + ok)*;\nM (b) = b*;\nN (a, c) = a . c;\n");
  e2e::write_file(dir + "/t.csv", "b, a, ok, z\n0,1,0,1\n1,0,0,1\n0,0,1,0\n0,1,0,0\n1,1,1,1\n");
  e2e::Result r = e2e::run({"-sim", "t.csv", "-wave", "w.vcd", "ex.rg"}, {.cwd = dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tarvo2: note: N left out: signal 'c' is not in the trace\n");
  EXPECT_EQ(r.out,
            "step,b,a,ok,z,L,M\n0,0,1,0,1,1,0\n1,1,0,0,1,1,0\n2,0,0,1,0,1,0\n3,0,1,0,0,0,0\n"
            "4,1,1,1,1,0,0\n");
  std::string error;
  Vcd v = read_vcd(e2e::read_file(dir + "/w.vcd"), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(v.sections,
            (std::vector<std::string>{"$date", "$version", "$timescale", "$scope", "$scope"}));
  ASSERT_EQ(v.scopes.size(), 2u);
  // The language's output is renamed where a signal is called ok.
  const auto& l = v.scopes["L"];
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].first + l[1].first + l[2].first + l[3].first, "abokok'");
  EXPECT_EQ(v.scopes["M"][1].first, "ok");
  EXPECT_EQ(v.end, 5u);
  // Column by column, the CSV and the waveform agree.
  std::istringstream csv(r.out);
  std::string line;
  std::getline(csv, line);
  std::map<std::string, std::string> code = {{"a", l[0].second},
                                             {"b", l[1].second},
                                             {"ok", l[2].second},
                                             {"L", l[3].second},
                                             {"M", v.scopes["M"][1].second}};
  std::map<std::string, size_t> column = {{"b", 1}, {"a", 2}, {"ok", 3}, {"L", 5}, {"M", 6}};
  for (size_t t = 0; std::getline(csv, line); ++t)
    for (const auto& [name, col] : column)
      EXPECT_EQ(v.values[code[name]].at(t), line[2 * col] - '0') << name << " at " << t;
  e2e::Result again = e2e::run({"-sim", "t.csv", "-wave", "t.csv", "ex.rg"}, {.cwd = dir});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err,
            "tarvo2: note: N left out: signal 'c' is not in the trace\n"
            "tarvo2: fatal error: the wave file 't.csv' is the trace file\n");
}

}  // namespace
