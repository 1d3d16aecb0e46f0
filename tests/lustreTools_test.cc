// The output against real Lustre tools, where they are installed: every
// example's nodes through Kind 2's strict front end and, under -modular,
// through LustreC and a C compiler; and the worked check of examples/kind2/,
// whose verdicts Kind 2 gives and whose counterexample -sim replays. The
// tools are found in ../shared/tools/lustre/ beside the repository or on
// PATH; without them these tests are skipped with the reason.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

std::string source_path(const std::string& rel) { return std::string(TARVO2_SOURCE_DIR) + "/" + rel; }

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

/// `name` on PATH, or empty.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && executable(dir + "/" + name)) return dir + "/" + name;
  return "";
}

/// A tool in the shared folder (`rel` in it), else `name` on PATH, else empty.
std::string find_tool(const std::string& rel, const std::string& name) {
  std::string shared = source_path("../shared/tools/lustre/" + rel);
  return executable(shared) ? shared : on_path(name);
}

/// Why Kind 2 cannot run here, or empty when it can.
std::string kind2_missing(std::string& kind2) {
  kind2 = find_tool("kind2", "kind2");
  if (kind2.empty()) return "kind2 is neither in ../shared/tools/lustre/ nor on PATH";
  // Kind 2 needs an SMT solver even to parse.
  if (on_path("z3").empty()) return "z3, which kind2 needs, is not on PATH (apt-get install z3)";
  e2e::Result r = e2e::run({"--version"}, {.binary = kind2});
  if (r.status != 0) return "kind2 --version fails here (status " + std::to_string(r.status) + "): " + r.err;
  return "";
}

#define NEED_KIND2(kind2)                             \
  std::string kind2;                                  \
  if (std::string why = kind2_missing(kind2); !why.empty()) \
  GTEST_SKIP() << why

std::vector<std::string> example_sources() {
  std::vector<std::string> names;
  if (DIR* d = opendir(source_path("examples").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".rg") == 0) names.push_back(n.substr(0, n.size() - 3));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// tarvo2 with `opts` on examples/NAME.rg, its nodes written to dir/file.
void compile_example(const std::string& name, const std::vector<std::string>& opts,
                     const std::string& dir, const std::string& file) {
  std::vector<std::string> args = opts;
  args.push_back("-o");
  args.push_back(dir + "/" + file);
  args.push_back(source_path("examples/" + name + ".rg"));
  e2e::Result r = e2e::run(args);
  ASSERT_EQ(r.status, 0) << name << ": " << r.err;
}

// The modes whose output a user puts into Kind 2.
const std::vector<std::vector<std::string>> kModes = {{}, {"-modular"}, {"-expand"}, {"-cover"}};

TEST(LustreTools, EveryExampleThroughKind2Strict) {
  NEED_KIND2(kind2);
  std::string dir = e2e::temp_dir();
  for (const std::string& name : example_sources())
    for (const auto& mode : kModes) {
      std::string file = name + std::to_string(&mode - kModes.data()) + ".lus";
      compile_example(name, mode, dir, file);
      e2e::Result r = e2e::run(
          {"--color", "false", "--lus_strict", "true", "--only_parse", "true", dir + "/" + file},
          {.binary = kind2});
      std::string what = name + " " + (mode.empty() ? "(default)" : mode[0]);
      EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find("No parse errors found!"), std::string::npos) << what << "\n" << r.out;
    }
}

TEST(LustreTools, ModularOutputThroughLustreC) {
  std::string lustrec = find_tool("lustrec/bin/lustrec", "lustrec");
  if (lustrec.empty()) GTEST_SKIP() << "lustrec is neither in ../shared/tools/lustre/ nor on PATH";
  // Its headers beside its bin/ folder.
  std::string include = lustrec.substr(0, lustrec.rfind('/')) + "/../include/lustrec";
  if (!e2e::exists(include + "/arrow.h"))
    GTEST_SKIP() << "lustrec's arrow.h is not in " << include;
  std::string cc = on_path("cc");
  std::string dir = e2e::temp_dir();
  // LustreC looks for its arrow.h in the working folder too, whatever -I says.
  e2e::write_file(dir + "/arrow.h", e2e::read_file(include + "/arrow.h"));
  for (const std::string& name : example_sources())
    for (const auto& mode : {std::vector<std::string>{"-modular"},
                             std::vector<std::string>{"-modular", "-cover"}}) {
      std::string base = name + std::to_string(mode.size());
      compile_example(name, mode, dir, base + ".lus");
      e2e::Result r = e2e::run({"-I", include, "-verbose", "0", "-O", "1", base + ".lus"},
                               {.cwd = dir, .binary = lustrec});
      std::string what = name + (mode.size() > 1 ? " -modular -cover" : " -modular");
      ASSERT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
      ASSERT_TRUE(e2e::exists(dir + "/" + base + ".c")) << what;
      if (cc.empty()) continue;
      e2e::Result c = e2e::run({"-c", "-I", include, "-o", base + ".o", base + ".c"},
                               {.cwd = dir, .binary = cc});
      EXPECT_EQ(c.status, 0) << what << ": the C of LustreC does not compile\n" << c.err;
    }
}

// ---- The worked check of examples/kind2/ --------------------------------------

