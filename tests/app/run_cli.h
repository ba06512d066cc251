#pragma once
// Runs the program's entry with the given words, no input, and its output
// captured.
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace hv::test {

struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome run(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  int status = runMain(args, {in, out, err});
  return {status, out.str(), err.str()};
}

} // namespace hv::test
