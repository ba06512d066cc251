/*
 * Builds a child's environment by filtering entries on their upper-cased name and appending two
 * fixed variables.
 */
#include "jobs/clean_env.h"

#include "platform/env.h"

namespace hv {

namespace {

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::vector<std::string> cleanEnv(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  out.reserve(env.size() + 2);
  for (const auto& entry : env) {
    // The name is the text before the first '='; "Path=x" is checked as "PATH".
    std::string name = upperAscii(std::string_view(entry).substr(0, entry.find('=')));
    if (name.starts_with("HALVERGAN_") || secretVariableName(name)) continue;
    out.push_back(entry);
  }
  // Appended last, so these values win over any earlier CI entry.
  out.emplace_back("CI=1");
  out.emplace_back("HALVERGAN_AGENT_RUN=1");
  return out;
}

std::vector<std::string> cleanEnv() { return cleanEnv(platform::environmentList()); }

}  // namespace hv
