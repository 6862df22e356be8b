/*
 * Finds, downloads, verifies and installs a newer launcher, then starts it in place of the running
 * one. Both commands build an Updater through create, which rejects an unusable endpoint or key,
 * and call check to compare the manifest's version with the running one. Applying goes on to
 * download, which keeps the file in memory until its signature holds, then to the install, the
 * before-relaunch hook, the relaunch and the application's exit. The hook and the flag that admits
 * one apply at a time are held by the application, so separate Updater objects share them.
 */
#include "self_update/self_update.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "app/config.h"
#include "net/http.h"
#include "self_update/minisign.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/log_text.h"
#include "util/posix.h"
#include "util/process.h"
#include "util/semver.h"
#include "util/text.h"

namespace vl::self_update {

// ---- manifest records ----------------------------------------------------------------------

namespace manifest {

struct PlatformEntry {
  std::string url;
  std::string signature;

  static json::Record<PlatformEntry> record() {
    return json::Record<PlatformEntry>("PlatformEntry", {json::required("url", &PlatformEntry::url),
                                                         json::required("signature", &PlatformEntry::signature)});
  }
};

// The manifest's "platforms" map, of which only this platform's entry is read; other entries
// only have to be well-formed JSON.
struct Platforms {
  // Stays empty when the manifest has no entry for this platform; decoding still succeeds, and
  // Updater::check makes it an error only if the offered version is newer.
  std::optional<PlatformEntry> ours;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Platforms platforms;

  static json::Record<UpdateManifest> record() {
    return json::Record<UpdateManifest>(
        "UpdateManifest",
        {json::required("version", &UpdateManifest::version), json::field("notes", &UpdateManifest::notes),
         json::field("pub_date", &UpdateManifest::pub_date), json::required("platforms", &UpdateManifest::platforms)},
        json::ArrayForm::Refused);
  }
};

}  // namespace manifest
}  // namespace vl::self_update

namespace vl::json {
template <>
struct Codec<self_update::manifest::Platforms> {
  static bool decode(const Value& v, self_update::manifest::Platforms& out, Ctx& ctx) {
    if (v.kind != Value::Kind::Object) return ctx.error(type_mismatch(v, "a map"), v.end);
    for (const auto& m : v.members) {
      if (m.key != self_update::kSelfUpdatePlatform) continue;
      // A second entry for this platform is refused instead of letting one silently win, since
      // each could carry its own address and signature. Repeated keys of other platforms are
      // skipped by the line above.
      if (out.ours) return ctx.error("duplicate field `" + m.key + "`", m.key_end);
      self_update::manifest::PlatformEntry entry;
      if (!Codec<self_update::manifest::PlatformEntry>::decode(m.value, entry, ctx)) return false;
      out.ours = std::move(entry);
    }
    return true;
  }
  static Json encode(const self_update::manifest::Platforms& p) {
    Json o = Json::object();
    if (p.ours) o[self_update::kSelfUpdatePlatform] = Codec<self_update::manifest::PlatformEntry>::encode(*p.ours);
    return o;
  }
};
}  // namespace vl::json

