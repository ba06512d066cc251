#pragma once
// Sealing a secret so that only the current user of this computer can open it again.
// Windows: the data-protection service (CryptProtectData, current user, no dialog).
// Linux: XChaCha20-Poly1305 under a per-user key in token.key ($XDG_DATA_HOME/Halvergan or
// $HOME/.local/share/Halvergan), made on first use; the sealed form is a version byte,
// the nonce and the ciphertext. Both functions may run on any thread at the same time.
#include <string>
#include <string_view>

#include "common/paths.h"
#include "common/result.h"

namespace hv::platform {

// The sealed bytes of data; an error when the system cannot seal it.
Result<std::string> sealForUser(std::string_view data);
// The data that sealForUser sealed; an error for bytes sealed by another user or key,
// or damaged ones.
Result<std::string> openForUser(std::string_view sealed);

// The folder of the per-user key (Linux); empty where the system keeps it (Windows) or
// where no place for it is known.
fs::path sealKeyFolder();

}  // namespace hv::platform
