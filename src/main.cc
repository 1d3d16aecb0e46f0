// The tarvo2 executable: everything happens in the driver.
#include "tarvo2.h"

int main(int argc, char** argv) { return tarvo2::run_process(argc, argv); }