namespace vl::self_update {

json::Record<LauncherUpdateInfo> LauncherUpdateInfo::record() {
  return json::Record<LauncherUpdateInfo>(
      "LauncherUpdateInfo",
      {json::field("version", &LauncherUpdateInfo::version),
       json::field("current_version", &LauncherUpdateInfo::current_version),
       json::field("notes", &LauncherUpdateInfo::notes), json::field("date", &LauncherUpdateInfo::date)});
}

json::Record<LauncherUpdateProgress> LauncherUpdateProgress::record() {
  return json::Record<LauncherUpdateProgress>(
      "LauncherUpdateProgress", {json::field("bytes_downloaded", &LauncherUpdateProgress::bytes_downloaded),
                                 json::field("total_bytes", &LauncherUpdateProgress::total_bytes)});
}

UpdaterConfig configured_updater() {
  const app::UpdaterSettings& settings = app::updater();
  UpdaterConfig config;
  // Only the first configured endpoint is used; the rest are not tried when it fails. With none
  // configured the address stays empty, and Updater::create refuses it.
  config.endpoint = settings.endpoints.empty() ? std::string() : settings.endpoints.front();
  config.pubkey = settings.pubkey;
  return config;
}

// ---- release date text ---------------------------------------------------------------------

namespace {

// Reads exactly count decimal digits and writes out only on success. It checks the range itself,
// so callers may pass a position past the end; signs and spaces are not digits and fail.
bool digits_at(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int n = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  out = n;
  return true;
}

// The month must already be in 1..12, as it indexes the table. For February, 2024 and 2000 give 29
// days, 2023 and 1900 give 28.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Checks the fixed part by position, then walks over the optional fraction and the required
// offset, and writes the parts anew without converting between time zones. The hour loses its
// leading zero: "2024-05-01T09:05:00.120Z" becomes "2024-05-01 9:05:00.12 +00:00:00".
Result<std::string> release_date_text(std::string_view s) {
  const auto bad = [&] { return fail(fmt::format("invalid release date \"{}\": expected RFC 3339 date and time", s)); };
  int year, month, day, hour, minute, second;
  // The length test must stand before the first direct index: 19 characters reach through the
  // seconds, which covers each separator position tested here.
  if (!digits_at(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2, month) || s[7] != '-' ||
      !digits_at(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits_at(s, 11, 2, hour) || s[13] != ':' ||
      !digits_at(s, 14, 2, minute) || s[16] != ':' || !digits_at(s, 17, 2, second)) {
    return bad();
  }
  // The month is tested before the day because days_in_month indexes by it. A leap second, written
  // as 60, is refused.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return bad();
  }
  std::size_t pos = 19;
  std::string fraction;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A point must be followed by at least one digit.
    if (pos == start) return bad();
    // Nanosecond precision; finer digits are dropped.
    fraction = std::string(s.substr(start, std::min<std::size_t>(pos - start, 9)));
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // No fraction and one of only zeros both end up as "0", so the output always has a digit after
  // the point.
  if (fraction.empty()) fraction = "0";

  char sign = '+';
  int off_h = 0, off_m = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    sign = s[pos];
    // Takes the form "+hh:mm", six characters with the sign. The length is tested before the colon
    // is indexed; digits_at guards the digit pairs.
    if (!digits_at(s, pos + 1, 2, off_h) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits_at(s, pos + 4, 2, off_m) || off_h > 23 || off_m > 59) {
      return bad();
    }
    pos += 6;
    // "-00:00" is written as "+00:00:00", the same text that "Z" gives.
    if (off_h == 0 && off_m == 0) sign = '+';
  } else {
    return bad();
  }
  // Whatever follows the offset makes the whole text invalid, including a trailing space.
  if (pos != s.size()) return bad();
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:00", year, month, day, hour, minute, second,
                     fraction, sign, off_h, off_m);
}

// ---- before-relaunch hook and the one-apply-at-a-time guard ----------------------------------

namespace {

// Held by the application: what runs between installing the new launcher and starting it.
struct RelaunchHook {
  std::mutex mu;
  std::function<void()> hook;
};

// Copies the hook under the lock and calls it after the lock is released. The hook may therefore
// run long or call set_before_relaunch itself without blocking on this mutex.
void run_before_relaunch(desktop::App& app) {
  std::function<void()> hook;
  {
    auto& held = app.manage<RelaunchHook>();
    std::lock_guard lk(held.mu);
    hook = held.hook;
  }
  if (hook) hook();
}

// Held by the application: one launcher update is applied at a time.
struct ApplyState {
  std::atomic<bool> applying{false};
};

// Claims the application's applying flag for one scope. exchange sets it and returns the old value
// in one step, so of two concurrent applies exactly one sees false and becomes the owner.
// applying_ must stay declared before owned_, whose initialiser uses it.
class ApplyGuard {
 public:
  explicit ApplyGuard(desktop::App& app)
      : applying_(app.manage<ApplyState>().applying), owned_(!applying_.exchange(true)) {}
  ~ApplyGuard() {
    // A guard that was turned away must leave the flag alone; clearing it would admit a third
    // apply while the owner is still at work.
    if (owned_) applying_ = false;
  }
  ApplyGuard(const ApplyGuard&) = delete;
  ApplyGuard& operator=(const ApplyGuard&) = delete;
  bool owned() const { return owned_; }

