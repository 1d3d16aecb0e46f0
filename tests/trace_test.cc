// Reading traces: the accepted forms (comments, blanks, carriage returns, a
// byte-order mark, lines longer than a read) and every refusal with its file
// and line.
#include "trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/errors.h"

namespace {

TEST(Trace, Accepts) {
  // `values` holds the samples row after row, in header order: with two signals, {1, 0, 0, 1} is
  // the sample 1,0 followed by 0,1.
  struct Row {
    std::string text;
    std::vector<std::string> names;
    std::vector<uint8_t> values;
  };
  // The second row mixes the tolerated forms: blanks around names and values, lines holding only
  // blanks, a commented sample that must not count, and a last line without a newline.
  const Row rows[] = {
      {"a,b\n1,0\n0,1\n", {"a", "b"}, {1, 0, 0, 1}},
      {"# comment\n\n a , b' \n 1 ,0\r\n\t\n# 1,1\n0,1", {"a", "b'"}, {1, 0, 0, 1}},
      {"x_1\r\n1\r\n", {"x_1"}, {1}},
      {"\xEF\xBB\xBFreq,ack\n1,1\n", {"req", "ack"}, {1, 1}},
      {"\xEF\xBB\xBF# exported\r\nreq\r\n0\r\n", {"req"}, {0}},
      // A header and a row longer than the reader's block.
      {"a" + std::string(100000, ' ') + ",b\n1," + std::string(70000, '\t') + "1\n",
       {"a", "b"},
       {1, 1}},
  };
  for (const Row& r : rows) {
    trace::Whole t = trace::read_text(r.text, "t.csv");
    // The text is cut to 40 characters so that a failure on the long row does not print some
    // 170000 of them.
    EXPECT_EQ(t.names, r.names) << r.text.substr(0, 40);
    EXPECT_EQ(t.values, r.values) << r.text.substr(0, 40);
  }
}

TEST(Trace, RefusesWithFileAndLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"a,b,c\n1,0,1\n\n1,0\n", "'t.csv', line 4: 2 values for 3 signals"},
      {"a\n1,0\n", "'t.csv', line 2: 2 values for 1 signal"},
      {"a,b\n1,2\n", "'t.csv', line 2: '2' for signal 'b' is not 0 or 1"},
      {"a,b\n1,\n", "'t.csv', line 2: '' for signal 'b' is not 0 or 1"},
      {"a,b\n1,true\n", "'t.csv', line 2: 'true' for signal 'b' is not 0 or 1"},
      {"a,b\n1,1\n1,1,\n", "'t.csv', line 3: 3 values for 2 signals"},
      {"a, b ,a\n", "'t.csv', line 1: signal 'a' named twice"},
      {"#c\na,,b\n", "'t.csv', line 2: '' is not a signal name"},
      {"a;b\n", "'t.csv', line 1: 'a;b' is not a signal name"},
      {"1a\n", "'t.csv', line 1: '1a' is not a signal name"},
      {"a\xff\n", "'t.csv', line 1: 'a\\xff' is not a signal name"},
      // A byte-order mark counts only at the very start.
      {"\n\xEF\xBB\xBF" "a\n", "'t.csv', line 2: '\\xef\\xbb\\xbfa' is not a signal name"},
      {"", "'t.csv', line 1: no header line naming the signals"},
      {"# only\n\n", "'t.csv', line 3: no header line naming the signals"},
  };
  for (const Row& r : rows) {
    try {
      // "t.csv" is only the name used in messages; the text is passed directly. The failure below
      // is reached only when nothing was thrown, and the loop then goes on to the remaining rows.
      trace::read_text(r.text, "t.csv");
      ADD_FAILURE() << "accepted: " << r.text;
    } catch (const kit::Fatal& e) {
      EXPECT_EQ(std::string(e.what()), r.error);
    }
  }
}

}  // namespace
