// Kind 2's results. The parser keeps its own stack of open arrays and
// objects, so that a text nested a million levels deep takes memory, not
// machine stack. What Kind 2 writes (kind2 2.3.0, `-json`): a top-level array
// of objects told apart by "objectType"; each "property" object has its
// "name", an "answer" object whose "value" is "valid", "falsifiable",
// "reachable", ..., and when falsified a "counterExample": an array of
// blocks, the first being the top node ("blockType", "name", "streams",
// "subnodes"), each stream an object with "name", "type", "class" and
// "instantValues", an array of [step, value] pairs. Its "analysisStart"
// object lists node names as bare words, which JSON does not allow: the
// reader takes them as values of their own kind.
#include "kind2Result.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "kit/chan.h"
#include "kit/errors.h"

namespace kind2result {
namespace {

// Plain range comparisons, so a byte of 0x80 or more fails all of these tests whether char is
// signed or not; outside a string such a byte ends a word or is refused as a value.
bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word_char(char c) {
  return is_word_start(c) || (c >= '0' && c <= '9') || c == '\'' || c == '.';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// A name from the file fit for a one-line message.
std::string quoted(std::string_view s) { return kit::quoted_piece(s, 60); }

// Appends code point cp as one to four bytes: six bits to each continuation byte, the rest in the
// lead byte. 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29). The largest value string() can
// form from a pair of escapes is 0x10FFFF, which the four-byte branch holds.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// ---- The JSON subset --------------------------------------------------------

class Parser {
 public:
  Parser(std::string_view text, const std::string& file) : s_(text), file_(file) {}

  // Takes one token a turn, the state saying what may come next and the stack which container it
  // belongs to. For `[1]`: Value opens the array, ValueOrClose reads 1, AfterValue closes it, and
  // AfterValue with an empty stack ends the run. The document is moved out, so a parser serves for
  // one run.
  Document run() {
    State state = State::Value;
    for (;;) {
      skip_blanks();
      // Must come before the test for the end of the text: once the outermost value is complete
      // the end is what is wanted, anywhere else it is an error.
      if (state == State::AfterValue && stack_.empty()) {
        if (pos_ != s_.size()) fail("text after the end of the result");
        return std::move(doc_);
      }
      if (pos_ == s_.size()) fail("the text ends inside the result");
      const char c = s_[pos_];
      switch (state) {
        // Held only just after '[', which is how `[]` is accepted while `[1,]` is not: a comma
        // leads to Value, where ']' is refused.
        case State::ValueOrClose:
          if (c == ']') {
            close();
            state = State::AfterValue;
            break;
          }
          state = value(c);
          break;
        case State::Value:
          state = value(c);
          break;
        // The same distinction for objects: `{}` passes, but after a comma the state is Key and a
        // '}' is refused.
        case State::KeyOrClose:
          if (c == '}') {
            close();
            state = State::AfterValue;
            break;
          }
          state = key(c);
          break;
        case State::Key:
          state = key(c);
          break;
        case State::AfterValue: {
          // The stack cannot be empty here, since AfterValue with no open container has already
          // returned or thrown above.
          const bool object = stack_.back().object;
          if (c == ',') {
            ++pos_;
            state = object ? State::Key : State::Value;
          } else if (c == (object ? '}' : ']')) {
            // The state stays AfterValue: the container just closed is itself a complete value of
            // the one around it, or the end of the result.
            close();
          } else {
            fail(object ? "',' or '}' expected" : "',' or ']' expected");
          }
          break;
        }
      }
    }
  }

 private:
  enum class State : uint8_t { Value, ValueOrClose, Key, KeyOrClose, AfterValue };
  // An open container: its own index in the document, the index of its newest child (kNone while
  // it is empty), and whether '}' or ']' closes it. Indices are kept because they stay good while
  // the list of values grows.
  struct Frame {
    uint32_t value;
    uint32_t last;
    bool object;
  };

  [[noreturn]] void fail(const std::string& what) const {
    uint64_t line = 1, column = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw kit::Fatal(kit::sprintf("'%s', line %llu, column %llu: %s (not a Kind 2 JSON result)",
                                  file_.c_str(), static_cast<unsigned long long>(line),
                                  static_cast<unsigned long long>(column), what.c_str()));
  }

  void skip_blanks() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }

  void close() {
    ++pos_;
    stack_.pop_back();
  }

  uint32_t text_index(std::string t) {
    doc_.texts_.push_back(std::move(t));
    return static_cast<uint32_t>(doc_.texts_.size() - 1);
  }

  /// A new value, linked after its older siblings, with the pending key.
  uint32_t add(Kind kind, uint32_t text = Document::kNone) {
    // The value's index is its position in the list. kNone stands for "no value" in every link, so
    // the index equal to it cannot be given out.
    const auto v = static_cast<uint32_t>(doc_.values_.size());
    if (v == Document::kNone) fail("too many values");
    doc_.values_.push_back({kind, key_, text, Document::kNone, Document::kNone});
    // The key is used up by the first value after it. In `{"a":[1]}` the array takes the key "a"
    // and the 1 inside it gets kNone.
    key_ = Document::kNone;
    if (!stack_.empty()) {
      // The frame's `last` makes appending constant-time: the first child is hung on the
      // container, a later one on its predecessor, with no walk over the siblings.
      Frame& f = stack_.back();
      if (f.last == Document::kNone)
        doc_.values_[f.value].first = v;
      else
        doc_.values_[f.last].next = v;
      f.last = v;
    }
    return v;
  }

  /// The member's name at pos_ and its colon.
  State key(char c) {
    if (c != '"') fail("a member's name expected");
    // The key waits in key_ until add() attaches it to the member's value. Repeated names are not
    // refused here; both members are stored.
    key_ = text_index(string());
    skip_blanks();
    if (pos_ == s_.size() || s_[pos_] != ':') fail("':' expected after a member's name");
    ++pos_;
    return State::Value;
  }

  /// The value at pos_, which starts with c; an array or object is opened.
  State value(char c) {
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      // Added before its own frame is pushed, because add() links a value to the container on top
      // of the stack: in the other order the container would become its own child.
      uint32_t v = add(object ? Kind::Object : Kind::Array);
      stack_.push_back({v, Document::kNone, object});
      ++pos_;
      return object ? State::KeyOrClose : State::ValueOrClose;
    }
    if (c == '"') {
      add(Kind::String, text_index(string()));
    } else if (c == '-' || is_digit(c)) {
      add(Kind::Number, text_index(number()));
    } else if (is_word_start(c)) {
      // The whole word is read before it is compared, so `nullable` is one Word and not a null
      // followed by stray text.
      size_t start = pos_;
      while (pos_ < s_.size() && is_word_char(s_[pos_])) ++pos_;
      std::string_view w = s_.substr(start, pos_ - start);
      if (w == "true")
        add(Kind::True);
      else if (w == "false")
        add(Kind::False);
      else if (w == "null")
        add(Kind::Null);
      else
        add(Kind::Word, text_index(std::string(w)));
    } else {
      fail("a value expected");
    }
    return State::AfterValue;
  }