 private:
  std::atomic<bool>& applying_;
  bool owned_;
};

// https, or http where the test override allows it.
bool transport_allowed(std::string_view url, bool allow_insecure) {
  return ascii_istarts_with(url, "https://") || (allow_insecure && ascii_istarts_with(url, "http://"));
}

std::string transport_rule(bool allow_insecure) {
  return allow_insecure ? "an http or https address" : "an https address";
}

// The manifest is collected in memory, so its size is capped at 1 MiB (1,048,576 bytes); the
// launcher file has its own limit in the configuration.
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// GET with the updater's limits. The HTTP client follows redirects, each hop held to the
// transport rule: https only, or any http(s) address under the tests' override. The body goes
// to sink when one is given. Answers the final response (status 200-299) or the error.
Result<net::Response, net::Error> updater_get(const UpdaterConfig& config, const std::string& url,
                                              std::uint64_t max_bytes, const net::BodySink* sink,
                                              const net::HeadHandler* on_head) {
  net::Request req;
  req.url = url;
  req.redirect_policy =
      config.allow_insecure_transport ? net::RedirectPolicy::HttpOrHttps : net::RedirectPolicy::HttpsOnly;
  req.stall_timeout = config.stall_timeout;
  req.connect_timeout = config.connect_timeout;
  req.max_body_bytes = max_bytes;
  // The caller's handler sees only successful heads. A null pointer and an empty function both
  // count as consent.
  net::HeadHandler head = [&](const net::Response& r) {
    if (!r.success()) return false;  // refused below, without reading its body
    return on_head == nullptr || !*on_head || (*on_head)(r);
  };
  std::string body;
  // Used when no sink is given; the text gathered here is moved into the response at the end. With
  // a sink, the caller owns the bytes and response.body is not filled here.
  net::BodySink collect = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto r = net::fetch_to(req, sink != nullptr ? *sink : collect, head);
  if (!r) return fail(std::move(r.error()));
  net::Response response = std::move(*r);
  // Turns a completed exchange with a failing status into an error, so callers need only one test
  // for both a broken transfer and a refusal by the server.
  if (!response.success()) return fail(net::status_error(response));
  if (sink == nullptr) response.body = std::move(body);
  return response;
}

// A failed transfer as the updater reports it; a time-out says which limit applies, since the
// client's own wording of it varies.
std::string transfer_failure(const UpdaterConfig& config, const net::Error& e) {
  if (e.kind == net::ErrorKind::Timeout) {
    return fmt::format("no data arrived for {} s or the connection timed out: {}", config.stall_timeout.count(),
                       e.message);
  }
  return e.message;
}

// The versions a trusted comment names must be the one the manifest offers, and there must be one.
Status check_signed_version(std::string_view trusted_comment, const std::string& offered) {
  // Every version field in the comment counts, and each must equal the offered text exactly. For
  // an offer of 0.6.0, "version:0.6.0" passes, "version:v0.6.0" fails, and so does a comment
  // naming both 0.6.0 and 0.5.0.
  const auto named = minisign::trusted_comment_values(trusted_comment, "version");
  if (named.empty()) {
    return fail(fmt::format("its signature names no version (its trusted comment must hold \"version:{}\")", offered));
  }
  for (const auto& v : named) {
    if (v != offered) return fail(fmt::format("its signature was made for version {}", v));
  }
  return {};
}

}  // namespace

// Replaces an earlier hook; an empty function removes it. An apply that has already copied the old
// hook still runs that one.
void set_before_relaunch(desktop::App& app, std::function<void()> hook) {
  auto& held = app.manage<RelaunchHook>();
  std::lock_guard lk(held.mu);
  held.hook = std::move(hook);
}

// ---- updater -------------------------------------------------------------------------------

Updater::Updater(UpdaterConfig config, std::string current_version)
    : config_(std::move(config)), current_version_(std::move(current_version)) {}

