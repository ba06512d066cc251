// Writes the embedded panel page to standard output, for the browser test's stand-in panel.
#include <cstdio>

#include "panel/page.h"

int main() {
  const std::string& page = hv::panelPage();
  return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
