// The failing-trace search against a breadth-first search over whole
// observer states (every letter from every state the simulator's machine
// reaches) on random assertions: the same verdict, a trace of the same
// length, and the machine's ok false at its last instant and only there.
// Bounded waits far past what the whole-state search reaches are found too.
//
// Environment: TARVO2_FAIL_SEED, TARVO2_FAIL_CASES.
#include "failingTrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "compile_test_util.h"
#include "simMachine.h"
#include "srcInfo.h"
#include "compilePrepare.h"

namespace {

uint64_t env_number(const char* name, uint64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
}

/// Every language of `src` as the simulator's codes, the last one's machine.
struct Built {
  simulate::Library lib;
  std::unordered_map<std::string_view, uint32_t> column_of, code_of;
  std::unique_ptr<simulate::Machine> machine;
};

void build(const std::string& src, bool cover, Built& b) {
  rgast::DeclList decls = compile_test::load(src);
  compile::Choices choices{.cover = cover};
  std::string last;
  for (const rgast::Decl& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    std::string_view name = srcinfo::text(d.language.name);
    for (std::string_view s : check::domain_list(check::domain_of_language(name)))
      b.column_of.try_emplace(s, static_cast<uint32_t>(b.column_of.size()));
    {
      rgast::ArenaScope scope(compile::lang_arena());
      compile::Lrg g = compile::prepare(d.language, choices).lrg;
      b.code_of.emplace(name, static_cast<uint32_t>(b.lib.codes.size()));
      b.lib.codes.push_back(simulate::code_of_lrg(g, b.column_of, b.code_of, b.lib));
    }
    compile::reset_lang();
    last = name;
  }
  b.machine = std::make_unique<simulate::Machine>(b.lib, b.code_of.at(last), last);
}

/// The length of a shortest trace making ok false by a search over whole
/// states, 0 when none does, -1 past `limit` states.
long whole_state_search(simulate::Machine& m, size_t columns, size_t limit) {
  std::unordered_map<std::string, long> depth{{m.initial_key(), 0}};
  std::vector<std::string> todo{m.initial_key()};
  std::vector<uint8_t> row(columns);
  std::string next;
  for (size_t i = 0; i < todo.size(); ++i) {
    const std::string s = todo[i];
    const long d = depth[s];
    for (uint32_t letter = 0; letter < (1u << columns); ++letter) {
      for (size_t c = 0; c < columns; ++c) row[c] = (letter >> c) & 1;
      if (!m.step_from(s, row.data(), next)) return d + 1;
      if (depth.emplace(next, d + 1).second) {
        if (depth.size() > limit) return -1;
        todo.push_back(next);
      }
    }
  }
  return 0;
}

/// The machine's ok along `trace`, free columns false: true until the last
/// instant, false at it.
bool fails_at_last(simulate::Machine& m, const std::vector<failingtrace::Cube>& trace,
                   size_t columns) {
  std::string key = m.initial_key(), next;
  std::vector<uint8_t> row(columns);
  for (size_t t = 0; t < trace.size(); ++t) {
    std::fill(row.begin(), row.end(), 0);
    for (const auto& [c, v] : trace[t]) row[c] = v;
    bool ok = m.step_from(key, row.data(), next);
    if (ok == (t + 1 == trace.size())) return false;
    key = next;
  }
  return !trace.empty();
}

class Gen {
 public:
  explicit Gen(uint64_t seed) : g_(seed) {}
  int below(int n) { return static_cast<int>(g_() % static_cast<uint64_t>(n)); }

  std::string mono() {
    if (below(6) == 0) return "[]";
    const char* sigs[] = {"a", "b", "c"};
    std::string s = "[";
    for (int i = 0, n = 1 + below(2); i < n; ++i)
      s += (i ? ", " : "") + std::string(below(3) == 0 ? "-" : "") + sigs[below(3)];
    return s + "]";
  }

  std::string exp(int depth) {
    switch (depth <= 0 ? 0 : below(8)) {
      case 0:
      case 1:
        return mono();
      case 2:
        return "(" + exp(depth - 1) + " + " + exp(depth - 1) + ")";
      case 3:
      case 4:
        return "(" + exp(depth - 1) + " . " + exp(depth - 1) + ")";
      case 5:
        return "(" + exp(depth - 1) + ")*";
      case 6: {
        int m = below(3);
        return "(" + exp(depth - 1) + "){" + std::to_string(m) + "," +
               std::to_string(m + 1 + below(3)) + "}";
      }
      default:
        return "eps(" + exp(depth - 1) + ")";
    }
  }

  std::string assertion() {
    std::string s = "D = {a, b, c};\nP : D = ";
    if (below(3) == 0) s += "disable(" + mono() + ") ";
    s += exp(2) + (below(2) ? " |-> " : " |=> ") + exp(3) + ";\n";
    return s;
  }

 private:
  std::mt19937_64 g_;
};

TEST(FailingTrace, AgreesWithTheWholeStateSearch) {
  const uint64_t cases = env_number("TARVO2_FAIL_CASES", 400);
  Gen gen(env_number("TARVO2_FAIL_SEED", 11));
  size_t traces = 0, none = 0, compared = 0;
  for (uint64_t i = 0; i < cases; ++i) {
    std::string src = gen.assertion();
    Built b;
    build(src, i % 2 == 0, b);
    simulate::Machine& m = *b.machine;
    failingtrace::Result r = failingtrace::search(m, m.latch(), 1000000);
    ASSERT_NE(r.found, failingtrace::Found::Undecided) << src;
    long want = whole_state_search(m, 3, 200000);
    if (want < 0) continue;
    ++compared;
    if (r.found == failingtrace::Found::None) {
      ++none;
      EXPECT_EQ(want, 0) << src;
    } else {
      ++traces;
      EXPECT_EQ(static_cast<long>(r.trace.size()), want) << src;
      EXPECT_TRUE(fails_at_last(m, r.trace, 3)) << src;
    }
  }
  std::printf("failing traces: %zu compared, %zu found, %zu none\n", compared, traces, none);
  EXPECT_GT(traces, compared / 4);
  EXPECT_GT(none, 0u);
}

TEST(FailingTrace, LongWaitsAreReached) {
  struct Row {
    const char* src;
    size_t length;  // 0: no trace
  };
  const Row rows[] = {
      {"D = {req, gnt};\nP : D = req |=> []{0,31} . gnt;", 33},
      {"D = {req, gnt, rst};\nP : D = disable(rst) req |=> []{0,100000} . gnt;", 100002},
      {"D = {req, gnt, rst};\nP : D = disable(rst) req |-> (-gnt){0,5000} . gnt;", 5001},
      {"D = {req, gnt};\nP : D = req |-> (-gnt)* . gnt;", 0},
      {"D = {req, gnt, rst};\nP : D = disable(rst) rst |=> gnt;", 0},
  };
  for (const Row& r : rows) {
    Built b;
    build(r.src, false, b);
    simulate::Machine& m = *b.machine;
    failingtrace::Result got = failingtrace::search(m, m.latch(), 1000);
    if (r.length == 0) {
      EXPECT_EQ(got.found, failingtrace::Found::None) << r.src;
      continue;
    }
    ASSERT_EQ(got.found, failingtrace::Found::Trace) << r.src;
    EXPECT_EQ(got.trace.size(), r.length) << r.src;
    // Each instant of the machine costs its size: the longest is not replayed.
    if (r.length <= 10000) {
      EXPECT_TRUE(fails_at_last(m, got.trace, b.column_of.size())) << r.src;
    }
  }
}

}  // namespace
