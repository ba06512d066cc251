#pragma once
// A fake xdg-open first on PATH that appends each address it is given to a file.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace hv::test {

class FakeBrowser {
 public:
  FakeBrowser() : path_("PATH", pathText(dir_.path()) + ":" + platform::getEnv("PATH").value_or("/usr/bin:/bin")) {
    fs::path script = dir_.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + pathText(log()) + "'\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  fs::path log() const { return dir_.path() / "opened.txt"; }

  // The addresses opened so far, once `count` of them have arrived (or after a timeout).
  std::vector<std::string> opened(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::vector<std::string> lines;
      std::string text = readFile(log());
      size_t start = 0;
      for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
      }
      if (lines.size() >= count || std::chrono::steady_clock::now() >= until) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  TempDir dir_;
  ScopedEnv path_;
};

}  // namespace hv::test