  // Reads from the opening quote at pos_ to just past the closing one and returns the text with
  // its escapes decoded. Other bytes from 0x20 up are copied as they stand.
  std::string string() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (pos_ == s_.size()) fail("the text ends inside a string");
      char c = s_[pos_++];
      if (c == '"') return out;
      // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
      // non-ASCII text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        --pos_;
        fail("a control character inside a string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ == s_.size()) fail("the text ends inside a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            size_t back = pos_;
            pos_ += 2;
            uint32_t low = hex4();
            if (low >= 0xDC00 && low < 0xE000)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else
              pos_ = back;
          }
          put_utf8(out, cp);
          break;
        }
        default:
          // Back to the backslash, so that the message points at the start of the escape.
          pos_ -= 2;
          fail("an unknown escape in a string");
      }
    }
  }

  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ == s_.size()) fail("the text ends inside a string");
      char h = s_[pos_++];
      v <<= 4;
      if (is_digit(h))
        v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<uint32_t>(h - 'A' + 10);
      else
        fail("a \\u escape without four hexadecimal digits");
    }
    return v;
  }

  // Checks the number's form but keeps its text unconverted: no digit is lost, and is_step can
  // compare the spelling itself.
  std::string number() {
    const size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    // At least one digit is required wherever this is called, so "-", "1." and "1e" are refused.
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
      if (pos_ == from) fail("a digit expected in a number");
    };
    // A leading zero stands alone: of "012" only "0" is taken, and run() then fails at the '1',
    // where it expects a separator or a closer.
    if (pos_ < s_.size() && s_[pos_] == '0')
      ++pos_;
    else
      digits();
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      digits();
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      digits();
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  // The text and the file name are borrowed and must outlive the parser. The document borrows
  // neither, since its texts are copies.
  std::string_view s_;
  const std::string& file_;
  size_t pos_ = 0;
  Document doc_;
  std::vector<Frame> stack_;
  uint32_t key_ = Document::kNone;
};