/// A folder holding the worked check's files and the observers tarvo2 makes
/// for them, as the README's commands make them.
std::string worked_check_dir() {
  std::string dir = e2e::temp_dir();
  for (const char* f : {"arbiter_system.lus", "arbiter_bug.lus"})
    e2e::write_file(dir + "/" + f, e2e::read_file(source_path(std::string("examples/kind2/") + f)));
  e2e::Result r = e2e::run({"-cover", "-o", dir + "/arbiter_cover.lus", source_path("examples/arbiter.rg")});
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

/// The lines of Kind 2's summary, "NAME: verdict ...", by name.
std::map<std::string, std::string> verdicts(const std::string& out) {
  std::map<std::string, std::string> v;
  std::istringstream s(out);
  bool in_summary = false;
  for (std::string line; std::getline(s, line);) {
    if (line.rfind("Summary of properties:", 0) == 0) in_summary = true;
    size_t colon = line.find(": ");
    if (!in_summary || colon == std::string::npos) continue;
    std::string verdict = line.substr(colon + 2);
    v[line.substr(0, colon)] = verdict.substr(0, verdict.find(' '));
  }
  return v;
}

/// The text without the header's version and date lines, which change with
/// every build and run.
std::string without_stamp(const std::string& text) {
  std::istringstream s(text);
  std::string out;
  for (std::string line; std::getline(s, line);)
    if (line.rfind("--Generated by ", 0) != 0 && !(line.size() == 21 && line[6] == '.'))
      out += line + "\n";
  return out;
}

// The observers that the worked check includes are those the binary writes
// with the README's command. TARVO2_REGEN=1 rewrites them.
TEST(WorkedCheck, CommittedObserversAreCurrent) {
  std::string dir = e2e::temp_dir();
  ::mkdir((dir + "/kind2").c_str(), 0755);
  e2e::write_file(dir + "/arbiter.rg", e2e::read_file(source_path("examples/arbiter.rg")));
  e2e::Result r = e2e::run({"-cover", "-o", "arbiter_cover.lus", "../arbiter.rg"},
                           {.cwd = dir + "/kind2", .argv0 = "tarvo2"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string made = e2e::read_file(dir + "/kind2/arbiter_cover.lus");
  std::string committed = source_path("examples/kind2/arbiter_cover.lus");
  const char* regen = std::getenv("TARVO2_REGEN");
  if (regen && std::string(regen) == "1") e2e::write_file(committed, made);
  EXPECT_NE(made.find("--cmd: tarvo2 -cover -o arbiter_cover.lus ../arbiter.rg\n"), std::string::npos);
  EXPECT_EQ(without_stamp(made), without_stamp(e2e::read_file(committed)))
      << committed << " drifted; regenerate with TARVO2_REGEN=1";
}

TEST(WorkedCheck, Kind2ProvesTheArbiterAndReachesEveryMatch) {
  NEED_KIND2(kind2);
  std::string dir = worked_check_dir();
  e2e::Result r = e2e::run({"--color", "false", "--timeout", "120", "arbiter_system.lus"},
                           {.cwd = dir, .binary = kind2});
  std::map<std::string, std::string> want = {
      {"Grant1", "valid"},           {"Grant2", "valid"},
      {"Exclusive", "valid"},        {"Init", "valid"},
      {"Grant1 matched", "reachable"}, {"Grant2 matched", "reachable"},
      {"Exclusive matched", "reachable"}, {"Init matched", "reachable"}};
  EXPECT_EQ(verdicts(r.out), want) << r.out << r.err;
}

TEST(WorkedCheck, Kind2FalsifiesTheSeededBugAndSimReplaysIt) {
  NEED_KIND2(kind2);
  std::string dir = worked_check_dir();
  e2e::Result r = e2e::run({"--color", "false", "--timeout", "120", "arbiter_bug.lus"},
                           {.cwd = dir, .binary = kind2});
  std::map<std::string, std::string> want = {
      {"Grant1", "valid"},           {"Grant2", "valid"},
      {"Exclusive", "invalid"},      {"Init", "valid"},
      {"Grant1 matched", "reachable"}, {"Grant2 matched", "reachable"},
      {"Exclusive matched", "reachable"}, {"Init matched", "reachable"}};
  EXPECT_EQ(verdicts(r.out), want) << r.out << r.err;
  e2e::Result j = e2e::run({"-json", "--color", "false", "--timeout", "120", "arbiter_bug.lus"},
                           {.cwd = dir, .binary = kind2});
  e2e::write_file(dir + "/bug.json", j.out);
  // The counterexample on the observers: Exclusive fails at its last step,
  // and only there; the other assertions hold throughout.
  e2e::Result sim = e2e::run({"-sim", "bug.json", source_path("examples/arbiter.rg")}, {.cwd = dir});
  // A failed assertion is status 1, and its failure is named.
  ASSERT_EQ(sim.status, 1) << sim.err;
  EXPECT_NE(sim.err.find("tarvo2: note: the counterexample of 'Exclusive' in 'bug.json'"),
            std::string::npos)
      << sim.err;
  EXPECT_NE(sim.err.find("tarvo2: Exclusive failed at step "), std::string::npos) << sim.err;
  std::istringstream rows(sim.out);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "step,rst,req1,req2,init,gnt1,gnt2,Grant1,Grant2,Exclusive,Init");
  std::vector<std::string> body;
  while (std::getline(rows, line)) body.push_back(line);
  ASSERT_FALSE(body.empty());
  for (size_t t = 0; t < body.size(); ++t) {
    std::string oks = body[t].substr(body[t].size() - 7);
    EXPECT_EQ(oks, t + 1 < body.size() ? "1,1,1,1" : "1,1,0,1") << sim.out;
  }
}

}  // namespace
