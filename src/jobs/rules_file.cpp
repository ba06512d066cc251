/*
 * Compares a relative path with kRulesFile after cleaning it, lowercased where the platform
 * ignores path case.
 */
#include "jobs/rules_file.h"

#include "common/text.h"
#include "platform/system.h"
#include "wall/path_words.h"

namespace hv {

bool isRulesFile(std::string_view rel) {
  std::string clean = wall::cleanPathWord(rel);
  if (platform::pathsIgnoreCase()) clean = lowerUnicode(clean);
  return clean == kRulesFile;
}

}  // namespace hv