// Validates the settings before any request is made. The parsed key is dropped and download parses
// the text again, so the Updater holds nothing but its configuration and version.
Result<Updater> Updater::create(UpdaterConfig config, std::string current_version) {
  if (!transport_allowed(config.endpoint, config.allow_insecure_transport)) {
    return fail(fmt::format("the updater endpoint must be {}", transport_rule(config.allow_insecure_transport)));
  }
  auto key = minisign::parse_public_key(config.pubkey);
  if (!key) return fail("the updater's public key is unusable: " + key.error());
  return Updater(std::move(config), std::move(current_version));
}

// Answers an empty optional when the launcher is current, an update when the offer is newer, and
// an error for anything it cannot read. It changes no state, so it may be repeated freely.
Result<std::optional<LauncherUpdate>> Updater::check() const {
  auto response = updater_get(config_, config_.endpoint, kMaxManifestBytes, nullptr, nullptr);
  if (!response) return fail("could not fetch the update manifest: " + transfer_failure(config_, response.error()));
  auto m = json::decode<manifest::UpdateManifest>(response->body);
  if (!m) return fail("invalid update manifest: " + m.error());
  auto offered = parse_semver(m->version);
  if (!offered) return fail("invalid update manifest: " + offered.error());
  auto running = parse_semver(current_version_);
  if (!running) return fail("the running launcher's " + running.error());
  // Equal and older offers both mean no update, so the updater never moves to a lower version.
  // This stands before the platform test: a manifest lacking this platform is no error while the
  // launcher is current.
  if (*offered <= *running) return std::optional<LauncherUpdate>{};

  if (!m->platforms.ours) {
    return fail(fmt::format("the update manifest offers version {} but has no entry for platform {}", m->version,
                            kSelfUpdatePlatform));
  }
  LauncherUpdate update;
  // The manifest's own spelling is kept rather than the parsed number, because
  // check_signed_version later compares this text with the signed comment character by character.
  update.version = m->version;
  update.current_version = current_version_;
  update.notes = m->notes.value_or("");
  // The date may be missing, but one that is present and malformed fails the whole check, even
  // though it serves only for display.
  if (m->pub_date) {
    auto date = release_date_text(*m->pub_date);
    if (!date) return fail("invalid update manifest: " + date.error());
    update.date = std::move(*date);
  }
  update.download_url = m->platforms.ours->url;
  update.signature = m->platforms.ours->signature;
  return std::optional<LauncherUpdate>(std::move(update));
}

Result<std::string> Updater::download(const LauncherUpdate& update, const ChunkCallback& on_chunk,
                                      const FinishCallback& on_finish) const {
  // Updater::create checked the endpoint, but this address comes from the manifest and has to meet
  // the same rule on its own.
  if (!transport_allowed(update.download_url, config_.allow_insecure_transport)) {
    return fail(fmt::format("refused launcher update download: the address must be {}",
                            transport_rule(config_.allow_insecure_transport)));
  }
  // Signature and key are read before the transfer, so a manifest without a usable signature
  // costs no download.
  if (update.signature.empty()) return fail("refused launcher update: the update manifest gives no signature");
  auto key = minisign::parse_public_key(config_.pubkey);
  if (!key) return fail("the updater's public key is unusable: " + key.error());
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return fail("refused launcher update: " + signature.error());
  // The trusted comment is signed with the file: the version it names binds the signature to
  // the release it is offered as, so an older signed build cannot be replayed as a newer one.
  // Its own signature is checked with the file's, after the transfer.
  if (auto refused = check_signed_version(signature->trusted_comment, update.version); !refused) {
    return fail("refused launcher update " + update.version + ": " + refused.error());
  }

  // The whole file is held here, so unverified bytes never reach the disk from this method; they
  // are returned only after verify succeeds.
  std::string bytes;
  std::optional<std::uint64_t> total;
  net::HeadHandler head = [&](const net::Response& r) {
    // Stays empty when the server states no length, and the chunk callback then gets no total. A
    // stated length serves to reserve memory and report progress, not to decide whether the file
    // is complete.
    total = r.content_length();
    if (total) bytes.reserve(static_cast<std::size_t>(*total));
    return true;
  };
  net::BodySink sink = [&](std::string_view chunk) {
    bytes.append(chunk);
    if (on_chunk) on_chunk(chunk.size(), total);
    return true;
  };
  auto response = updater_get(config_, update.download_url, config_.max_download_bytes, &sink, &head);
  if (!response) {
    const net::Error& e = response.error();
    if (e.kind == net::ErrorKind::TooLarge) {
      return fail(fmt::format("launcher update download failed: the file is larger than the limit of {} bytes",
                              config_.max_download_bytes));
    }
    return fail("launcher update download failed: " + transfer_failure(config_, e));
  }
  // Means only that the transfer has ended; the signature is still untested, so a caller may see
  // this callback and then a failure.
  if (on_finish) on_finish();

  // Covers the file and the trusted comment together. The version test made before the transfer
  // gains its force here, since until now the comment was unproven text.
  if (auto ok = minisign::verify(*key, *signature, bytes); !ok) {
    return fail("refused launcher update " + update.version + ": " + ok.error());
  }
  return bytes;
}

