/*
 * Picks the scenario an engine plays, reads it and parses it against the plugins' schemas.
 * ChooseScenario takes the last "--scenario=" argument, or else default_scenario.txt in the
 * resolved assets folder; it then reads the file with ReadScenarioFile, loads the schemas and
 * calls ParseScenario. Every failure writes one stderr line through Report and sets `failed`.
 * Paths stay UTF-8 text and become fs::path only through PathFromUtf8; the engine's wide assets
 * path goes through Utf8FromWide first.
 */
#include "platform/engine/scenario_loader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/engine/executable_path.h"

namespace engine_standin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScenarioArgument = "--scenario=";
constexpr char kDefaultScenarioName[] = "default_scenario.txt";

void Report(const std::string& line) {
  std::cerr << "Engine stand-in: " << line << "\n";
}

// Paths travel as UTF-8 text (arguments, transcript lines); a path made
// from a narrow string would read it in the ANSI code page on Windows.
fs::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Relative assets folders are looked for beside the running executable
// first (where the build puts them), then in the current directory.
fs::path ResolveAssets(const std::string& assets, std::string& not_found) {
  // An absolute folder is returned as given, and nothing is checked.
  const fs::path relative = PathFromUtf8(assets);
  if (relative.is_absolute()) return relative;
  std::error_code error;
  // Without the executable's path, the relative folder is returned and `not_found` is left
  // untouched.
  if (const std::optional<fs::path> executable = RunningExecutablePath()) {
    const fs::path beside = executable->parent_path() / relative;
    if (fs::is_directory(beside, error)) return beside;
    // Directory errors count as "not a directory". The hint is set only when neither place exists,
    // but the relative path is still returned; the hint shows only if the scenario file then turns
    // out missing.
    if (!fs::is_directory(relative, error)) {
      not_found = "the assets folder is neither beside the executable (" +
                  Utf8Of(beside) + ") nor in the current directory";
    }
  }
  return relative;
}

// Reads the whole file, at most kMaxScenarioBytes. On failure writes the
// one line and returns false.
bool ReadScenarioFile(const fs::path& path, const std::string& not_found,
                      std::string& text) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A status that could not be read is not known, so it also counts as missing.
  if (!fs::exists(status)) {
    Report("cannot read scenario " + Utf8Of(path) + ": " +
           (not_found.empty() ? std::string("no such file") : not_found));
    return false;
  }
  if (!fs::is_regular_file(status)) {
    Report("cannot read scenario " + Utf8Of(path) + ": not a regular file");
    return false;
  }
  // Opened by its path object, which is wide on Windows.
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    Report("cannot read scenario " + Utf8Of(path) + ": " +
           std::strerror(errno));
    return false;
  }
  // Reads one byte past the limit, so oversize can be seen without the file's size. A file of
  // exactly 1048576 bytes reads 1048576 and passes; one of 1048577 fills the buffer and is
  // rejected.
  text.resize(kMaxScenarioBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  const std::size_t read = static_cast<std::size_t>(file.gcount());
  // A short read at end of file sets only eof and fail, so only `bad` is a read error.
  if (file.bad()) {
    Report("cannot read scenario " + Utf8Of(path) + ": " +
           std::strerror(errno));
    return false;
  }
  if (read > kMaxScenarioBytes) {
    Report("cannot read scenario " + Utf8Of(path) + ": larger than " +
           std::to_string(kMaxScenarioBytes) + " bytes");
    return false;
  }
  text.resize(read);
  return true;
}

}  // namespace

// Each wchar_t is masked to 16 bits. A high surrogate joins a following low one: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The result is then written in one to four UTF-8 bytes.
std::string Utf8FromWide(const std::wstring& wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(wide[i]) & 0xffff;
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < wide.size()) {
      const std::uint32_t low =
          static_cast<std::uint32_t>(wide[i + 1]) & 0xffff;
      if (low >= 0xdc00 && low <= 0xdfff) {
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        ++i;
      }
    }
    // Reached only by a surrogate that found no partner; a joined pair is at least 0x10000.
    if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

ScenarioChoice ChooseScenario(const RecordedProject& project) {
  ScenarioChoice choice;
  bool explicit_scenario = false;
  std::string requested;
  // Every argument is scanned, so the last "--scenario=" wins.
  for (const std::string& argument : project.arguments) {
    if (argument.compare(0, kScenarioArgument.size(), kScenarioArgument) == 0) {
      explicit_scenario = true;
      requested = argument.substr(kScenarioArgument.size());
    }
  }
  // Backslashes become '/' before the folder is resolved, and the folder is kept in that form.
  const std::string assets = ForwardSlashes(Utf8FromWide(project.assets_path));
  std::string not_found;
  if (!assets.empty()) {
    choice.assets_path = Utf8Of(ResolveAssets(assets, not_found));
  }
  fs::path path;
  if (explicit_scenario) {
    // A bare "--scenario=" is an error rather than a fallback to the default file.
    if (requested.empty()) {
      Report("--scenario= needs a file path");
      choice.failed = true;
      return choice;
    }
    path = PathFromUtf8(ForwardSlashes(requested));
    // The hint concerns the assets folder, so it must not explain a missing explicit file.
    not_found.clear();
  } else if (!assets.empty()) {
    path = PathFromUtf8(choice.assets_path) / kDefaultScenarioName;
  } else {
    return choice;  // nothing to play: the test is the script side
  }
  choice.path = Utf8Of(path);

  std::string text;
  if (!ReadScenarioFile(path, not_found, text)) {
    choice.failed = true;
    return choice;
  }
  // The app's plugins' schemas come beside its default scenario.
  script::SchemaSet::LoadResult schemas =
      assets.empty() ? script::SchemaSet::LoadResult{script::SchemaSet::Empty(),
                                                     ""}
                     : script::SchemaSet::FromFolder(
                           PathFromUtf8(choice.assets_path));
  // The schemas are always loaded from the assets folder when there is one; with no folder an
  // empty set is used, so a scenario naming a plugin's class fails to parse.
  if (schemas.schemas == nullptr) {
    Report(schemas.error);
    choice.failed = true;
    return choice;
  }
  script::ParseResult parsed =
      script::ParseScenario(text, schemas.schemas.get());
  if (!parsed.ok) {
    // Reported as path:line:column, with the parser's one-line message.
    Report("scenario " + choice.path + ":" + std::to_string(parsed.line) + ":" +
           std::to_string(parsed.column) + ": " + parsed.error);
    choice.failed = true;
    return choice;
  }
  choice.has_scenario = true;
  choice.scenario = std::move(parsed.scenario);
  return choice;
}

}  // namespace engine_standin
