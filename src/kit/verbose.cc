// Verbose level and named debug flags: the decision whether diagnostic output
// is wanted, its prefix, and the writing of it to standard error.
#include "kit/verbose.h"

#include <algorithm>
#include <cstdarg>
#include <deque>
#include <stdexcept>
#include <unordered_map>

namespace kit::verbose {

namespace {

struct State {
  int level = 0;
  // Flags are never freed, not even by a reset: holders keep their pointers
  // for the whole process. A deque never moves its elements.
  std::deque<Flag> flags;
  std::unordered_map<std::string, Flag*> table{10};
  std::vector<std::string> names;  // in creation order
  std::string context;             // prefix of the running `exe`, if any
};

State& state() {
  static State s;
  return s;
}

std::string why_string(int level, const Flag* flag) {
  if (flag) return "[" + flag->name + "] ";
  int l = std::max(0, level);
  if (l == 0) return "";
  if (l == 1) return "[v] ";
  return "[" + std::to_string(l) + "] ";
}

std::string get_why_string(int level, const Flag* flag) {
  const std::string& c = state().context;
  return c.empty() ? why_string(level, flag) : c;
}

/// Clears the context prefix when the body of `exe` ends, however it ends.
struct ContextGuard {
  ~ContextGuard() { state().context.clear(); }
};

}  // namespace

void on() { state().level = 1; }
void off() { state().level = 0; }
void set(int level) { state().level = level; }
int level() { return state().level; }
Chan& os() { return kit::err(); }

Flag* get_flag(const std::string& name) {
  State& st = state();
  auto it = st.table.find(name);
  if (it != st.table.end()) return it->second;
  Flag* f = &st.flags.emplace_back(Flag{false, name});
  st.table.emplace(name, f);
  st.names.push_back(name);
  return f;
}

void set_flag(Flag* flag) {
  if (!flag) throw std::logic_error("kit::verbose::set_flag: no flag");
  flag->enabled = true;
}

std::vector<std::string> flag_list() {
  const auto& n = state().names;
  return {n.rbegin(), n.rend()};
}

bool wanted(int level, const Flag* flag) { return flag ? flag->enabled : state().level >= level; }

void xprintf(int level, const Flag* flag, const char* fmt, ...) {
  if (!wanted(level, flag)) return;
  va_list ap;
  va_start(ap, fmt);
  std::string s = kit::vsprintf(fmt, ap);
  va_end(ap);
  os().write(get_why_string(level, flag));
  os().write(s);
  os().flush();
}

void xprint_string(int level, const Flag* flag, const std::string& text) {
  if (!wanted(level, flag)) return;
  os().write(get_why_string(level, flag));
  os().write(text);
}

void why() {
  os().write(state().context);
  os().flush();
}

void printf(int level, const Flag* flag, const char* fmt, ...) {
  if (!wanted(level, flag)) return;
  va_list ap;
  va_start(ap, fmt);
  std::string s = kit::vsprintf(fmt, ap);
  va_end(ap);
  os().write(s);
  os().flush();
}

void print_string(int level, const Flag* flag, const std::string& text) {
  if (!wanted(level, flag)) return;
  os().write(text);
}

void exe(int level, const Flag* flag, const std::function<void()>& action) {
  if (!wanted(level, flag)) return;
  State& st = state();
  if (!st.context.empty()) throw std::logic_error("kit::verbose::exe: nested exe with a prefix");
  st.context = why_string(level, flag);
  ContextGuard guard;
  action();
}

void reset_for_tests() {
  State& st = state();
  // The old flags stay allocated: pointers to them may still be held.
  st.table.clear();
  st.names.clear();
  st.level = 0;
  st.context.clear();
}

}  // namespace kit::verbose