Status Updater::download_and_install(desktop::App& app, const LauncherUpdate& update, const InstallTarget& target,
                                     const ChunkCallback& on_chunk, const FinishCallback& on_finish) const {
  // Held until this method returns, through download, install and relaunch, so a second apply
  // fails at once instead of waiting or writing over the same executable.
  ApplyGuard guard(app);
  if (!guard.owned()) return fail("a launcher update is already being applied");
  auto bytes = download(update, on_chunk, on_finish);
  if (!bytes) return fail(bytes.error());
  // A signature can be valid for zero bytes, so this needs a test of its own; installing such a
  // file would leave nothing to start.
  if (bytes->empty()) return fail("refused launcher update " + update.version + ": the file is empty");
  if (auto ok = install_executable(target.executable, *bytes); !ok) return ok;
  log::get(log::kUpdate)->info("self_update: launcher {} installed, starting it", update.version);
  // Runs only once the new file is in place and before the new process exists, so a failed
  // download or install never triggers the hook.
  run_before_relaunch(app);
  auto pid = relaunch(target);
  // At this point the new launcher is already on disk and the hook has run. Nothing is rolled
  // back: this process keeps running, and the next start from that path uses the new file.
  if (!pid) return fail(pid.error());
  // Asked for only after the new process has a pid, so a failed start does not leave the user
  // without a launcher.
  app.exit(0);
  return {};
}

// ---- install and relaunch ------------------------------------------------------------------

Status install_executable(const std::filesystem::path& executable, std::string_view bytes) {
  // Mode 0755 makes the new file executable for everyone and writable by its owner; without the
  // execute bits the relaunch would fail.
  auto written = fs::write_file_atomic(executable, bytes, 0755);
  if (written) return {};
  const fs::WriteError& e = written.error();
  // A failure at this step is reported with the directory, where the new file could not be made. A
  // bare file name has an empty parent path, shown as ".".
  if (e.step == "create") {
    const std::filesystem::path dir = executable.parent_path().empty() ? "." : executable.parent_path();
    return fail(fmt::format("could not install the launcher update in {}: {}", dir.string(), e.os_error));
  }
  return fail(
      fmt::format("could not install the launcher update at {}: {}: {}", executable.string(), e.step, e.os_error));
}

std::filesystem::path without_deleted_mark(const std::filesystem::path& exe) {
  // The kernel marks an executable replaced or removed since it started with " (deleted)";
  // the update goes to the path it was started from. A file that really has that name stays.
  constexpr std::string_view kMark = " (deleted)";
  const std::string text = exe.string();
  // A path made of nothing but the mark is returned as it is, because cutting it would leave an
  // empty path.
  if (text.size() <= kMark.size() || text.compare(text.size() - kMark.size(), kMark.size(), kMark) != 0) return exe;
  struct stat st {};
  // lstat looks at the name itself without following a link, so even a dangling link with this
  // name counts as existing and is kept.
  if (::lstat(exe.c_str(), &st) == 0) return exe;
  // For example, "/opt/app/launcher (deleted)" becomes "/opt/app/launcher".
  return text.substr(0, text.size() - kMark.size());
}