Document Document::parse(std::string_view text, const std::string& file) {
  return Parser(text, file).run();
}

// Walks the children in order, so the first of several members with the same name is found. A
// value that is not an object yields kNone, which spares callers a check of the kind, but v itself
// must be a real index. Every child of an object has a key, because the parser reads one before
// each member's value.
uint32_t Document::member(uint32_t v, std::string_view name) const {
  if (values_[v].kind != Kind::Object) return kNone;
  for (uint32_t c = values_[v].first; c != kNone; c = values_[c].next)
    if (texts_[values_[c].key] == name) return c;
  return kNone;
}

// Null both when the member is absent and when it is not a string. The pointer leads into the
// document's own texts and is good only while the document lives.
const std::string* Document::string_member(uint32_t v, std::string_view name) const {
  uint32_t m = member(v, name);
  return m != kNone && values_[m].kind == Kind::String ? &texts_[values_[m].text] : nullptr;
}

// ---- Counterexamples ------------------------------------------------------

namespace {

/// Whether a number's text is the step n, written as Kind 2 writes it.
bool is_step(const std::string& text, uint64_t n) {
  // Room for the 20 digits of the largest 64-bit value and the terminator. Comparing texts means
  // that "01" or "1.0" is not step 1.
  char digits[24];
  int len = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
  return text == std::string_view(digits, static_cast<size_t>(len));
}

[[noreturn]] void fail_on(const std::string& file, const std::string& what) {
  throw kit::Fatal(file + what);
}

/// A property of the result: its name, answer and counterexample (or kNone).
struct Property {
  // Points into the document, which must outlive the property; `answer` is a copy, empty when the
  // result gives none.
  const std::string* name;
  std::string answer;
  uint32_t counterexample;
};

}  // namespace

