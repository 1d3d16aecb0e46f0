// Node-by-node causality of a language's equations: the check of Lustre
// compilers that take a node call's output to depend on all its inputs at the
// same instant. Inlined, every equation system of the compiler is causal (a
// delayed flow breaks every loop); kept as node calls, a call whose output
// flows back into its own start input within the instant is not.
#include <algorithm>
#include <vector>

#include "compile.h"

namespace compile {
namespace {

/// Same-instant dependencies as adjacency lists in one array (CSR).
struct Graph {
  std::vector<uint32_t> first;  // edges of v: to[first[v] .. first[v + 1])
  std::vector<uint32_t> to;
};

Graph instant_graph(const Lrg& g, std::vector<uint32_t>& calls) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  uint32_t vars = 1;
  g.grammar.defs.for_each([&](const Def& d) {
    vars = std::max(vars, d.n + 1);
    d.e.for_each([&](const Term& t) {
      // A transition reads its flow delayed: no edge at this instant.
      if (t.kind == TermKind::Var) edges.emplace_back(d.n, t.var());
      if (t.kind == TermKind::LangCall) {
        edges.emplace_back(d.n, t.x);
        calls.push_back(d.n);
      }
    });
  });
  for (const auto& [from, to] : edges) vars = std::max(vars, to + 1);
  Graph gr;
  gr.first.assign(vars + 1, 0);
  for (const auto& e : edges) ++gr.first[e.first + 1];
  for (uint32_t v = 0; v < vars; ++v) gr.first[v + 1] += gr.first[v];
  gr.to.resize(edges.size());
  std::vector<uint32_t> fill(gr.first.begin(), gr.first.end() - 1);
  for (const auto& [from, to] : edges) gr.to[fill[from]++] = to;
  return gr;
}

/// The strongly connected component of every vertex (Tarjan's algorithm with
/// an explicit stack: equation systems can be millions of variables deep), and
/// whether each component is a loop (more than one vertex, or a self edge).
struct Components {
  std::vector<uint32_t> of;
  std::vector<bool> loops;
};

Components components(const Graph& g) {
  const uint32_t n = static_cast<uint32_t>(g.first.size() - 1);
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
      for (uint32_t i = g.first[done]; i < g.first[done + 1]; ++i) loop = loop || g.to[i] == done;
      c.loops.push_back(loop);
    }
  }
  return c;
}

}  // namespace

std::vector<uint32_t> calls_in_loops(const Lrg& g) {
  std::vector<uint32_t> calls;
  Graph gr = instant_graph(g, calls);
  Components c = components(gr);
  std::vector<uint32_t> out;
  for (uint32_t v : calls)
    if (c.loops[c.of[v]]) out.push_back(v);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace compile
