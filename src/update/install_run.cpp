#include "update/install_run.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>

#include "archive/zip.h"
#include "build_config.h"
#include "install/game_session.h"
#include "install/inventory.h"
#include "install/maintenance.h"
#include "install/paths.h"
#include "install/pending_state.h"
#include "install/run_lock.h"
#include "install/state.h"
#include "settings/settings.h"
#include "update/download.h"
#include "update/manifest.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/posix.h"
#include "util/time_text.h"

namespace vl::update {

namespace fsys = std::filesystem;
using archive::extracted_size;
using archive::ExtractOptions;
using archive::ZipArchive;
using archive::ZipError;

namespace {
auto logger() { return log::get(log::kCore); }

bool entry_exists(const fsys::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Removes a leftover entry without following links: a link is removed itself, a folder with
// its contents.
Status remove_entry(const fsys::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? Status{} : Status(fail(fs::os_error_text(errno)));
  if (S_ISDIR(st.st_mode)) return install::remove_tree(p);
  if (::unlink(p.c_str()) != 0) return fail(fs::os_error_text(errno));
  return {};
}

void remove_quietly(const fsys::path& p) { (void)remove_entry(p); }

// Whether the file system of the staging folder (the game folder's) has room for the
// extracted files. When it cannot be asked, extraction goes ahead and a full disk fails it.
Result<void, UpdateError> check_disk_space(const ZipArchive& archive, const fsys::path& staged) {
  struct statvfs vfs {};
  if (::statvfs(staged.c_str(), &vfs) != 0) return {};
  const std::uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * block;
  const std::uint64_t needed = extracted_size(archive, block);
  if (needed > free) return fail(UpdateError::disk_space(needed, free));
  return {};
}

// What the run records for the release it installs, with the inventory of the staged folder
// (which becomes the game folder by rename, so its list is the game folder's).
install::InstalledState record_for(const Manifest& release, const fsys::path& game, const fsys::path& staged) {
  install::InstalledState state;
  state.installed_version = release.version;
  state.installed_platform = release.platform;
  state.installed_path = install::path_text(game);
  if (auto files = install::list_files(staged); files) {
    logger()->info("start_update: captured file manifest ({} files)", files->size());
    state.file_manifest = std::move(files).value();
  } else {
    logger()->warn("start_update: file manifest capture failed (non-fatal): {}", files.error());
  }
  state.last_check_utc = now_rfc3339();
  return state;
}
}  // namespace

std::optional<fsys::path> sibling_path(const fsys::path& path, std::string_view suffix) {
  if (!path.has_filename()) return std::nullopt;
  return path.parent_path() / (path.filename().string() + "." + std::string(suffix));
}

SwapOps SwapOps::system() {
  SwapOps ops;
  ops.rename = [](const fsys::path& from, const fsys::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  ops.exchange = [](const fsys::path& a, const fsys::path& b) { return posix::exchange_paths(a, b); };
  return ops;
}

namespace {

// The staging folder and the backup beside the game folder.
struct Siblings {
  fsys::path staged;  // "<game>.new"
  fsys::path old;     // "<game>.old"
};

Result<Siblings, UpdateError> siblings_of(const fsys::path& target) {
  auto staged = sibling_path(target, "new");
  auto old = sibling_path(target, "old");
  if (!staged || !old) return fail(UpdateError::bad_destination(install::path_text(target)));
  return Siblings{std::move(*staged), std::move(*old)};
}

// A run killed between its two renames leaves the old version only in G.old: put it back
// before anything is removed, so the player never loses the installation that still works.
Result<void, UpdateError> restore_lone_backup(const ExtractJob& job, const Siblings& s) {
  if (entry_exists(job.target) || !entry_exists(s.old)) return {};
  if (int err = job.ops.rename(s.old, job.target); err != 0) return fail(UpdateError::io(fs::os_error_text(err)));
  return {};
}

// Leftovers of an earlier failed run.
Result<void, UpdateError> clear_leftovers(const Siblings& s) {
  for (const auto& leftover : {s.staged, s.old}) {
    if (auto r = remove_entry(leftover); !r) return fail(UpdateError::io(r.error()));
  }
  return {};
}

// The archive's text when it cannot be opened at all.
UpdateError open_failure(const fsys::path& archive, int os_error) {
  if (os_error == ELOOP) {
    return UpdateError::io(fmt::format("the archive {} is a symbolic link: not followed", install::path_text(archive)));
  }
  return UpdateError::io(fs::os_error_text(os_error));
}

// Extracts the archive into the staging folder, made here. After a failure to read or extract
// the archive, or a full disk, the staging folder is removed; the game folder is not touched.
Result<void, UpdateError> stage_archive(const ExtractJob& job, const fsys::path& staged) {
  if (auto made = fs::create_dirs(staged); !made) return fail(UpdateError::io(made.error()));
  auto archive = ZipArchive::open(job.archive);
  if (!archive) {
    if (archive.error().kind == ZipError::Kind::Open) return fail(open_failure(job.archive, archive.error().os_error));
    remove_quietly(staged);
    return fail(UpdateError::zip(archive.error().detail));
  }
  // A full disk is found now, not after the staging folder has taken the last free byte.
  if (auto room = check_disk_space(*archive, staged); !room) {
    remove_quietly(staged);
    return fail(room.error());
  }
  ExtractOptions options;
  options.executable_name = build::kGameExe;
  options.spawn = job.spawn;
  if (auto done = extract_all(*archive, staged, options); !done) {
    remove_quietly(staged);
    return fail(UpdateError::zip(done.error().detail));
  }
  return {};
}

// The caller's last word on the staged folder; a refusal removes it.
Result<void, UpdateError> ready_to_swap(const ExtractJob& job, const fsys::path& staged) {
  if (!job.before_swap) return {};
  auto ready = job.before_swap(staged);
  if (!ready) remove_quietly(staged);
  return ready;
}

// Puts the staged folder in place of the game folder. Preferred: one atomic exchange, so a
// crash at any moment leaves the old or the new version. Where the file system cannot, the
// game folder moves to G.old and the staged one into its place, and a failure of the second
// move puts G.old back.
Result<void, UpdateError> swap_in(const ExtractJob& job, const Siblings& s) {
  const fsys::path& target = job.target;
  const bool had_target = entry_exists(target);
  if (had_target) {
    int err = job.ops.exchange(s.staged, target);
    if (err == 0) {
      remove_quietly(s.staged);  // now holds the old version
      return {};
    }
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
      remove_quietly(s.staged);
      return fail(UpdateError::io(fs::os_error_text(err)));
    }
    if (int moved = job.ops.rename(target, s.old); moved != 0) {
      remove_quietly(s.staged);
      return fail(UpdateError::io(fs::os_error_text(moved)));
    }
  }
  if (int err = job.ops.rename(s.staged, target); err != 0) {
    std::string primary = fs::os_error_text(err);
    if (!had_target) {
      remove_quietly(s.staged);
      return fail(UpdateError::io(primary));
    }
    if (int restore = job.ops.rename(s.old, target); restore != 0) {
      return fail(UpdateError::rollback_failed(primary, fs::os_error_text(restore)));
    }
    remove_quietly(s.staged);
    return fail(UpdateError::io(primary));
  }
  if (had_target) remove_quietly(s.old);
  return {};
}

}  // namespace

Result<void, UpdateError> extract_and_swap(const ExtractJob& job) {
  auto siblings = siblings_of(job.target);
  if (!siblings) return fail(siblings.error());
  if (auto r = restore_lone_backup(job, *siblings); !r) return r;
  if (auto r = clear_leftovers(*siblings); !r) return r;
  if (auto r = stage_archive(job, siblings->staged); !r) return r;
  if (auto r = ready_to_swap(job, siblings->staged); !r) return r;
  return swap_in(job, *siblings);
}

namespace {

// What one run works on, fixed at its start (a branch change during the run does not move it).
struct RunTarget {
  Branch branch = Branch::Prod;
  std::optional<std::string> token;
  fsys::path installed_dir;  // the branch's game folder, as the record names it
  fsys::path game;           // where the game lives: that folder, or the folder a link there names
};

// Whether the folder is the root of a mounted file system (a bind mount of a folder too). The
// kernel says so where it can; else a folder on another device than its parent is one.
bool is_mount_point(const fsys::path& dir) {
  struct statx stx {};
  if (::statx(AT_FDCWD, dir.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &stx) == 0 &&
      (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat st {
  }, parent{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::stat(dir.parent_path().c_str(), &parent) == 0 &&
         st.st_dev != parent.st_dev;
}

// The branch, its token and its game folder. A link there is installed into where it points;
// a folder that cannot be swapped (a link to nothing or to a file, a mount point) is refused
// before anything is asked or written.
Result<RunTarget> take_target() {
  RunTarget t;
  t.branch = effective_branch(settings::load_settings());
  t.token = branch_access_token(t.branch);
  t.installed_dir = install::game_dir(t.branch);
  auto game = install::resolve_game_folder(t.installed_dir);
  if (!game) return fail(UpdateError::io(game.error()).text());
  t.game = std::move(*game);
  if (is_mount_point(t.game)) {
    return fail(UpdateError::io(fmt::format("the game folder {} is a mount point, which an update cannot replace: "
                                            "install into a folder inside it (the game folder may be a link to it)",
                                            install::path_text(t.game)))
                    .text());
  }
  return t;
}

// The branch's release: the manifest, or the text that ends the run.
Result<Manifest> fetch_release(const RunTarget& t) {
  auto manifest = check_manifest(t.token, platform_id(), t.branch);
  if (!manifest) return fail(manifest.error().text());
  if (!manifest->has_value()) return fail("No release available");
  return std::move(**manifest);
}

// Held to the end of the run: a second run of the branch, in this process or another, would
// share the partial file, the staging folder and the backup. It lies in the download folder,
// which the run makes here; a run without a release has written nothing.
Result<install::InstallLock> hold_branch(Branch branch) {
  auto lock = install::InstallLock::try_acquire(branch);
  if (!lock) return fail(UpdateError::io(lock.error()).text());
  if (!lock->has_value())
    return fail(fmt::format("an update of the {} branch is already running", branch_name(branch)));
  return std::move(**lock);
}

Result<fsys::path> fetch_archive(desktop::App& app, Branch branch, const Manifest& release) {
  auto archive = download_archive(app, branch, release);
  if (!archive) {
    if (archive.error().step == DownloadFailure::Step::Transfer) {
      logger()->warn("start_update: download failed: {}", archive.error().text());
    }
    return fail(archive.error().text());
  }
  return std::move(*archive);
}

// Runs the job on the runtime's blocking pool and waits for its answer. The job owns the
// promise: a job the runtime drops unrun (it is shutting down) breaks it, so this task answers
// instead of waiting for ever and holding up the shutdown. The outer error is the job's own
// failure; the inner one the extraction's.
Result<Result<void, UpdateError>> run_on_pool(desktop::App& app, const ExtractJob& job) {
  auto done = std::make_shared<std::promise<Result<void, UpdateError>>>();
  auto result = done->get_future();
  app.runtime().spawn_blocking([&job, done] {
    try {
      done->set_value(extract_and_swap(job));
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  done.reset();
  try {
    return result.get();
  } catch (const std::future_error&) {
    return fail("extraction job failed: it was cancelled before it ran");
  } catch (const std::exception& e) {
    return fail(fmt::format("extraction job failed: {}", e.what()));
  } catch (...) {
    return fail("extraction job failed");
  }
}

// Extracts the archive and swaps it in as the game folder. Answers the record of the new
// installation, written as pending beside the old one right before the swap.
Result<install::InstalledState> install_archive(desktop::App& app, const RunTarget& t, const Manifest& release,
                                                const fsys::path& archive) {
  emit_update_progress(app, 0, 0, UpdatePhase::Extract);
  logger()->info("start_update: extracting archive");
  ExtractJob job{archive, t.game, [&app](std::function<void()> fn) { app.runtime().spawn_blocking(std::move(fn)); }};
  if (const auto* ops = app.try_state<SwapOps>()) job.ops = *ops;
  install::InstalledState state;
  job.before_swap = [&](const fsys::path& staged) -> Result<void, UpdateError> {
    // On Linux the files of a running game can be moved away under it; keep the outcome of a
    // system that refuses: fail before touching the installation.
    if (entry_exists(t.game)) {
      if (auto pid = install::game_process(t.branch, t.game)) {
        return fail(UpdateError::io(fmt::format("the game is running (pid {}): close it before updating", *pid)));
      }
    }
    state = record_for(release, t.installed_dir, staged);
    if (auto pending = install::write_pending_state(t.branch, state, staged); !pending) {
      return fail(UpdateError::io(pending.error().detail));
    }
    return {};
  };
  auto swapped = run_on_pool(app, job);
  if (!swapped) return fail(swapped.error());
  if (!*swapped) {
    install::drop_pending_state(t.branch);
    logger()->warn("start_update: extract failed: {}", swapped->error().text());
    return fail(swapped->error().text());
  }
  return state;
}

// Should this write fail, the pending record stays and the next read takes it up: it matches
// the folder now in place.
Result<void> record_install(Branch branch, const install::InstalledState& state) {
  if (auto written = install::write_state(branch, state); !written) return fail(written.error().text());
  install::drop_pending_state(branch);
  return {};
}

}  // namespace

Result<Json> start_update(desktop::App& app) {
  const auto target = take_target();
  if (!target) return fail(target.error());
  logger()->info("start_update: invoked (branch={})", branch_name(target->branch));
  const auto started = std::chrono::steady_clock::now();

  const auto release = fetch_release(*target);
  if (!release) return fail(release.error());
  logger()->info("start_update: targeting version={}", release->version);
  const auto lock = hold_branch(target->branch);
  if (!lock) return fail(lock.error());
  const auto archive = fetch_archive(app, target->branch, *release);
  if (!archive) return fail(archive.error());
  const auto state = install_archive(app, *target, *release, *archive);
  if (!state) return fail(state.error());
  if (auto recorded = record_install(target->branch, *state); !recorded) return fail(recorded.error());

  std::error_code ignored;
  fsys::remove(*archive, ignored);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  logger()->info("start_update: completed version={} in {}ms", release->version, ms);
  return Json(nullptr);
}

}  // namespace vl::update
