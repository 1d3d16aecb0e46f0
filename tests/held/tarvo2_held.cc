// The tool with every background truncation of an output file held until the
// run waits for it, the latest it may happen: the end-to-end tests run it to
// show that no ending of a run skips that wait (hostile_test.cc).
#include "kit/chan.h"
#include "tarvo2.h"

int main(int argc, char** argv) {
  kit::Chan::hold_truncations(true);
  return tarvo2::run_process(argc, argv);
}
