/*
 * Places the application directory under the platform's per-user data base, or uses a relative
 * "Halvergan" when that base is empty, and names the two files kept in it.
 */
#include "config/app_dir.h"

#include "platform/env.h"

namespace hv {

fs::path appDir() {
  fs::path base = platform::appDataBase();
  if (base.empty()) return fs::path("Halvergan");
  return (base / "Halvergan").lexically_normal();
}

fs::path cfgPath() { return appDir() / "config.json"; }
fs::path panelFile() { return appDir() / "panel.json"; }

}  // namespace hv
