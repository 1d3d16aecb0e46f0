// The VCD writer, read back by a small VCD reader that also checks what a
// viewer relies on: the header sections, $enddefinitions before any value,
// timestamps that increase, values only for defined codes. End to end, the
// waveform of a -sim run holds exactly the values of its CSV.
#include "wave.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace {

/// A VCD file as read back: the scopes with their variables' names and
/// codes, and the value of every code at every instant up to the end time.
struct Vcd {
  // Gets the header keywords and one "$scope" per scope opened; $var, $upscope and $enddefinitions
  // leave no entry.
  std::vector<std::string> sections;  // $date, $version, ... in order
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> scopes;  // name, code
  // -1 marks an instant at which the code had not been given a value yet.
  std::map<std::string, std::vector<int>> values;  // by code, one per instant
  // The last timestamp, which is also the number of instants: the final stamp closes the last
  // instant and opens none.
  uint64_t end = 0;
};

/// Reads a VCD text; returns the first fault in `error`.
Vcd read_vcd(const std::string& text, std::string& error) {
  Vcd v;
  std::istringstream in(text);
  std::vector<std::string> words;
  // Splitting on whitespace makes the reader blind to line layout; the exact text is compared in
  // WritesHeaderDefinitionsAndChanges instead.
  for (std::string w; in >> w;) words.push_back(w);
  size_t i = 0;
  // Keeps the first fault only. The callers write `return fail(...), v`, where the comma operator
  // discards the void result and returns what has been read so far.
  auto fail = [&](const std::string& what) {
    if (error.empty()) error = what + " at word " + std::to_string(i);
  };
  std::vector<std::string> scope;  // the open scopes, innermost last
  bool defined = false;
  // The latest value of each code, carried forward until a change replaces it.
  std::map<std::string, int> current;
  int64_t time = -1;
  // Must run before the changes at t are read, as it fills the instants below t with the old
  // values. With 1! at #0 and 0! at #2, the call at #2 appends 1, 1, and a closing #3 appends 0,
  // giving {1, 1, 0}.
  auto advance = [&](uint64_t t) {
    // Every instant from the last stamp up to t keeps the current values.
    for (auto& [code, vals] : v.values)
      while (vals.size() < t) vals.push_back(current.count(code) ? current[code] : -1);
  };
  while (i < words.size() && error.empty()) {
    const std::string& w = words[i];
    if (!defined) {
      if (w == "$scope") {
        // The length test comes first so that a truncated file is reported as a fault rather than
        // read past the end of `words`.
        if (i + 3 >= words.size() || words[i + 1] != "module" || words[i + 3] != "$end")
          return fail("bad $scope"), v;
        scope.push_back(words[i + 2]);
        v.sections.push_back("$scope");
        i += 4;
      } else if (w == "$var") {
        if (i + 5 >= words.size() || words[i + 1] != "wire" || words[i + 2] != "1" ||
            words[i + 5] != "$end" || scope.empty())
          return fail("bad $var"), v;
        // The file gives the code before the name; the pair holds the name first.
        v.scopes[scope.back()].push_back({words[i + 4], words[i + 3]});
        // Indexing creates an empty entry, and that is what defines the code: value changes are
        // later accepted only for keys present here.
        v.values[words[i + 3]];
        i += 6;
      } else if (w == "$upscope") {
        if (scope.empty()) return fail("$upscope outside a scope"), v;
        scope.pop_back();
        i += 2;
      } else if (w == "$enddefinitions") {
        if (!scope.empty()) return fail("a scope left open"), v;
        defined = true;
        i += 2;
      } else if (w == "$date" || w == "$version" || w == "$timescale" || w == "$comment") {
        // The body is skipped up to its $end, so free text in a date or comment cannot be taken
        // for a keyword.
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
      // `time` starts at -1, so #0 passes as a first stamp while a repeated stamp is refused.
      if (t <= time) return fail("timestamps do not increase"), v;
      // The first stamp has no instants before it to fill.
      if (time >= 0) advance(static_cast<uint64_t>(t));
      time = t;
    } else if (w == "$dumpvars" || w == "$end") {
      // The initial dump and its closing $end are accepted only while the current time is 0.
      if (time != 0) return fail(w + " after #0"), v;
    } else if ((w[0] == '0' || w[0] == '1') && v.values.count(w.substr(1))) {
      if (time < 0) return fail("a value before any time"), v;
      current[w.substr(1)] = w[0] - '0';
    } else {
      return fail("bad value change " + w), v;
    }
    ++i;
  }
  // Reached with no definitions when the words run out inside the header, an empty text included.
  if (!defined) fail("no $enddefinitions");
  v.end = time < 0 ? 0 : static_cast<uint64_t>(time);
  return v;
}

// Codes count in base 94 over the characters ! to ~, lowest digit first: 94 is 0 + 1 * 94, hence !
// then ", and 94 * 94 has the digits 0, 0, 1.
TEST(Wave, Codes) {
  EXPECT_EQ(wave::code(0), "!");
  EXPECT_EQ(wave::code(93), "~");
  EXPECT_EQ(wave::code(94), "!\"");
  EXPECT_EQ(wave::code(94 * 94), "!!\"");
}

TEST(Wave, WritesHeaderDefinitionsAndChanges) {
  kit::Chan c;
  {
    wave::Writer w(c, "2026.01.02 03:04:05", "tarvo2 2.0-x", {"a", "b"}, {"L"});
    // One value per variable in definition order: the inputs a and b, then the language L.
    w.instant(0, std::vector<uint8_t>{1, 0, 0});
    w.instant(1, std::vector<uint8_t>{1, 0, 0});  // no change: no time written
    // Only a and L differ from the instant before, so b gets no line under #2.
    w.instant(2, std::vector<uint8_t>{0, 0, 1});
    // The closing stamp is written without any change, so that the value set at #2 lasts for one
    // instant.
    w.finish(3);
  }
  EXPECT_EQ(c.str(),
            "$date\n   2026.01.02 03:04:05\n$end\n"
            "$version\n   tarvo2 2.0-x\n$end\n"
            "$comment\n   one time unit per instant: time t is step t of the trace\n$end\n"
            "$timescale\n   1 s\n$end\n"
            "$scope module trace $end\n$var wire 1 ! a $end\n$var wire 1 \" b $end\n"
            "$scope module L $end\n$var wire 1 # L $end\n$upscope $end\n$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n1!\n0\"\n0#\n$end\n"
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
  // One fault each: no $enddefinitions, a repeated timestamp, a value before any timestamp, and a
  // value for the undefined code ?.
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
  // z belongs to no language yet stays a column, while N needs the absent c and is dropped. L
  // holds through steps 0 to 2 (a, b, ok) and fails at the second a; M fails from step 0, where b
  // is 0.
  e2e::write_file(dir + "/t.csv", "b, a, ok, z\n0,1,0,1\n1,0,0,1\n0,0,1,0\n0,1,0,0\n1,1,1,1\n");
  e2e::Result r = e2e::run({"-sim", "t.csv", "-wave", "w.vcd", "ex.rg"}, {.cwd = dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tarvo2: note: column 'z' is not a signal of any language\n"
            "tarvo2: note: N left out: signal 'c' is not in the trace\n");
  EXPECT_EQ(r.out,
            "step,b,a,ok,z,L,M\n0,0,1,0,1,1,0\n1,1,0,0,1,1,0\n2,0,0,1,0,1,0\n3,0,1,0,0,0,0\n"
            "4,1,1,1,1,0,0\n");
  std::string error;
  Vcd v = read_vcd(e2e::read_file(dir + "/w.vcd"), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(v.sections, (std::vector<std::string>{"$date", "$version", "$comment", "$timescale",
                                                  "$scope", "$scope", "$scope"}));
  // Every column once in the top scope, every language's output in its own scope.
  ASSERT_EQ(v.scopes.size(), 3u);
  const auto& top = v.scopes["trace"];
  // Fatal on a mismatch, since the next line indexes four entries.
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0].first + top[1].first + top[2].first + top[3].first, "baokz");
  ASSERT_EQ(v.scopes["L"].size(), 1u);
  EXPECT_EQ(v.scopes["L"][0].first, "L");
  EXPECT_EQ(v.scopes["M"][0].first, "M");
  // Five rows are steps 0 to 4, closed by a stamp at 5.
  EXPECT_EQ(v.end, 5u);
  // Column by column, the CSV and the waveform agree.
  std::vector<std::string> code;
  // The codes are gathered in the order of the CSV columns after `step`, so that col - 1 finds the
  // code of column col.
  for (const auto& var : top) code.push_back(var.second);
  code.push_back(v.scopes["L"][0].second);
  code.push_back(v.scopes["M"][0].second);
  std::istringstream csv(r.out);
  std::string line;
  std::getline(csv, line);
  // Each field is one character, so column col sits at index 2 * col: in "0,0,1,0,1,1,0" column 2,
  // a, is at index 4. This holds only while step numbers have one digit, so the trace must stay at
  // ten rows or fewer.
  for (size_t t = 0; std::getline(csv, line); ++t)
    for (size_t col = 1; col <= code.size(); ++col)
      EXPECT_EQ(v.values[code[col - 1]].at(t), line[2 * col] - '0') << col << " at " << t;
}

// The only value is set at #0; without a closing #1 it would have no duration and the reader would
// return no instants.
TEST(Wave, SingleInstantHasATimeRange) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "L (a) = a;\n");
  e2e::write_file(dir + "/t.csv", "a\n1\n");
  e2e::Result r = e2e::run({"-sim", "t.csv", "-wave", "w.vcd", "ex.rg"}, {.cwd = dir});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  Vcd v = read_vcd(e2e::read_file(dir + "/w.vcd"), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(v.end, 1u);
  EXPECT_EQ(v.values[v.scopes["L"][0].second], (std::vector<int>{1}));
}


/// The names of the files in `dir`.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char* const kOldWave = "$comment an earlier waveform $end\n";

// Rows 0, 3, 6 and so on are 1, the others 0, so `a` keeps changing and the waveform grows with
// the trace.
std::string long_trace(int rows) {
  std::string csv = "a\n";
  for (int i = 0; i < rows; ++i) csv += i % 3 ? "0\n" : "1\n";
  return csv;
}

TEST(Wave, AFullDiskKeepsTheOldWaveform) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "L (a) = a . -a*;\n");
  e2e::write_file(dir + "/t.csv", long_trace(20000));
  e2e::write_file(dir + "/w.vcd", kOldWave);
  // Files of at most a few KiB: the waveform cannot be written whole.
  std::string cmd = "cd '" + dir + "' && ulimit -f 8 && exec '" + e2e::binary() +
                    "' -sim t.csv -wave w.vcd ex.rg >/dev/null 2>&1";
  // The limit binds only the shell started here and the program it execs, not the test process.
  // The input was written beforehand, and output to /dev/null does not count against it.
  int status = std::system(cmd.c_str());
  EXPECT_NE(status, 0);
  EXPECT_EQ(e2e::read_file(dir + "/w.vcd"), kOldWave);
  // The exact list also proves that no partial file stays behind.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"ex.rg", "t.csv", "w.vcd"}));
}

