// Command-line option parser: the walk over an argument vector, the
// conversions of option arguments, the usage listing and the error reports.
#include "kit/arg.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "kit/chan.h"
#include "kit/errors.h"

namespace kit::arg {

namespace {

struct Unknown_option {
  std::string option;
};
struct Wrong_argument {
  // `expected` is a noun phrase such as "an integer": the report sets it between "expects " and a
  // full stop.
  std::string option, argument, expected;
};
struct Missing_argument {
  std::string option;
};
struct User_message {
  std::string message;
};
using Error_kind = std::variant<Unknown_option, Wrong_argument, Missing_argument, User_message>;

/// Raised inside the walk; always turned into `Bad` or `Help` before the walk returns.
struct Stop {
  Error_kind kind;
};

// The first entry with the key wins, so a later duplicate is not reached. The result points into
// `table` and stays valid only while the table is neither changed nor destroyed.
const Spec* assoc3(const std::string& key, const Table& table) {
  for (const Entry& e : table) {
    if (e.key == key) return &e.spec;
  }
  return nullptr;
}

std::string make_symlist(const std::string& prefix, const std::string& sep,
                         const std::string& suffix, const std::vector<std::string>& words) {
  if (words.empty()) return "<none>";
  std::string s = prefix + words[0];
  for (size_t i = 1; i < words.size(); ++i) s += sep + words[i];
  return s + suffix;
}

void print_spec(std::string& buf, const Entry& e) {
  buf += "  ";
  buf += e.key;
  buf += ' ';
  if (const auto* c = std::get_if<Choice>(&e.spec)) {
    buf += make_symlist("{", "|", "}", c->words);
    buf += ' ';
  }
  buf += e.doc;
  buf += '\n';
}

void usage_b(std::string& buf, const Table& table, const std::string& usage_msg) {
  buf += usage_msg;
  buf += '\n';
  // Completing the table here is harmless for one that `align` has already completed, since
  // `add_help` adds only the keys that are absent.
  for (const Entry& e : add_help(table)) print_spec(buf, e);
}

// The offset in `d` where the padding goes: "<n> Count" gives 4, and " Display" gives 1, because
// the empty text before a leading space counts as the first word. Without a space it is the whole
// length.
size_t second_word(const std::string& d) {
  size_t i = d.find(' ');
  if (i == std::string::npos) return d.size();
  while (i < d.size() && d[i] == ' ') ++i;
  return i;
}

size_t max_arg_len(const Table& table) {
  size_t width = 0;
  for (const Entry& e : table) width = std::max(width, e.key.size() + second_word(e.doc));
  return width;
}

Entry add_padding(size_t width, const Entry& e) {
  // `print_spec` puts the word list between the key and the doc of a choice, so padding computed
  // from those two alone would not line it up.
  if (std::holds_alternative<Choice>(e.spec)) return e;
  size_t c = second_word(e.doc);
  size_t used = e.key.size() + c;
  std::string doc = e.doc.substr(0, c);
  // The subtraction is unsigned; the test keeps a `width` smaller than `used` from wrapping to a
  // huge count.
  doc.append(width > used ? width - used : 0, ' ');
  doc += e.doc.substr(c);
  return Entry{e.key, e.spec, std::move(doc)};
}

bool is_help(const std::string& option) { return option == "-help" || option == "--help"; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base, so the one test `d >= base` also rejects characters that are not digits.
  return 99;
}

/// An optional sign, then decimal digits or 0x/0o/0b and digits of that base;
/// nothing when the text is not such a literal or leaves the range of long.
std::optional<long> int_of_string(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  unsigned base = 10;
  // At least one character must follow the prefix. A bare "0x" is therefore read in base 10 and
  // fails at the 'x'.
  if (s.size() - i > 2 && s[i] == '0') {
    char p = s[i + 1];
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  // Catches the empty text and a lone sign.
  if (i == s.size()) return std::nullopt;
  // The magnitude of the most negative long is one more than the largest long.
  const unsigned long limit =
      negative ? 0UL - static_cast<unsigned long>(LONG_MIN) : static_cast<unsigned long>(LONG_MAX);
  unsigned long v = 0;
  for (; i < s.size(); ++i) {
    auto d = static_cast<unsigned>(digit_value(s[i]));
    if (d >= base) return std::nullopt;
    // Tests v * base + d <= limit without computing it, so nothing overflows. In base 10 with a
    // limit ending in 7, a `v` of limit / 10 still admits the digit 7 but not 8.
    if (v > (limit - d) / base) return std::nullopt;
    v = v * base + d;
  }
  if (!negative) return static_cast<long>(v);
  // For the most negative long, `v` itself does not fit in a long; v - 1 does, so it is negated
  // first and the last 1 subtracted afterwards.
  return v == 0 ? 0 : -static_cast<long>(v - 1) - 1;
}

/// The whole text as read by strtod: no leading space, no trailing bytes.
std::optional<double> float_of_string(const std::string& s) {
  // strtod skips leading white space by itself, so it has to be refused beforehand.
  if (s.empty() || s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Comparing with the full size also refuses a text with an embedded zero byte, where strtod
  // stops early.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

/// One walk over an argument vector.
class Walk {
 public:
  Walk(long& index, const std::vector<std::string>& argv, const Table& table,
       const AnonAction& anon, const std::string& usage_msg)
      : index_(index),
        argv_(argv),
        table_(table),
        anon_(anon),
        usage_msg_(usage_msg),
        len_(static_cast<long>(argv.size())),
        initpos_(index) {}

  void run() {
    // The element at the starting index is taken as the program name and skipped.
    ++index_;
    while (index_ < len_) {
      const std::string& s = argv_[static_cast<size_t>(index_)];
      try {
        const Spec* spec = !s.empty() && s[0] == '-' ? assoc3(s, table_) : nullptr;
        if (spec) {
          treat_action(s, *spec);
        } else {
          anon_(s);
        }
      } catch (const Bad& b) {
        // `stop` throws from inside a handler, and the handlers of the same try block do not catch
        // that. The finished report thus leaves the walk without being wrapped a second time.
        stop(User_message{b.text});
      } catch (const Stop& st) {
        stop(st.kind);
      }
      ++index_;
    }
  }

 private:
  /// The argument after the option, which the caller consumes with `++index_`.
  const std::string& next_arg(const std::string& option) {
    // Only looks ahead. As the caller advances after its action has succeeded, a failed option
    // leaves the index on the option itself. For {"prog", "-n", "5"}, "-n" is handled at index 1,
    // `apply` moves to 2, and `run` to 3.
    if (index_ + 1 >= len_) throw Stop{Missing_argument{option}};
    return argv_[static_cast<size_t>(index_ + 1)];
  }

  /// Runs `call`; conversion failures that it raises become a wrong argument.
  template <class F>
  void guarded(const std::string& option, const std::string& arg, const char* expected, F call) {
    // The action runs in here too, so an `std::invalid_argument` or `std::out_of_range` of its own
    // is reported as a wrong argument. A `Stop` from `to_int` or `to_float` is neither type and
    // passes through.
    try {
      call();
    } catch (const std::invalid_argument&) {
      throw Stop{Wrong_argument{option, arg, expected}};
    } catch (const std::out_of_range&) {
      throw Stop{Wrong_argument{option, arg, expected}};
    }
  }

  long to_int(const std::string& option, const std::string& arg) {
    auto v = int_of_string(arg);
    if (!v) throw Stop{Wrong_argument{option, arg, "an integer"}};
    return *v;
  }

  double to_float(const std::string& option, const std::string& arg) {
    auto v = float_of_string(arg);
    if (!v) throw Stop{Wrong_argument{option, arg, "a float"}};
    return *v;
  }

  void treat_action(const std::string& s, const Spec& spec) {
    // Overload resolution picks the `apply` for the alternative held; a new alternative in `Spec`
    // needs its own overload to compile.
    std::visit([&](const auto& x) { apply(s, x); }, static_cast<const Spec::variant&>(spec));
  }

  void apply(const std::string&, const Call_unit& x) { x.action(); }
  void apply(const std::string& s, const Call_bool& x) {
    const std::string& arg = next_arg(s);
    guarded(s, arg, "a boolean", [&] {
      if (arg != "true" && arg != "false") throw std::invalid_argument("bool");
      x.action(arg == "true");
    });
    ++index_;
  }
  void apply(const std::string&, const Set_true& x) { *x.var = true; }
  void apply(const std::string&, const Set_false& x) { *x.var = false; }
  void apply(const std::string& s, const Call_string& x) {
    x.action(next_arg(s));
    ++index_;
  }
  void apply(const std::string& s, const Store_string& x) {
    *x.var = next_arg(s);
    ++index_;
  }
  void apply(const std::string& s, const Call_int& x) {
    const std::string& arg = next_arg(s);
    guarded(s, arg, "an integer", [&] { x.action(to_int(s, arg)); });
    ++index_;
  }
  void apply(const std::string& s, const Store_int& x) {
    *x.var = to_int(s, next_arg(s));
    ++index_;
  }
  void apply(const std::string& s, const Call_float& x) {
    const std::string& arg = next_arg(s);
    guarded(s, arg, "a float", [&] { x.action(to_float(s, arg)); });
    ++index_;
  }
  void apply(const std::string& s, const Store_float& x) {
    *x.var = to_float(s, next_arg(s));
    ++index_;
  }
  void apply(const std::string& s, const Sequence& x) {
    // Each member that takes an argument advances the index, so the members consume successive
    // arguments, all reported under the same option name.
    for (const Spec& member : x.specs) treat_action(s, member);
  }
  void apply(const std::string& s, const Choice& x) {
    const std::string& arg = next_arg(s);
    for (const std::string& w : x.words) {
      if (w == arg) {
        x.action(arg);
        ++index_;
        return;
      }
    }
    throw Stop{Wrong_argument{s, arg, "one of: " + make_symlist("", " ", "", x.words)}};
  }
  void apply(const std::string&, const Remaining& x) {
    // Stops with the index on the last argument, so that the increment in `run` ends the walk.
    while (index_ < len_ - 1) {
      x.action(argv_[static_cast<size_t>(index_ + 1)]);
      ++index_;
    }
  }

  [[noreturn]] void stop(const Error_kind& kind) {
    // The index has moved on by now, hence the saved starting position for the program name. It
    // may lie outside the vector, as the caller chooses it.
    std::string progname =
        initpos_ >= 0 && initpos_ < len_ ? argv_[static_cast<size_t>(initpos_)] : "(?)";
    std::string buf;
    buf.reserve(200);
    bool help = false;
    if (const auto* k = std::get_if<Unknown_option>(&kind)) {
      help = is_help(k->option);
      if (!help) buf += progname + ": unknown option `" + k->option + "'.\n";
    } else if (const auto* k = std::get_if<Wrong_argument>(&kind)) {
      buf += progname + ": wrong argument `" + k->argument + "'; option `" + k->option +
             "' expects " + k->expected + ".\n";
    } else if (const auto* k = std::get_if<Missing_argument>(&kind)) {
      buf += progname + ": option `" + k->option + "' needs an argument.\n";
    } else if (const auto* k = std::get_if<User_message>(&kind)) {
      buf += progname + ": " + k->message + ".\n";
    }
    usage_b(buf, table_, usage_msg_);
    if (help) throw Help{std::move(buf)};
    throw Bad{std::move(buf)};
  }

  long& index_;
  const std::vector<std::string>& argv_;
  const Table& table_;
  const AnonAction& anon_;
  const std::string& usage_msg_;
  const long len_;
  const long initpos_;
};

// A function-local static is constructed at first use, so it is ready even for calls made during
// static initialization.
std::vector<std::string>& argv_store() {
  static std::vector<std::string> v;
  return v;
}

}  // namespace

// Replaces the contents behind the reference that `argv()` returns, so it must not be called
// during a walk over that vector.
void set_argv(std::vector<std::string> argv) { argv_store() = std::move(argv); }
const std::vector<std::string>& argv() { return argv_store(); }

// The index keeps its value between walks. After a complete one it equals the length of the
// vector, and another `parse` handles nothing until it is set back.
long& current() {
  static long index = 0;
  return index;
}

void parse_argv(long* index, const std::vector<std::string>& argv, const Table& table,
                const AnonAction& anon, const std::string& usage_msg) {
  // Both branches are lvalues, so the walk advances the caller's own index, which shows where it
  // stopped even after a throw.
  Walk(index ? *index : current(), argv, table, anon, usage_msg).run();
}

void parse(const Table& table, const AnonAction& anon, const std::string& usage_msg) {
  try {
    parse_argv(nullptr, argv(), table, anon, usage_msg);
  } catch (const Bad& b) {
    err().write(b.text);
    throw Exit{2};
  } catch (const Help& h) {
    out().write(h.text);
    throw Exit{0};
  }
}

std::string usage_string(const Table& table, const std::string& usage_msg) {
  std::string buf;
  buf.reserve(200);
  usage_b(buf, table, usage_msg);
  return buf;
}

void usage(const Table& table, const std::string& usage_msg) {
  err().write(usage_string(table, usage_msg));
}

// Throws `Stop` and not `Help`, because the listing needs the table and the usage message, which
// the walk holds. It must therefore run inside a walk, where `stop` recognizes "-help" and builds
// the text.
void help_action() { throw Stop{Unknown_option{"-help"}}; }

Table add_help(const Table& table) {
  static const char* const kDoc = " Display this list of options";
  Table t = table;
  for (const char* key : {"-help", "--help"}) {
    // The lookup uses the caller's table, so an entry of its own for either key is kept and takes
    // precedence.
    if (!assoc3(key, table)) t.push_back(Entry{key, Call_unit{help_action}, kDoc});
  }
  return t;
}

Table align(const Table& table) {
  Table completed = add_help(table);
  // Measured after completion, so that the help entries count towards the common width as well.
  size_t width = max_arg_len(completed);
  Table result;
  result.reserve(completed.size());
  for (const Entry& e : completed) result.push_back(add_padding(width, e));
  return result;
}

}  // namespace kit::arg
