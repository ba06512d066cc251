#include "wall/recognisers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "wall/command_guard.h"

namespace hv {
namespace {

std::vector<std::string> words(const std::string& command) { return *SplitCommand(command); }

TEST(ProgName, ReducesToTheBareName) {
  const std::pair<std::string, std::string> cases[] = {
      {"npm", "npm"},
      {"NPM.CMD", "npm"},
      {"C:\\tools\\Git.EXE", "git"},
      {"./gradlew", "gradlew"},
      {"TOOL.SH.EXE", "tool"},
      {"tool.exe.sh", "tool.exe"},
      {"x.ps1", "x"},
      {"x.bat", "x"},
      {"x.com", "x"},
      {"bin/", ""},
      {"", ""},
  };
  for (const auto& [word, name] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(progName(word), name);
  }
}

TEST(Has, ComparesLowerCasedWordsExactly) {
  constexpr std::string_view list[] = {"publish", "db:drop"};
  EXPECT_TRUE(has(words("npm PUBLISH"), list));
  EXPECT_TRUE(has(words("x DB:Drop"), list));
  EXPECT_FALSE(has(words("npm publisher"), list));
  EXPECT_FALSE(has({}, list));
}

TEST(IsTestCommand, KnowsTestBuildAndCheckCommands) {
  const std::pair<std::string, bool> cases[] = {
      {"npm test", true},           {"npm t", true},
      {"yarn lint", true},          {"pnpm build", true},
      {"bun typecheck", true},      {"npm run test:unit", true},
      {"npm run lint-fix", true},   {"npm run check-types", true},
      {"npm run build", true},      {"npm run build:prod", false},
      {"npm run dev", false},       {"npm run", false},
      {"NPM TEST", true},           {"npm.cmd test", true},
      {"npx jest --watch", true},   {"bunx vitest", true},
      {"npx playwright install", false}, {"npx prettier --check .", true},
      {"npx prettier --write .", false}, {"npx", false},
      {"python -m pytest -x", true}, {"py -m unittest", true},
      {"python3 -m compileall src", true}, {"python -m black --check .", true},
      {"python -m black .", false}, {"python -c x", false},
      {"python script.py", false},  {"php artisan test", true},
      {"php artisan serve", false}, {"go vet ./...", true},
      {"go test ./...", true},      {"go build", true},
      {"go run .", false},          {"cargo clippy", true},
      {"cargo check", true},        {"cargo run", false},
      {"dart analyze", true},       {"flutter analyze", true},
      {"flutter test", true},       {"deno lint", false},
      {"deno test", true},          {"mix compile", false},
      {"mix test", true},           {"swift test", true},
      {"composer test", true},      {"ruff format .", true},
      {"eslint --fix", true},       {"tsc", true},
      {"phpunit", true},            {"mvn -q test", true},
      {"./mvnw verify", true},      {"mvn -q package", false},
      {"bundle exec rspec", true},  {"bundle exec rake", true},
      {"bundle exec rails s", false}, {"node --test", true},
      {"node app.js", false},       {"make check", true},
      {"make", false},              {"dotnet build", true},
      {"gradle check", true},       {"gradlew.bat test", true},
      {"unknown test", false},
  };
  for (const auto& [command, test] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(isTestCommand(words(command)), test);
  }
  EXPECT_FALSE(isTestCommand({}));
}

TEST(IsInstall, KnowsPackageManagersAndRunners) {
  const std::pair<std::string, bool> cases[] = {
      {"pip install requests", true}, {"python -m pip list", true},
      {"py -m ensurepip", true},      {"python -m", false},
      {"brew list", true},            {"winget upgrade x", true},
      {"apt-get update", true},       {"npm ci", true},
      {"yarn add x", true},           {"pnpm i", true},
      {"bun remove x", true},         {"gem install x", true},
      {"bundle update", true},        {"cargo add serde", true},
      {"composer require x", true},   {"dotnet tool restore", true},
      {"go get x", true},             {"poetry sync", true},
      {"yarn", false},                {"pipx run x", false},
      {"python3 -m venv .venv", false}, {"uv pip install x", false},
      {"npx create-vite app", true},  {"uvx ruff check", true},
      {"pipx_run x", true},           {"npx jest", false},
      {"npx playwright install", true}, {"npx prettier --write .", true},
      {"bunx", true},                 {"npm test", false},
      {"make install", false},
  };
  for (const auto& [command, install] : cases) {
    SCOPED_TRACE(command);
    std::vector<std::string> lower;
    for (const std::string& w : words(command)) lower.push_back(lowerUnicode(w));
    EXPECT_EQ(isInstall(progName(lower.front()), lower), install);
  }
}

}  // namespace
}  // namespace hv
