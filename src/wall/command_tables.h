#pragma once
// The command guard's fixed tables, built once and only read afterwards.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hv::wall {

// Program name (lower case, no extension) -> the reason shown after "Refused: ".
const std::unordered_map<std::string_view, std::string_view>& dangerousPrograms();

std::span<const std::string_view> databaseClients();
std::span<const std::string_view> deployTools();
std::span<const std::string_view> deployWords();
std::span<const std::string_view> databaseWords();
std::span<const std::string_view> branchChangingFlags();
std::span<const std::string_view> refusedGitCommands();
std::span<const std::string_view> readOnlyGitCommands();

}  // namespace hv::wall
