#pragma once
#include "app/cli.h"
#include "service/link.h"

namespace hv {

// The link and login commands: links this computer, printing the code and opening the
// confirmation page in the browser.
Status cliLink(Io io, const LinkOptions& options = {});

}  // namespace hv
