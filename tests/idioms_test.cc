// The README's table of assertion idioms: each row's tarvo2 form, written in
// an assertion, run by -sim on a small trace whose verdict the SVA or PSL
// form gives: the assertion's ok at every step, and the exit status.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e_util.h"

namespace {

struct Idiom {
  const char* form;    // as the README's table writes it
  const char* source;  // one domain D and one assertion P using the form
  const char* trace;
  const char* oks;  // P's ok at each step
};

const Idiom kIdioms[] = {
    // a |-> ##[0:2] b: b at the request's instant or within two more.
    {"`a \\|-> []{0,2} . b`", "P : D = a |-> []{0,2} . b;", "a,b\n1,0\n0,0\n0,0\n", "110"},
    // a ##1 b |=> c
    {"`a . b \\|=> c`", "P : D = a . b |=> c;", "a,b,c\n1,0,0\n0,1,0\n0,0,0\n", "110"},
    // go |=> x[->1] ##0 y: the first x must come with y.
    {"`(-x)* . [x, y]`", "P : D = go |=> (-x)* . [x, y];", "go,x,y\n1,0,0\n0,0,0\n0,1,0\n", "110"},
    // c |-> a until b: a fails before b came.
    {"`c \\|-> [a, -b]* . b`", "P : D = c |-> [a, -b]* . b;", "c,a,b\n1,1,0\n0,1,0\n0,0,0\n",
     "110"},
    // go |=> en throughout (a ##1 b): en falls at b's instant.
    {"`[a, en] . [b, en]`", "P : D = go |=> [a, en] . [b, en];",
     "go,a,b,en\n1,0,0,0\n0,1,0,1\n0,0,1,0\n", "110"},
    // disable iff (rst) go |=> b: the reset cancels the attempt.
    {"`disable(rst)`", "P : D = disable(rst) go |=> b;", "go,b,rst\n1,0,0\n0,0,1\n", "11"},
    // go |=> a[*3]: the third a is missing.
    {"`a{3}`", "P : D = go |=> a{3};", "go,a\n1,0\n0,1\n0,1\n0,0\n", "1110"},
    // go |=> a[*2:4] ##1 b: a twice, then b while a still may go on.
    {"`a{2,4}`", "P : D = go |=> a{2,4} . b;", "go,a,b\n1,0,0\n0,1,0\n0,1,0\n0,1,1\n", "1111"},
    // go |=> a[*2:$] ##1 b: neither a nor b after two a.
    {"`a{2,}`", "P : D = go |=> a{2,} . b;", "go,a,b\n1,0,0\n0,1,0\n0,1,0\n0,0,0\n", "1110"},
    // go |=> a[+] ##1 b
    {"`a{1,}`", "P : D = go |=> a{1,} . b;", "go,a,b\n1,0,0\n0,1,0\n0,0,0\n", "110"},
    // go |=> a[->2] ##1 b: b missing after the second a.
    {"`((-a)* . a){2}`", "P : D = go |=> ((-a)* . a){2} . b;",
     "go,a,b\n1,0,0\n0,1,0\n0,0,0\n0,1,0\n0,0,0\n", "11110"},
    // go |=> a[=2] ##1 b: a third a before b.
    {"`((-a)* . a){2} . (-a)*`", "P : D = go |=> ((-a)* . a){2} . (-a)* . b;",
     "go,a,b\n1,0,0\n0,1,0\n0,0,0\n0,1,0\n0,1,0\n", "11110"},
    // a && b |-> !c || d
    {"`-a`, `[a, b]`, `a + b`", "P : D = [a, b] |-> -c + d;", "a,b,c,d\n1,1,0,0\n1,1,1,0\n", "10"},
    // go |=> a ##1 b or c: a, then no b.
    {"`s1 + s2`", "P : D = go |=> a . b + c;", "go,a,b,c\n1,0,0,0\n0,1,0,0\n0,0,0,0\n", "110"},
    // go |=> a ##[1:3] b: no b within three instants of a.
    {"`s1 . []{0,2} . s2`", "P : D = go |=> a . []{0,2} . b;",
     "go,a,b\n1,0,0\n0,1,0\n0,0,0\n0,0,0\n0,0,0\n", "11110"},
    // go |=> (a ##1 b) ##0 c: b without c.
    {"`a . [b, c]`", "P : D = go |=> a . [b, c];", "go,a,b,c\n1,0,0,0\n0,1,0,0\n0,0,1,0\n", "110"},
    // go |-> a ##[0:2] b: a and b at once discharge.
    {"`[a, b] + a . []{0,1} . b`", "P : D = go |-> [a, b] + a . []{0,1} . b;",
     "go,a,b\n1,1,1\n0,0,0\n0,0,0\n", "111"},
    // c |-> a until_with b: b comes without a.
    {"`c \\|-> [a, -b]* . [a, b]`", "P : D = c |-> [a, -b]* . [a, b];",
     "c,a,b\n1,1,0\n0,1,0\n0,0,1\n", "110"},
    // a |-> s_eventually b, bounded: no b within n = 2 instants.
    {"`a \\|=> []{0,n} . b`", "P : D = a |=> []{0,2} . b;", "a,b\n1,0\n0,0\n0,0\n0,0\n", "1110"},
};

/// The last column of every row of a -sim CSV output.
std::string last_column(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, oks;
  std::getline(in, line);
  while (std::getline(in, line)) oks += line.back();
  return oks;
}

TEST(Idioms, EveryRowRunsAsItsAssertionReads) {
  std::string readme = e2e::read_file(std::string(TARVO2_SOURCE_DIR) + "/README.md");
  size_t table = readme.find("| SVA, PSL | tarvo2 | Note |");
  ASSERT_NE(table, std::string::npos);
  std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
  std::string dir = e2e::temp_dir();
  for (const Idiom& i : kIdioms) {
    SCOPED_TRACE(i.form);
    EXPECT_NE(rows.find(i.form), std::string::npos) << "not in the table";
    std::string header = std::string(i.trace).substr(0, std::string(i.trace).find('\n'));
    e2e::write_file(dir + "/ex.rg", "D = {" + header + "};\n" + i.source + "\n");
    e2e::write_file(dir + "/t.csv", i.trace);
    e2e::Result r = e2e::run({"-sim", "t.csv", "ex.rg"}, {.cwd = dir});
    const bool fails = std::string(i.oks).find('0') != std::string::npos;
    EXPECT_EQ(r.status, fails ? 1 : 0) << r.err;
    EXPECT_EQ(last_column(r.out), i.oks) << r.out << r.err;
  }
}

}  // namespace
