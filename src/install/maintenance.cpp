#include "install/maintenance.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "install/paths.h"
#include "settings/settings.h"
#include "util/fs.h"
#include "util/log.h"

namespace vl::install {

namespace {
auto logger() { return log::get(log::kCore); }

Branch current_branch() { return effective_branch(settings::load_settings()); }

Json verify_report(std::string_view kind) { return Json{{"kind", kind}}; }
}  // namespace

const json::Record<WrongSizeEntry>& WrongSizeEntry::record() {
  static const json::Record<WrongSizeEntry> r(
      "WrongSizeEntry",
      {json::field("path", &WrongSizeEntry::path), json::field("expected_bytes", &WrongSizeEntry::expected_bytes),
       json::field("actual_bytes", &WrongSizeEntry::actual_bytes)});
  return r;
}

VerifyFilesResult verify_files(const std::filesystem::path& root, const std::vector<FileEntry>& entries) {
  VerifyFilesResult out;
  for (const auto& e : entries) {
    // Recorded paths use "/", which is also this platform's separator.
    const auto full = root / e.path;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      out.missing.push_back(e.path);
    } else if (static_cast<std::uint64_t>(st.st_size) != e.size_bytes) {
      out.wrong_size.push_back({e.path, e.size_bytes, static_cast<std::uint64_t>(st.st_size)});
    }
  }
  return out;
}

namespace {
// Empties the folder open at fd, then the caller removes it. Every entry is opened relative to
// its parent with O_NOFOLLOW, so a link swapped in during the walk is removed, never entered.
int empty_folder(int fd) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int result = 0;
  while (dirent* ent = ::readdir(d)) {
    const char* name = ent->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (::unlinkat(::dirfd(d), name, 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) {
      if (errno == ENOENT) continue;
      result = errno;
      break;
    }
    int child = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      result = errno;
      break;
    }
    if (int err = empty_folder(child); err != 0) {
      result = err;
      break;
    }
    if (::unlinkat(::dirfd(d), name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      result = errno;
      break;
    }
  }
  ::closedir(d);
  return result;
}
}  // namespace

Status remove_tree(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) {
      // A link or file standing where the folder should be: remove the entry itself.
      if (::unlink(dir.c_str()) != 0) return fail(fs::os_error_text(errno));
      return {};
    }
    return fail(fs::os_error_text(errno));
  }
  if (int err = empty_folder(fd); err != 0) return fail(fs::os_error_text(err));
  if (::rmdir(dir.c_str()) != 0) return fail(fs::os_error_text(errno));
  return {};
}

std::optional<pid_t> process_using(const std::filesystem::path& dir) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(dir, ec);
  if (ec) return std::nullopt;
  const std::string prefix = canonical.string() + "/";
  auto inside = [&](const std::filesystem::path& p) {
    std::string s = p.string();
    return s == canonical.string() || s.rfind(prefix, 0) == 0;
  };
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<pid_t> found;
  const pid_t self = ::getpid();
  while (dirent* ent = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(ent->d_name, &end, 10);
    if (end == ent->d_name || *end != '\0' || pid == self) continue;
    for (const char* link : {"exe", "cwd"}) {
      std::error_code lec;
      auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/{}", pid, link), lec);
      if (!lec && inside(target)) found = static_cast<pid_t>(pid);
    }
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

namespace {
Result<Json> open_folder(desktop::App& app, const std::filesystem::path& folder) {
  if (auto made = fs::create_dirs(folder); !made) return fail(made.error());
  if (auto opened = app.opener().open(folder.string()); !opened) return fail(opened.error());
  return Json(nullptr);
}
}  // namespace

Result<Json> open_logs_folder(desktop::App& app) { return open_folder(app, logs_dir()); }

Result<Json> open_install_folder(desktop::App& app) { return open_folder(app, game_dir(current_branch())); }

Result<Json> reset_launcher_state() {
  const auto path = state_file_path(current_branch());
  logger()->info("reset_launcher_state: removing {}", path_text(path));
  if (::unlink(path.c_str()) == 0) {
    logger()->info("reset_launcher_state: removed");
  } else if (errno == ENOENT || errno == ENOTDIR) {
    logger()->info("reset_launcher_state: nothing to remove");
  } else {
    std::string err = fs::os_error_text(errno);
    logger()->warn("reset_launcher_state: failed: {}", err);
    return fail(err);
  }
  return Json(nullptr);
}

Result<Json> uninstall_game() {
  const Branch branch = current_branch();
  const auto dir = game_dir(branch);
  logger()->info("uninstall_game: target {}", path_text(dir));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      // The folder may be there but cannot be examined: removing nothing and answering
      // success would leave the game in place while the player is told it is gone.
      std::string err = fs::os_error_text(errno);
      logger()->warn("uninstall_game: rmdir failed: {}", err);
      return fail(err);
    }
    logger()->info("uninstall_game: game directory not present, nothing to remove");
  } else {
    if (auto pid = process_using(dir)) {
      std::string err = fmt::format("the game is running (pid {}): close it before uninstalling", *pid);
      logger()->warn("uninstall_game: rmdir failed: {}", err);
      return fail(err);
    }
    if (auto removed = remove_tree(dir); !removed) {
      logger()->warn("uninstall_game: rmdir failed: {}", removed.error());
      return fail(removed.error());
    }
    logger()->info("uninstall_game: removed game directory");
  }
  ::unlink(state_file_path(branch).c_str());
  return Json(nullptr);
}

Result<Json> verify_install() {
  logger()->info("verify_install: invoked");
  auto state = read_state(current_branch());
  if (!state) return fail(state.error().text());
  if (!state->has_value()) {
    logger()->info("verify_install: no state file, treating as not_installed");
    return verify_report("not_installed");
  }
  const InstalledState& s = **state;
  struct stat st {};
  if (::stat(s.installed_path.c_str(), &st) != 0) {
    logger()->warn("verify_install: state present but game_dir {} missing", s.installed_path);
    return verify_report("game_dir_missing");
  }
  if (!s.file_manifest) {
    logger()->info("verify_install: state has no file manifest (pre-P3d install)");
    return verify_report("no_manifest");
  }
  auto result = verify_files(s.installed_path, *s.file_manifest);
  if (!result.missing.empty() || !result.wrong_size.empty()) {
    logger()->warn("verify_install: {} missing, {} wrong-size", result.missing.size(), result.wrong_size.size());
    Json report = verify_report("mismatch");
    report["missing"] = json::encode(result.missing);
    report["wrong_size"] = json::encode(result.wrong_size);
    return report;
  }
  logger()->info("verify_install: {} files verified OK", s.file_manifest->size());
  Json report = verify_report("ok");
  report["files_checked"] = static_cast<std::uint64_t>(s.file_manifest->size());
  return report;
}

}  // namespace vl::install