TEST(Wave, ASignalKeepsTheOldWaveform) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "L (a) = a . -a*;\n");
  e2e::write_file(dir + "/w.vcd", kOldWave);
  // A named pipe in place of the trace lets the test hold the run in mid-input: it sees no end of
  // file while the write end is open.
  std::string fifo = dir + "/t.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves by _exit, so a failed setup does not run the test program's exit handlers
    // or flush its copied buffers.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(e2e::binary().c_str(), "tarvo2", "-sim", "t.csv", "-wave", "w.vcd", "ex.rg",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The run waits for rows on the pipe, its waveform half written.
  int w = ::open(fifo.c_str(), O_WRONLY);
  // Opening a pipe for writing blocks until a reader has it open, so by now the run has reached
  // its trace.
  ASSERT_GE(w, 0);
  std::string rows = long_trace(1000);
  ASSERT_EQ(::write(w, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
  // Three files exist beforehand, so a fourth is the temporary waveform. Polls for about 5 seconds
  // at most, 500 rounds of 10 ms.
  for (int i = 0; i < 500 && files_in(dir).size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(files_in(dir).size(), 4u) << "no temporary waveform seen";
  ::kill(pid, SIGTERM);
  // The write end is closed only after the wait; closed earlier, it would give the run an end of
  // file and a chance to finish normally.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(w);
  // The run must die of the signal itself, not turn it into an exit status.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(e2e::read_file(dir + "/w.vcd"), kOldWave);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"ex.rg", "t.csv", "w.vcd"}));
}

TEST(Wave, DateFollowsSourceDateEpochOnlyWhenWritten) {
  std::string dir = e2e::temp_dir();
  e2e::write_file(dir + "/ex.rg", "L (a) = a;\n");
  e2e::write_file(dir + "/t.csv", "a\n1\n");
  // The unusable date does no harm here, as no waveform is asked for.
  e2e::Result plain = e2e::run({"-sim", "t.csv", "ex.rg"}, {.cwd = dir, .env = {"SOURCE_DATE_EPOCH=x"}});
  EXPECT_EQ(plain.status, 0) << plain.err;
  e2e::Result bad = e2e::run({"-sim", "t.csv", "-wave", "w.vcd", "ex.rg"},
                             {.cwd = dir, .env = {"SOURCE_DATE_EPOCH=x"}});
  EXPECT_EQ(bad.status, 2);
  // The refusal must come without leaving even an empty waveform.
  EXPECT_FALSE(e2e::exists(dir + "/w.vcd"));
  e2e::Result good = e2e::run({"-sim", "t.csv", "-wave", "w.vcd", "ex.rg"},
                              {.cwd = dir, .env = {"SOURCE_DATE_EPOCH=86400"}});
  ASSERT_EQ(good.status, 0) << good.err;
  // 86400 seconds are one day after the epoch. rfind from position 0 can match only at the start,
  // so this is a prefix test.
  EXPECT_EQ(e2e::read_file(dir + "/w.vcd").rfind("$date\n   1970.01.02 00:00:00\n$end\n", 0), 0u);
}

}  // namespace