// Works in three stages: collect the properties, choose one (the one named by `prop`, or the
// single falsified one when `prop` is empty), then read the streams of its top node that
// `is_signal` accepts. Each stream is checked as a column, and the columns are turned into rows at
// the end. Whatever does not fit is thrown as an error that names the file.
Counterexample counterexample(const Document& doc, const std::string& file,
                              const std::function<bool(std::string_view)>& is_signal,
                              const std::string& prop) {
  const std::string f = "'" + file + "'";
  auto fatal = [&](const std::string& what) { fail_on(f, what); };
  if (doc.at(doc.root()).kind != Kind::Array)
    fatal(" is not a Kind 2 result: it holds no list of objects");
  std::vector<Property> props;
  doc.for_each(doc.root(), [&](uint32_t o) {
    const std::string* type = doc.string_member(o, "objectType");
    const std::string* name = doc.string_member(o, "name");
    if (!type || *type != "property" || !name) return;
    Property p{name, "", doc.member(o, "counterExample")};
    uint32_t answer = doc.member(o, "answer");
    if (answer != Document::kNone)
      if (const std::string* a = doc.string_member(answer, "value")) p.answer = *a;
    props.push_back(p);
  });
  const Property* chosen = nullptr;
  if (!prop.empty()) {
    // Several objects may bear the same name. The first with a counterexample is kept; if none has
    // one, the last is left chosen and its answer goes into the message.
    for (const Property& p : props)
      if (*p.name == prop && (!chosen || chosen->counterexample == Document::kNone)) chosen = &p;
    if (!chosen) fatal(" holds no property " + quoted(prop));
    if (chosen->counterexample == Document::kNone)
      fatal(" holds no counterexample of " + quoted(prop) + " (its answer: " +
            (chosen->answer.empty() ? std::string("none") : quoted(chosen->answer)) + ")");
  } else {
    std::string names;
    size_t falsified = 0;
    // With no name given the choice must be unambiguous, so every falsified property is listed
    // before deciding, and the message can show them all.
    for (const Property& p : props) {
      if (p.counterexample == Document::kNone) continue;
      names += (falsified++ ? ", " : "") + quoted(*p.name);
      if (!chosen) chosen = &p;
    }
    if (falsified == 0) fatal(" holds no counterexample: no property is falsified in it");
    if (falsified > 1)
      fatal(" holds counterexamples of several properties (" + names +
            "): choose one with -prop");
  }
  Counterexample cex;
  cex.property = *chosen->name;
  const std::string of = " of the counterexample of " + quoted(cex.property);
  // The first block is the top node: the signals are its inputs and outputs.
  uint32_t blocks = chosen->counterexample;
  // An empty list of blocks has kNone as its first child, and a first block that is no object has
  // no "streams" member, so both end in the error below.
  uint32_t top = doc.at(blocks).kind == Kind::Array ? doc.at(blocks).first : Document::kNone;
  uint32_t streams = top == Document::kNone ? Document::kNone : doc.member(top, "streams");
  if (streams == Document::kNone || doc.at(streams).kind != Kind::Array)
    fatal(": the counterexample of " + quoted(cex.property) + " holds no streams of a top node");
  std::vector<std::vector<uint8_t>> columns;
  std::unordered_map<std::string, bool> seen;
  doc.for_each(streams, [&](uint32_t s) {
    const std::string* name = doc.string_member(s, "name");
    // Streams that are not signals are passed over before any check, so one of another type among
    // them does no harm.
    if (!name || !is_signal(*name)) return;
    const std::string stream = "stream " + quoted(*name) + of;
    if (!seen.emplace(*name, true).second) fatal(": " + stream + " appears twice");
    const std::string* type = doc.string_member(s, "type");
    if (!type || *type != "bool")
      fatal(": " + stream + " is of type " + (type ? quoted(*type) : std::string("none")) +
            ", not bool");
    uint32_t values = doc.member(s, "instantValues");
    if (values == Document::kNone || doc.at(values).kind != Kind::Array)
      fatal(": " + stream + " has no instantValues");
    std::vector<uint8_t> column;
    doc.for_each(values, [&](uint32_t pair) {
      // The column grows by one for each pair, so its size is the step due next: steps must run 0,
      // 1, 2 and so on, without gap or repeat. The call throws, which is why the lines after it
      // may rely on what was tested.
      auto missing = [&] { fatal(": " + stream + " misses step " + std::to_string(column.size())); };
      const Document::Value& pv = doc.at(pair);
      if (pv.kind != Kind::Array || pv.first == Document::kNone) missing();
      const Document::Value& step = doc.at(pv.first);
      if (step.kind != Kind::Number || !is_step(doc.text(pv.first), column.size())) missing();
      // The value is the step's sibling and must be the last one: `[0, true]` passes, `[0]` and
      // `[0, true, false]` do not.
      uint32_t v = step.next;
      if (v == Document::kNone || doc.at(v).next != Document::kNone ||
          (doc.at(v).kind != Kind::True && doc.at(v).kind != Kind::False))
        fatal(": " + stream + " has no boolean value at step " + std::to_string(column.size()));
      column.push_back(doc.at(v).kind == Kind::True);
    });
    // Every column must be as long as the first, since the rows built below index all of them by
    // the same step. Names and columns are appended together, so names.front() belongs to
    // columns.front().
    if (!columns.empty() && column.size() != columns.front().size())
      fatal(": " + stream + " has " + std::to_string(column.size()) + " steps, stream " +
            quoted(cex.names.front()) + " " + std::to_string(columns.front().size()));
    cex.names.push_back(*name);
    columns.push_back(std::move(column));
  });
  // When no stream was a signal, the result has no steps and no values, and that is not an error
  // here.
  cex.steps = columns.empty() ? 0 : columns.front().size();
  cex.values.reserve(cex.steps * columns.size());
  // Row by row: signal i at step t lands at t * names.size() + i. Columns 1,0 and 1,1 become
  // 1,1,0,1.
  for (uint64_t t = 0; t < cex.steps; ++t)
    for (const std::vector<uint8_t>& c : columns) cex.values.push_back(c[t]);
  return cex;
}

// Judges by the first bytes of a text: 1 when the first character that is not blank is '[', 0 when
// it is another, -1 when `start` is too short to tell, as when it is empty or all blanks.
int looks_like_result(std::string_view start) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // A start that may still grow into the UTF-8 byte order mark is undecided; a complete mark is
  // skipped below.
  if (start.size() < kMark.size() && kMark.substr(0, start.size()) == start) return -1;
  if (start.substr(0, 3) == kMark) start.remove_prefix(3);
  for (char c : start) {
    if (is_blank(c)) continue;
    return c == '[';
  }
  return -1;
}

}  // namespace kind2result
