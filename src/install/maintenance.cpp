#include "install/maintenance.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "install/game_session.h"
#include "install/paths.h"
#include "install/pending_state.h"
#include "install/run_lock.h"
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

namespace {

// A recorded path that names something outside the folder on its face: absolute, or with a
// ".." component, or empty. Such a path is reported and never looked up.
bool leaves_folder(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Opens path beneath the folder open at root for fstat: links are followed only while they stay
// inside. Kernels without openat2 get the strict form: no link is followed at all.
int open_beneath(int root, const std::string& path) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
#endif
  fs::Fd dir(::dup(root));
  std::size_t start = 0;
  while (dir.valid()) {
    std::size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    fs::Fd next(::openat(dir.fd, part.empty() ? "." : part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (end == std::string::npos) return next.release();
    dir = std::move(next);
    start = end + 1;
  }
  return -1;
}

}  // namespace

VerifyFilesResult verify_files(const std::filesystem::path& root, const std::vector<FileEntry>& entries) {
  VerifyFilesResult out;
  // The game folder itself may be a link (to another disk); what lies in it is read beneath it.
  fs::Fd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const auto& e : entries) {
    if (leaves_folder(e.path)) {
      logger()->warn("verify_install: recorded path {} lies outside the game folder, not looked up", e.path);
      out.missing.push_back(e.path);
      continue;
    }
    // Recorded paths use "/", which is also this platform's separator.
    fs::Fd file(dir.valid() ? open_beneath(dir.fd, e.path) : -1);
    struct stat st {};
    if (!file.valid() || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

Result<std::filesystem::path> resolve_game_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return dir;
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(dir, ec);
  const std::string target_text = ec ? std::string("?") : path_text(target);
  struct stat t {};
  if (::stat(dir.c_str(), &t) != 0) {
    return fail(fmt::format("the game folder {} is a link to {}, which cannot be reached: {}", path_text(dir),
                            target_text, fs::os_error_text(errno)));
  }
  if (!S_ISDIR(t.st_mode)) {
    return fail(fmt::format("the game folder {} is a link to {}, which is not a folder", path_text(dir), target_text));
  }
  auto real = std::filesystem::canonical(dir, ec);
  if (ec) {
    return fail(fmt::format("the game folder {} is a link to {}, which cannot be reached: {}", path_text(dir),
                            target_text, ec.message()));
  }
  return real;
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

namespace {
// The branch's install lock, held while the game folder or its record is removed: an install
// run swaps folders and writes the record at its end, so removing either under it would leave a
// record of files that are gone, or files no record names. `doing` completes the refusal text.
Result<InstallLock> hold_branch(Branch branch, std::string_view doing) {
  auto lock = InstallLock::try_acquire(branch);
  if (!lock) return fail(lock.error());
  if (!lock->has_value()) {
    return fail(
        fmt::format("an update of the {} branch is running: wait for it to end before {}", branch_name(branch), doing));
  }
  return std::move(**lock);
}
}  // namespace

Result<Json> reset_launcher_state() {
  const Branch branch = current_branch();
  const auto path = state_file_path(branch);
  logger()->info("reset_launcher_state: removing {}", path_text(path));
  auto held = hold_branch(branch, "resetting its state");
  if (!held) {
    logger()->warn("reset_launcher_state: refused: {}", held.error());
    return fail(held.error());
  }
  // First the record a killed run left pending, which the next read would otherwise take up.
  drop_pending_state(branch);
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
  auto held = hold_branch(branch, "uninstalling");
  if (!held) {
    logger()->warn("uninstall_game: refused: {}", held.error());
    return fail(held.error());
  }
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
    auto folder = resolve_game_folder(dir);
    if (!folder) {
      logger()->warn("uninstall_game: rmdir failed: {}", folder.error());
      return fail(folder.error());
    }
    if (auto pid = game_process(branch, *folder)) {
      std::string err = fmt::format("the game is running (pid {}): close it before uninstalling", *pid);
      logger()->warn("uninstall_game: rmdir failed: {}", err);
      return fail(err);
    }
    if (auto removed = remove_tree(*folder); !removed) {
      logger()->warn("uninstall_game: rmdir failed: {}", removed.error());
      return fail(removed.error());
    }
    // The link itself goes last, so a failed removal leaves the way to what is left.
    if (*folder != dir && ::unlink(dir.c_str()) != 0 && errno != ENOENT) {
      std::string err = fs::os_error_text(errno);
      logger()->warn("uninstall_game: rmdir failed: {}", err);
      return fail(err);
    }
    logger()->info("uninstall_game: removed game directory");
  }
  ::unlink(state_file_path(branch).c_str());
  drop_pending_state(branch);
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
