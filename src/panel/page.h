#pragma once
#include <string>

namespace hv {

// The panel's one HTML page, with this system's example folder and the dashboard host
// already filled in. The placeholder {{KEY}} stands once in it, inside the script; the page
// route puts the panel key in its place before sending.
const std::string& panelPage();

}  // namespace hv