// Collects what the relaunch needs: the path to replace and the arguments this process was started
// with, so the new launcher starts with the same ones.
Result<InstallTarget> running_launcher() {
  InstallTarget target;
  std::error_code ec;
  target.executable = posix::self_executable(ec);
  if (ec) return fail("could not find the running launcher: " + ec.message());
  target.executable = without_deleted_mark(target.executable);
  auto arguments = posix::self_arguments();
  if (!arguments) return fail("could not read the launcher's arguments: " + arguments.error());
  target.argv = std::move(arguments).value();
  // Programs expect their own name as the first argument, so an empty list receives the
  // executable's path.
  if (target.argv.empty()) target.argv.push_back(target.executable.string());
  return target;
}

// Answers the new process's pid. Its error text states that the install succeeded, so this must be
// called only after install_executable has.
Result<pid_t> relaunch(const InstallTarget& target) {
  // The new launcher must not keep this one's single-instance socket or log file, nor share
  // its terminal group or event-loop signal set-up.
  auto pid = spawn_detached(SpawnRequest{target.executable, target.argv, std::nullopt, {}});
  if (!pid) {
    return fail(
        fmt::format("the launcher update was installed but the new launcher could not be started: {}", pid.error()));
  }
  return *pid;
}

// ---- commands ------------------------------------------------------------------------------

Result<Json> check_launcher_update(desktop::App& app, const UpdaterConfig& config) {
  // The page gets null when the launcher is current, an object when an update exists, and an error
  // otherwise. A failed check is also logged as a warning, while a failure in create is only
  // returned.
  auto logger = log::get(log::kCore);
  logger->info("check_launcher_update: invoked");
  auto updater = Updater::create(config, app.version());
  if (!updater) return fail(updater.error());
  auto checked = updater->check();
  if (!checked) {
    logger->warn("check_launcher_update: {}", checked.error());
    return fail(checked.error());
  }
  if (!*checked) {
    logger->info("check_launcher_update: launcher is current");
    return Json(nullptr);
  }
  const LauncherUpdate& u = **checked;
  logger->info("check_launcher_update: new launcher available current={} next={}", u.current_version,
               log_cut(u.version));
  return json::encode(LauncherUpdateInfo{u.version, u.current_version, u.notes, u.date});
}

// Checks again instead of taking a version from the page, so what gets installed is what the
// manifest offers now. If an update shown earlier has been withdrawn, the call fails with "no
// update available".
Result<Json> apply_launcher_update(desktop::App& app, const UpdaterConfig& config, const InstallTarget& target) {
  auto logger = log::get(log::kCore);
  logger->info("apply_launcher_update: invoked");
  auto updater = Updater::create(config, app.version());
  if (!updater) return fail(updater.error());
  auto checked = updater->check();
  if (!checked) return fail(checked.error());
  if (!*checked) return fail("no update available");
  const LauncherUpdate& u = **checked;
  logger->info("apply_launcher_update: downloading current={} next={}", u.current_version, log_cut(u.version));

  // Lives on this stack frame and is captured by reference, so the callbacks must not outlive the
  // download_and_install call below.
  LauncherUpdateProgress progress;
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    // Chunk lengths are summed, so the page receives running totals: chunks of 1000 and 500 bytes
    // are reported as 1000, then 1500. A total of 0 tells it that the size is unknown.
    progress.bytes_downloaded += length;
    progress.total_bytes = total.value_or(0);
    app.emit(kLauncherUpdateProgressEvent, json::encode(progress));
  };
  auto on_finish = [&] { logger->info("apply_launcher_update: download finished, installing"); };
  auto installed = updater->download_and_install(app, u, target, on_chunk, on_finish);
  if (!installed) {
    logger->warn("apply_launcher_update: install failed: {}", installed.error());
    return fail(installed.error());
  }
  // The new launcher runs and this process is on its way out; the page gets no further say.
  return Json(nullptr);
}

}  // namespace vl::self_update
