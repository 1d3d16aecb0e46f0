// Kind 2's results (`kind2 -json`) as -sim traces: a reader of the subset of
// JSON that Kind 2 writes, and the counterexample of a falsified property
// taken out of it as rows of signal values.
// Tested by tests/kind2Result_test.cc and fuzzed by fuzz/kind2json_fuzz.cc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kind2result {

// ---- The JSON subset --------------------------------------------------------

/// What a value is. `Word` is a bare identifier, which Kind 2 writes for node
/// names in some arrays (not JSON, but its output).
enum class Kind : uint8_t { Null, False, True, Number, String, Word, Array, Object };

/// A parsed text: its values in one table, children linked in order, so that
/// no walk or destruction recurses however deep the text nests.
class Document {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Value {
    Kind kind;
    uint32_t key = kNone;    // in an object: the member's name, an index into `texts`
    uint32_t text = kNone;   // String, Word, Number: an index into `texts`
    uint32_t first = kNone;  // Array, Object: the first child
    uint32_t next = kNone;   // the next sibling
  };

  /// Parses `text`; throws `kit::Fatal` naming `file`, the line and the
  /// column of the first fault.
  static Document parse(std::string_view text, const std::string& file);

  uint32_t root() const { return 0; }
  const Value& at(uint32_t v) const { return values_[v]; }
  const std::string& text(uint32_t v) const { return texts_[values_[v].text]; }
  const std::string& key(uint32_t v) const { return texts_[values_[v].key]; }
  /// The member named `name` of object v, or kNone.
  uint32_t member(uint32_t v, std::string_view name) const;
  /// The text of the string member `name` of object v, or null.
  const std::string* string_member(uint32_t v, std::string_view name) const;
  /// Calls f(child) for every child of an array or object, in order.
  template <class F>
  void for_each(uint32_t v, F&& f) const {
    for (uint32_t c = values_[v].first; c != kNone; c = values_[c].next) f(c);
  }

 private:
  std::vector<Value> values_;
  std::vector<std::string> texts_;
  friend class Parser;
};

// ---- Counterexamples ------------------------------------------------------

/// A falsified property's counterexample at the top node: the streams named
/// like signals, as rows of 0 and 1, one row per step.
struct Counterexample {
  std::string property;
  std::vector<std::string> names;
  std::vector<uint8_t> values;  // row-major: step t's values at t * names.size()
  uint64_t steps = 0;
};

/// The counterexample of property `prop` (empty: of the only falsified one)
/// in the parsed result `doc` of `file`; `is_signal` tells which streams to
/// take. Throws `kit::Fatal` naming the file when the result holds no such
/// counterexample, several and no choice, or a stream so named that is not
/// boolean or misses steps.
Counterexample counterexample(const Document& doc, const std::string& file,
                              const std::function<bool(std::string_view)>& is_signal,
                              const std::string& prop);

/// Whether bytes that start a file are a Kind 2 result rather than a CSV
/// trace: after blanks (and a byte-order mark), "[". Undecided (-1) while
/// only blanks have been seen.
int looks_like_result(std::string_view start);

}  // namespace kind2result
