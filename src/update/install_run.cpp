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

Result<void, UpdateError> extract_and_swap(const ExtractJob& job) {
  const fsys::path& target = job.target;
  auto staged = sibling_path(target, "new");
  auto old = sibling_path(target, "old");
  if (!staged || !old) return fail(UpdateError::bad_destination(install::path_text(target)));

  // A run killed between its two renames leaves the old version only in G.old: put it back
  // before anything is removed, so the player never loses the installation that still works.
  if (!entry_exists(target) && entry_exists(*old)) {
    if (int err = job.ops.rename(*old, target); err != 0) return fail(UpdateError::io(fs::os_error_text(err)));
  }
  for (const auto& leftover : {*staged, *old}) {
    if (auto r = remove_entry(leftover); !r) return fail(UpdateError::io(r.error()));
  }
  if (auto made = fs::create_dirs(*staged); !made) return fail(UpdateError::io(made.error()));

  {
    auto archive = ZipArchive::open(job.archive);
    if (!archive) {
      if (archive.error().kind == ZipError::Kind::Open) {
        return fail(UpdateError::io(fs::os_error_text(archive.error().os_error)));
      }
      remove_quietly(*staged);
      return fail(UpdateError::zip(archive.error().detail));
    }
    // A full disk is found now, not after the staging folder has taken the last free byte.
    if (auto room = check_disk_space(*archive, *staged); !room) {
      remove_quietly(*staged);
      return fail(room.error());
    }
    ExtractOptions options;
    options.executable_name = build::kGameExe;
    options.spawn = job.spawn;
    if (auto done = extract_all(*archive, *staged, options); !done) {
      remove_quietly(*staged);
      return fail(UpdateError::zip(done.error().detail));
    }
  }

  if (job.before_swap) {
    if (auto ready = job.before_swap(*staged); !ready) {
      remove_quietly(*staged);
      return ready;
    }
  }
  const bool had_target = entry_exists(target);
  if (had_target) {
    // Preferred: one atomic exchange, so a crash at any moment leaves the old or the new version.
    int err = job.ops.exchange(*staged, target);
    if (err == 0) {
      remove_quietly(*staged);  // now holds the old version
      return {};
    }
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
      remove_quietly(*staged);
      return fail(UpdateError::io(fs::os_error_text(err)));
    }
    if (int moved = job.ops.rename(target, *old); moved != 0) {
      remove_quietly(*staged);
      return fail(UpdateError::io(fs::os_error_text(moved)));
    }
  }
  if (int err = job.ops.rename(*staged, target); err != 0) {
    std::string primary = fs::os_error_text(err);
    if (!had_target) {
      remove_quietly(*staged);
      return fail(UpdateError::io(primary));
    }
    if (int restore = job.ops.rename(*old, target); restore != 0) {
      return fail(UpdateError::rollback_failed(primary, fs::os_error_text(restore)));
    }
    remove_quietly(*staged);
    return fail(UpdateError::io(primary));
  }
  if (had_target) remove_quietly(*old);
  return {};
}

Result<Json> start_update(desktop::App& app) {
  const Branch branch = effective_branch(settings::load_settings());
  const auto token = branch_access_token(branch);
  // The record names the branch's game folder; a link there is installed into where it points.
  const auto installed_dir = install::game_dir(branch);
  const auto game = install::resolve_game_folder(installed_dir);
  if (!game) return fail(game.error());

  logger()->info("start_update: invoked (branch={})", branch_name(branch));
  const auto started = std::chrono::steady_clock::now();

  auto manifest = check_manifest(token, platform_id(), branch);
  if (!manifest) return fail(manifest.error().text());
  if (!manifest->has_value()) return fail("No release available");
  const Manifest& release = **manifest;
  logger()->info("start_update: targeting version={}", release.version);
  // Held to the end of the run: a second run of the branch, in this process or another, would
  // share the partial file, the staging folder and the backup. It lies in the download folder,
  // which the run makes here; a run without a release has written nothing.
  auto lock = install::InstallLock::try_acquire(branch);
  if (!lock) return fail(lock.error());
  if (!lock->has_value())
    return fail(fmt::format("an update of the {} branch is already running", branch_name(branch)));

  auto archive = download_archive(app, branch, release);
  if (!archive) {
    if (archive.error().step == DownloadFailure::Step::Transfer) {
      logger()->warn("start_update: download failed: {}", archive.error().text());
    }
    return fail(archive.error().text());
  }

  emit_update_progress(app, 0, 0, UpdatePhase::Extract);
  logger()->info("start_update: extracting archive");
  ExtractJob job{*archive, *game, [&app](std::function<void()> fn) { app.runtime().spawn_blocking(std::move(fn)); }};
  if (const auto* ops = app.try_state<SwapOps>()) job.ops = *ops;
  install::InstalledState state;
  job.before_swap = [&](const fsys::path& staged) -> Result<void, UpdateError> {
    // On Linux the files of a running game can be moved away under it; keep the outcome of a
    // system that refuses: fail before touching the installation.
    if (entry_exists(*game)) {
      if (auto pid = install::game_process(branch, *game)) {
        return fail(UpdateError::io(fmt::format("the game is running (pid {}): close it before updating", *pid)));
      }
    }
    state = record_for(release, installed_dir, staged);
    if (auto pending = install::write_pending_state(branch, state, staged); !pending) {
      return fail(UpdateError::io(pending.error().detail));
    }
    return {};
  };
  // The job owns the promise: a job the runtime drops unrun (it is shutting down) breaks it, so
  // this task answers instead of waiting for ever and holding up the shutdown.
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
  Result<void, UpdateError> swapped = fail(UpdateError::io("extraction did not run"));
  try {
    swapped = result.get();
  } catch (const std::future_error&) {
    return fail("extraction job failed: it was cancelled before it ran");
  } catch (const std::exception& e) {
    return fail(fmt::format("extraction job failed: {}", e.what()));
  } catch (...) {
    return fail("extraction job failed");
  }
  if (!swapped) {
    install::drop_pending_state(branch);
    logger()->warn("start_update: extract failed: {}", swapped.error().text());
    return fail(swapped.error().text());
  }
  // Should this write fail, the pending record stays and the next read takes it up: it
  // matches the folder now in place.
  if (auto written = install::write_state(branch, state); !written) return fail(written.error().text());
  install::drop_pending_state(branch);

  std::error_code ec;
  fsys::remove(*archive, ec);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  logger()->info("start_update: completed version={} in {}ms", release.version, ms);
  return Json(nullptr);
}

}  // namespace vl::update
