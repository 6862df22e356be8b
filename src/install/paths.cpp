/*
 * Builds every per-branch location from the launcher and data folders, and turns path bytes into
 * valid UTF-8 text. The lock path derives from the download folder and the pending path from the
 * state file, so changing either base moves its dependent too.
 */
#include "install/paths.h"

#include <fmt/format.h>

#include "settings/data_dir.h"

namespace vl::install {

std::filesystem::path state_file_path(Branch branch) {
  if (branch == Branch::Prod) return settings::launcher_dir() / "state.json";
  return settings::launcher_dir() / fmt::format("state-{}.json", branch_name(branch));
}

std::filesystem::path game_dir(Branch branch) {
  if (branch == Branch::Prod) return settings::base_data_dir() / "Game";
  return settings::base_data_dir() / fmt::format("Game-{}", branch_name(branch));
}

std::filesystem::path download_dir(Branch branch) {
  return settings::launcher_dir() / "downloads" / std::string(branch_name(branch));
}

std::filesystem::path install_lock_path(Branch branch) { return download_dir(branch) / kInstallLockName; }

std::filesystem::path pending_state_path(Branch branch) {
  auto path = state_file_path(branch);
  // Appends to the file name without a separator, giving state.json.pending beside state.json for
  // prod.
  path += ".pending";
  return path;
}

std::filesystem::path game_session_path(Branch branch) {
  if (branch == Branch::Prod) return settings::launcher_dir() / "game-session.json";
  return settings::launcher_dir() / fmt::format("game-session-{}.json", branch_name(branch));
}

std::filesystem::path logs_dir() { return settings::launcher_dir() / "logs"; }

namespace {
// Length of the well-formed UTF-8 sequence at the start of s, or 0 when there is none.
std::size_t utf8_sequence(std::string_view s) {
  // Needs a non-empty s; the loop in lossy_utf8 ensures that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  // These bounds apply to the second byte only, where overlong forms, surrogates and values above
  // U+10FFFF show.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}
}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t n = utf8_sequence(bytes);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping one byte lets decoding resume at the next: E2 82 41 gives two U+FFFD, then "A".
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

// Replacement loses bytes, so distinct paths can yield the same text.
std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace vl::install
