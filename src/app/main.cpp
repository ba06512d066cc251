#include <iostream>

#include "app/cli.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // Asked before any file is opened: a closed standard input's number would be reused.
  const bool inputPresent = hv::platform::standardInputPresent();
  hv::platform::prepareConsole();
  auto args = hv::platform::programArgs(argc, argv);
  hv::setupLog();
  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  return hv::runMain(rest, {std::cin, std::cout, std::cerr, inputPresent});
}
