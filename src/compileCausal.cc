// Node-by-node causality of a language's equations: the check of Lustre
// compilers that take a node call's output to depend on all its inputs at the
// same instant. Inlined, every equation system of the compiler is causal (a
// delayed flow breaks every loop); kept as node calls, a call whose output
// flows back into its own start input within the instant is not. And the
// same-instant loops of a language flattened into instances, which only
// equations left unnormalised have.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "compileCausal.h"
#include "kit/adjacency.h"

namespace compile {
namespace {

/// Same-instant dependencies: the edges of v are the flows v reads now.
using Graph = kit::Adjacency;

/// The same-instant dependencies of the equations: a variable on the
/// variables its terms read now, and on a call's start flow when
/// `call_reads_start(variable, term)` says so. With `output`, the output is
/// one more vertex, after every variable.
template <class CallReadsStart>
Graph instant_graph(const Lrg& g, bool output, CallReadsStart&& call_reads_start) {
  constexpr uint32_t kOut = UINT32_MAX;  // the output's vertex, numbered at the end
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  const uint32_t vars = variables(g);
  auto terms = [&](uint32_t n, const GExp& e) {
    e.for_each([&](const Term& t) {
      switch (t.kind) {
        case TermKind::Var:
        case TermKind::Guard:
          edges.emplace_back(n, t.x);
          return;
        case TermKind::LangCall:
          if (call_reads_start(n, t)) edges.emplace_back(n, t.x);
          return;
        case TermKind::Trans:
          return;  // it reads its flow delayed: no edge at this instant
      }
    });
  };
  g.grammar.defs.for_each([&](const Def& d) { terms(d.n, d.e); });
  if (output) terms(kOut, g.grammar.output);
  for (auto& e : edges)
    if (e.first == kOut) e.first = vars;
  return Graph::of_pairs(vars + output, edges);
}

/// The strongly connected component of every vertex (Tarjan's algorithm with
/// an explicit stack: equation systems can be millions of variables deep), and
/// whether each component is a loop (more than one vertex, or a self edge).
struct Components {
  std::vector<uint32_t> of;
  std::vector<bool> loops;
};

Components components(const Graph& g) {
  const uint32_t n = g.size();
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> index(n, kNone), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, uint32_t>> walk;  // vertex, next edge
  Components c{std::vector<uint32_t>(n, kNone), {}};
  uint32_t next = 0;
  for (uint32_t root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    walk.emplace_back(root, g.first[root]);
    index[root] = low[root] = next++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!walk.empty()) {
      auto& [v, e] = walk.back();
      if (e < g.first[v + 1]) {
        uint32_t w = g.to[e++];
        if (index[w] == kNone) {
          index[w] = low[w] = next++;
          stack.push_back(w);
          on_stack[w] = true;
          walk.emplace_back(w, g.first[w]);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      uint32_t done = v;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != index[done]) continue;
      uint32_t id = static_cast<uint32_t>(c.loops.size());
      bool loop = false;
      for (uint32_t w = kNone; w != done;) {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = false;
        c.of[w] = id;
        loop = loop || w != done;
      }
      for (uint32_t w : g.of(done)) loop = loop || w == done;
      c.loops.push_back(loop);
    }
  }
  return c;
}

}  // namespace

std::vector<uint32_t> calls_in_loops(const Lrg& g) {
  std::vector<uint32_t> calls;
  // Node by node, a call's output depends on all its inputs.
  Graph gr = instant_graph(g, false, [&](uint32_t n, const Term&) {
    calls.push_back(n);
    return true;
  });
  Components c = components(gr);
  std::vector<uint32_t> out;
  for (uint32_t v : calls)
    if (c.loops[c.of[v]]) out.push_back(v);
  std::sort(out.begin(), out.end());
  return out;
}

// note [instant loops across instances]
// Flattened, a call is an instance of the called core node whose start X0 is
// the caller's flow. Within the instant the caller reads only the instance's
// ok, and the instance reads of the caller only its start, so the caller's
// call term depends now on its start flow exactly when the callee's ok
// reaches its own X0 through Var terms and such calls. Accepting the empty
// word is not enough: the ok of a* reads only the delayed P1. It takes an
// eps form whose context is X0, or is reached from X0 through members that
// accept the empty word (eps(a) gives ok = X0 + (&:X0).a). A loop of the
// flattened equations is then a loop of the caller's own equations with
// those call edges, or one inside some instance.
std::vector<rgast::Ident> looping_calls(const Lrg& g) {
  std::vector<uint32_t> vars = calls_in_loops(g);
  std::vector<rgast::Ident> out;
  if (vars.empty()) return out;
  g.grammar.defs.for_each([&](const Def& d) {
    if (!std::binary_search(vars.begin(), vars.end(), d.n)) return;
    d.e.for_each([&](const Term& t) {
      if (t.kind == TermKind::LangCall) out.push_back(t.lang());
    });
  });
  return out;
}

bool InstantLoops::add(std::string_view lang, const Lrg& g) {
  bool loops = false;
  Graph gr = instant_graph(g, true, [&](uint32_t, const Term& t) {
    const uint8_t* callee = langs_.find(srcinfo::text(t.lang()));
    if (!callee) throw std::logic_error("instant loops: a call of a language not added");
    loops = loops || (*callee & kLoops);
    return (*callee & kReadsStart) != 0;
  });
  Components c = components(gr);
  loops = loops || std::find(c.loops.begin(), c.loops.end(), true) != c.loops.end();
  const uint32_t out = gr.size() - 1;
  uint8_t flags = (loops ? kLoops : 0) | (gr.reached_from(out)[0] ? kReadsStart : 0);
  langs_.insert(lang, flags);
  return loops;
}

}  // namespace compile
