// Verbose levels and named debug flags: decides whether a piece of diagnostic
// output is wanted and writes it, with an optional prefix, to standard error.
// Tested by tests/kit_verbose_test.cc.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/chan.h"

namespace kit::verbose {

/// A named debug flag, shared by everyone who asks for the same name.
struct Flag {
  bool enabled = false;
  std::string name;
};

void on();
void off();
void set(int level);
int level();
Chan& os();

/// The flag registered under `name`, created (disabled) on first request.
Flag* get_flag(const std::string& name);
/// Enables `flag`; a null flag is a programming error.
void set_flag(Flag* flag);
/// Names of all flags created so far, the most recent first.
std::vector<std::string> flag_list();

/// Whether output at `level` (default 1) or under `flag` is wanted.
bool wanted(int level = 1, const Flag* flag = nullptr);

void xprintf(int level, const Flag* flag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void xprint_string(int level, const Flag* flag, const std::string& text);
void why();
void printf(int level, const Flag* flag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void print_string(int level, const Flag* flag, const std::string& text);

/// Runs `action` under the prefix of `level`/`flag` when that output is wanted.
void exe(int level, const Flag* flag, const std::function<void()>& action);

/// Restores the initial state: level 0, no flags, empty context (tests).
void reset_for_tests();

}  // namespace kit::verbose
