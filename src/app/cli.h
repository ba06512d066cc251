#pragma once
// The command-line entry: one command word, one command, one exit status.
#include <iostream>
#include <string>
#include <vector>

#include "common/result.h"

namespace hv {

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool inputPresent = true;  // false: there is no input to ask in at all (not: it has ended)
};

// Opens the activity log in the application directory (creating the directory).
void setupLog();

// Runs the command that args names (args excludes the program's own name) and returns
// the process exit status: 0, 1 after an error, 2 for an unknown command word.
int runMain(const std::vector<std::string>& args, Io io);

std::string usageText();

}  // namespace hv
