// Coverage-guided fuzz target (libFuzzer): runs the whole compiler in process
// on arbitrary bytes, as the token listing, the dump or a compilation into
// memory, and treats every ending but the expected ones as a finding.
//
// The first byte chooses the run; the rest is the source text:
//   bits 0-1  run: 0 compilation, 1 token listing, 2 dump, 3 normalisation test
//             (with bit 7: the lint instead)
//   bit 2     -expand          bit 3  -nonorm
//   bit 4     -prefix p_       bit 5  -dbg comp, and -dbg seq on small sources
//   bit 6     -vv (progress output of the reader) and -modular
//   bit 7     the Lustre text on standard output (-os) rather than in a file
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "check.h"
#include "compileGrammar.h"
#include "compileLimits.h"
#include "kit/bigstack.h"
#include "kit/chan.h"
#include "kit/errors.h"
#include "kit/lexeme.h"
#include "kit/verbose.h"
#include "parsers.h"
#include "rgAst.h"
#include "rgLexer.h"
#include "srcInfo.h"
#include "tarvo2.h"

namespace {

enum Run { kCompile, kTlex, kDump, kTnorm };

/// Inputs are at most a few kilobytes: this stack holds any tree they can give.
constexpr size_t kStackBytes = size_t{1} << 30;

kit::verbose::Flag* norm_flag = nullptr;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "tarvo2_fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

/// Back to the state of a process that has just started.
void reset_process_state() {
  kit::lexeme::reset();
  srcinfo::reset();
  check::reset();
  compile::reset();
  rgast::reset_run_arena();
  kit::verbose::set(0);
  compile::comp_flag()->enabled = false;
  compile::seq_flag()->enabled = false;
  norm_flag->enabled = false;
  tarvo2::settings() = tarvo2::Settings{};
}

/// The "seq" trace prints the equations gathered so far at every sequence
/// split: quadratic by its definition, megabytes for a few kilobytes of source.
/// A repetition bound (digits) makes a long sequence of a short source, so
/// sources with digits are run without it.
constexpr size_t kMaxSeqTraceSource = 1024;

bool seq_trace_is_small(std::string_view text) {
  return text.size() <= kMaxSeqTraceSource &&
         std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void apply_options(uint8_t bits, std::string_view text) {
  tarvo2::Settings& s = tarvo2::settings();
  s.infile = "fuzz.rg";
  s.outfile = "fuzz.lus";
  s.opt_tlex = (bits & 3) == kTlex;
  s.opt_dump = (bits & 3) == kDump;
  s.opt_lint = (bits & 3) == kTnorm && (bits & 128);
  s.opt_tnorm = (bits & 3) == kTnorm && !s.opt_lint;
  s.opt_expand = bits & 4;
  s.opt_nonorm = bits & 8;
  if (bits & 16) s.prefix = "p_";
  if (bits & 32) {
    kit::verbose::set_flag(compile::comp_flag());
    if (seq_trace_is_small(text)) kit::verbose::set_flag(compile::seq_flag());
  }
  if (bits & 64) {
    kit::verbose::set(2);
    s.opt_modular = true;
  }
}

/// The dump is source text again: read back, it must print the same.
void check_dump_round_trip(const std::string& first) {
  kit::lexeme::reset();
  kit::Chan again;
  try {
    rgast::dump(again, parsers::read_rg_text(first));
  } catch (const kit::Exit&) {
    finding("the dump of a parsed source does not parse");
  }
  if (again.str() != first) finding("the dump of a dump differs from the dump");
}

/// One run as the driver makes it; returns normally on success.
void run(uint8_t bits, std::string_view text) {
  const tarvo2::Settings& s = tarvo2::settings();
  if (s.opt_tlex) {
    parsers::test_lex_text(text);
    return;
  }
  if (s.opt_dump) {
    kit::Chan dumped;
    rgast::dump(dumped, parsers::read_rg_text(text));
    check_dump_round_trip(dumped.str());
    return;
  }
  if (s.opt_lint) {
    tarvo2::lint_decls(parsers::read_rg_text(text), tarvo2::choices(s));
    return;
  }
  kit::Chan file;
  tarvo2::compile(bits & 128 ? kit::out() : file, parsers::read_rg_text(text), tarvo2::choices(s));
  file.flush();
}

/// Runs the input and reports its ending the way the driver does, so that
/// the reports themselves (lexemes that point into the source) are exercised.
void guarded(uint8_t bits, std::string_view text) {
  try {
    run(bits, text);
    kit::flush_std();
  } catch (const kit::Exit&) {
    kit::flush_std();
  } catch (const kit::errors::Compile_error& e) {
    kit::errors::print_compile_error(e.lexeme, e.message);
  } catch (const kit::Fatal& e) {
    kit::err().write(e.what());
  } catch (const rglexer::Lexical_error& e) {
    kit::err().write(e.message);
  } catch (const std::bad_alloc&) {
    finding("out of memory on a small input");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo2_fuzz: unexpected exception: %s\n", e.what());
    finding("unexpected exception");
  } catch (...) {
    finding("unexpected exception of an unknown kind");
  }
}

/// Inputs run one at a time on one long-lived thread with a large stack, as
/// the driver runs the pipeline; a thread per input would cost more than most
/// inputs. Never destroyed: the thread waits on it until the process ends.
struct Worker {
  std::mutex m;
  std::condition_variable cv;
  const std::function<void()>* job = nullptr;
  bool done = false;
};

Worker& worker() {
  static auto* w = new Worker;
  return *w;
}

int serve() {
  Worker& w = worker();
  std::unique_lock lock(w.m);
  for (;;) {
    w.cv.wait(lock, [&] { return w.job != nullptr; });
    (*w.job)();
    w.job = nullptr;
    w.done = true;
    w.cv.notify_all();
  }
}

void run_on_worker(const std::function<void()>& job) {
  Worker& w = worker();
  std::unique_lock lock(w.m);
  w.done = false;
  w.job = &job;
  w.cv.notify_all();
  w.cv.wait(lock, [&] { return w.done; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The driver's own start-up (debug flags, option table, "norm"): a run
  // without arguments, which only prints the usage listing.
  kit::Capture quiet;
  char name[] = "tarvo2";
  char* argv[] = {name, nullptr};
  if (tarvo2::run_process(1, argv) != 0) finding("start-up failed");
  norm_flag = kit::verbose::get_flag("norm");
  std::thread([] { kit::run_with_big_stack(serve, kStackBytes); }).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t bits = data[0];
  // The bytes are used in place: reading past the source is an overflow.
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  reset_process_state();
  apply_options(bits, text);
  kit::Capture capture;
  run_on_worker([&] { guarded(bits, text); });
  // Nothing may outlive the input: forget every view into it.
  reset_process_state();
  return 0;
}
