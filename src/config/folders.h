#pragma once
#include <string>
#include <string_view>

#include "common/result.h"

namespace hv {

// The folder made absolute from the working directory and cleaned: no "." or ".." parts,
// no trailing separator (a root keeps its own). An empty text is the working directory;
// a leading "~" is the home folder, as with expandHome.
Result<std::string> absoluteFolder(std::string_view given);

// "~" alone or followed by a separator stands for the home folder, as a shell would have
// expanded it had it not been quoted. Any other text, "~user" included, is kept as it is,
// and so is everything when the home folder is unknown.
std::string expandHome(std::string_view given);

// The text cleaned as above without making it absolute.
std::string cleanFolder(std::string_view path);

// Whether a folder may be allowed at all. Refuses, with a message to show the user as it
// is: a folder that does not exist, one that is too broad (a drive root, the home folder,
// system and program folders, Desktop, Documents, Downloads) and the program's own
// application directory. Links are resolved first, so a link to a refused folder is
// refused too.
Status checkFolder(std::string_view absPath);

}  // namespace hv
