#include "self_update/self_update.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/config.h"
#include "commands/table.h"
#include "net/http.h"
#include "self_update/minisign.h"
#include "self_update/semver.h"
#include "util/fs.h"
#include "util/log.h"

extern char** environ;

namespace vl::update {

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
}  // namespace vl::update

namespace vl::json {
template <>
struct Codec<update::manifest::Platforms> {
  static bool decode(const Value& v, update::manifest::Platforms& out, Ctx& ctx) {
    if (v.kind != Value::Kind::Object) return ctx.error(type_mismatch(v, "a map"), v.end);
    for (const auto& m : v.members) {
      if (m.key != update::kSelfUpdatePlatform) continue;
      if (out.ours) return ctx.error("duplicate field `" + m.key + "`", m.key_end);
      update::manifest::PlatformEntry entry;
      if (!Codec<update::manifest::PlatformEntry>::decode(m.value, entry, ctx)) return false;
      out.ours = std::move(entry);
    }
    return true;
  }
  static Json encode(const update::manifest::Platforms& p) {
    Json o = Json::object();
    if (p.ours) o[update::kSelfUpdatePlatform] = Codec<update::manifest::PlatformEntry>::encode(*p.ours);
    return o;
  }
};
}  // namespace vl::json

namespace vl::update {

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
  config.endpoint = settings.endpoints.empty() ? std::string() : settings.endpoints.front();
  config.pubkey = settings.pubkey;
  return config;
}

// ---- release date text ---------------------------------------------------------------------

namespace {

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

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<std::string> release_date_text(std::string_view s) {
  const auto bad = [&] { return fail(fmt::format("invalid release date \"{}\": expected RFC 3339 date and time", s)); };
  int year, month, day, hour, minute, second;
  if (!digits_at(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2, month) || s[7] != '-' ||
      !digits_at(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits_at(s, 11, 2, hour) || s[13] != ':' ||
      !digits_at(s, 14, 2, minute) || s[16] != ':' || !digits_at(s, 17, 2, second)) {
    return bad();
  }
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
    if (pos == start) return bad();
    // Nanosecond precision; finer digits are dropped.
    fraction = std::string(s.substr(start, std::min<std::size_t>(pos - start, 9)));
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction = "0";

  char sign = '+';
  int off_h = 0, off_m = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    sign = s[pos];
    if (!digits_at(s, pos + 1, 2, off_h) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits_at(s, pos + 4, 2, off_m) || off_h > 23 || off_m > 59) {
      return bad();
    }
    pos += 6;
    if (off_h == 0 && off_m == 0) sign = '+';
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:00", year, month, day, hour, minute, second,
                     fraction, sign, off_h, off_m);
}

// ---- before-relaunch hook and the one-apply-at-a-time guard ----------------------------------

namespace {

std::mutex g_hook_mu;
std::function<void()> g_before_relaunch;

std::atomic<bool> g_applying{false};

class ApplyGuard {
 public:
  ApplyGuard() : owned_(!g_applying.exchange(true)) {}
  ~ApplyGuard() {
    if (owned_) g_applying = false;
  }
  ApplyGuard(const ApplyGuard&) = delete;
  ApplyGuard& operator=(const ApplyGuard&) = delete;
  bool owned() const { return owned_; }

 private:
  bool owned_;
};

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// https, or http where the test override allows it.
bool transport_allowed(std::string_view url, bool allow_insecure) {
  return starts_with_ci(url, "https://") || (allow_insecure && starts_with_ci(url, "http://"));
}

std::string transport_rule(bool allow_insecure) {
  return allow_insecure ? "an http or https address" : "an https address";
}

constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// GET with the updater's limits, following redirects here so that every hop must keep to the
// transport rule (the HTTP client itself would follow one to plain http). The body goes to
// sink when one is given. Answers the final response (status 200-299) or the error.
Result<net::Response, net::Error> updater_get(const UpdaterConfig& config, const std::string& url,
                                              std::uint64_t max_bytes, const net::BodySink* sink,
                                              const net::HeadHandler* on_head) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    net::Request req;
    req.url = current;
    req.follow_redirects = false;
    req.stall_timeout = config.stall_timeout;
    req.connect_timeout = config.connect_timeout;
    req.max_body_bytes = max_bytes;
    bool redirected = false;
    net::HeadHandler head = [&](const net::Response& r) {
      if (r.status >= 300 && r.status <= 399 && r.header("location")) {
        redirected = true;
        return false;
      }
      if (!r.success()) return false;  // refused below, without reading its body
      return on_head == nullptr || !*on_head || (*on_head)(r);
    };
    std::string body;
    net::BodySink collect = [&](std::string_view chunk) {
      body.append(chunk);
      return true;
    };
    auto r = net::fetch_to(req, sink != nullptr ? *sink : collect, head);
    if (!r) return fail(std::move(r.error()));
    net::Response response = std::move(*r);
    if (redirected) {
      auto next = net::resolve_url(current, *response.header("location"));
      if (hop >= kMaxRedirects) {
        return fail(net::Error{net::ErrorKind::Redirect,
                               fmt::format("too many redirects for url ({})", net::url_without_query(url)), 0});
      }
      if (!next || !transport_allowed(*next, config.allow_insecure_transport)) {
        return fail(
            net::Error{net::ErrorKind::Redirect,
                       fmt::format("refused redirect for url ({}): the updater only follows {}",
                                   net::url_without_query(current), transport_rule(config.allow_insecure_transport)),
                       0});
      }
      current = std::move(*next);
      continue;
    }
    if (!response.success()) return fail(net::status_error(response));
    if (sink == nullptr) response.body = std::move(body);
    return response;
  }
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

}  // namespace

void set_before_relaunch(std::function<void()> hook) {
  std::lock_guard lk(g_hook_mu);
  g_before_relaunch = std::move(hook);
}

// ---- updater -------------------------------------------------------------------------------

Updater::Updater(UpdaterConfig config, std::string current_version)
    : config_(std::move(config)), current_version_(std::move(current_version)) {}

Result<Updater> Updater::create(UpdaterConfig config, std::string current_version) {
  if (!transport_allowed(config.endpoint, config.allow_insecure_transport)) {
    return fail(fmt::format("the updater endpoint must be {}", transport_rule(config.allow_insecure_transport)));
  }
  auto key = minisign::parse_public_key(config.pubkey);
  if (!key) return fail("the updater's public key is unusable: " + key.error());
  return Updater(std::move(config), std::move(current_version));
}

Result<std::optional<LauncherUpdate>> Updater::check() const {
  auto response = updater_get(config_, config_.endpoint, kMaxManifestBytes, nullptr, nullptr);
  if (!response) return fail("could not fetch the update manifest: " + transfer_failure(config_, response.error()));
  auto m = json::decode<manifest::UpdateManifest>(response->body);
  if (!m) return fail("invalid update manifest: " + m.error());
  auto offered = parse_semver(m->version);
  if (!offered) return fail("invalid update manifest: " + offered.error());
  auto running = parse_semver(current_version_);
  if (!running) return fail("the running launcher's " + running.error());
  if (*offered <= *running) return std::optional<LauncherUpdate>{};

  if (!m->platforms.ours) {
    return fail(fmt::format("the update manifest offers version {} but has no entry for platform {}", m->version,
                            kSelfUpdatePlatform));
  }
  LauncherUpdate update;
  update.version = m->version;
  update.current_version = current_version_;
  update.notes = m->notes.value_or("");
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

  std::string bytes;
  std::optional<std::uint64_t> total;
  net::HeadHandler head = [&](const net::Response& r) {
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
  if (on_finish) on_finish();

  if (auto ok = minisign::verify(*key, *signature, bytes); !ok) {
    return fail("refused launcher update " + update.version + ": " + ok.error());
  }
  return bytes;
}

Status Updater::download_and_install(desktop::App& app, const LauncherUpdate& update, const InstallTarget& target,
                                     const ChunkCallback& on_chunk, const FinishCallback& on_finish) const {
  ApplyGuard guard;
  if (!guard.owned()) return fail("a launcher update is already being applied");
  auto bytes = download(update, on_chunk, on_finish);
  if (!bytes) return fail(bytes.error());
  if (bytes->empty()) return fail("refused launcher update " + update.version + ": the file is empty");
  if (auto ok = install_executable(target.executable, *bytes); !ok) return ok;
  log::get(log::kUpdate)->info("self_update: launcher {} installed, starting it", update.version);
  auto pid = relaunch(target);
  if (!pid) return fail(pid.error());
  app.exit(0);
  return {};
}

// ---- install and relaunch ------------------------------------------------------------------

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fs::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status install_executable(const std::filesystem::path& executable, std::string_view bytes) {
  const std::filesystem::path dir = executable.parent_path().empty() ? "." : executable.parent_path();
  std::string temp = (dir / ("." + executable.filename().string() + ".XXXXXX.tmp")).string();
  const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    return fail(fmt::format("could not install the launcher update in {}: {}", dir.string(), fs::os_error_text(errno)));
  }
  const auto give_up = [&](std::string_view step, int err) -> Status {
    ::unlink(temp.c_str());
    return fail(fmt::format("could not install the launcher update at {}: {}: {}", executable.string(), step,
                            fs::os_error_text(err)));
  };
  if (auto w = write_all(fd, bytes); !w) {
    const int err = errno;
    ::close(fd);
    return give_up("write", err);
  }
  if (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) {
    const int err = errno;
    ::close(fd);
    return give_up("flush", err);
  }
  if (::close(fd) != 0) return give_up("close", errno);
  if (::rename(temp.c_str(), executable.c_str()) != 0) return give_up("rename", errno);
  // The rename is durable once the folder is flushed; a failure here changes nothing that a
  // restart would see, so it is not an error.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<InstallTarget> running_launcher() {
  InstallTarget target;
  std::error_code ec;
  target.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("could not find the running launcher: " + ec.message());
  auto cmdline = fs::read_file("/proc/self/cmdline");
  if (cmdline.outcome != fs::ReadOutcome::Ok) return fail("could not read the launcher's arguments: " + cmdline.error);
  std::string_view rest = cmdline.bytes;
  while (!rest.empty()) {
    const std::size_t nul = rest.find('\0');
    target.argv.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  if (target.argv.empty()) target.argv.push_back(target.executable.string());
  return target;
}

Result<pid_t> relaunch(const InstallTarget& target) {
  {
    std::function<void()> hook;
    {
      std::lock_guard lk(g_hook_mu);
      hook = g_before_relaunch;
    }
    if (hook) hook();
  }
  std::vector<std::string> args = target.argv;
  if (args.empty()) args.push_back(target.executable.string());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  // Its own session, default signal dispositions and an empty mask: the new launcher must not
  // inherit this process's terminal group or the signal set-up of the event loop; and none of
  // this process's descriptors past the standard three (the single-instance socket, log file).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, target.executable.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return fail(fmt::format("the launcher update was installed but the new launcher could not be started: {}",
                            fs::os_error_text(rc)));
  }
  return pid;
}

// ---- commands ------------------------------------------------------------------------------

Result<desktop::Json> check_launcher_update(desktop::App& app, const UpdaterConfig& config) {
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
    return desktop::Json(nullptr);
  }
  const LauncherUpdate& u = **checked;
  logger->info("check_launcher_update: new launcher available current={} next={}", u.current_version, u.version);
  return json::encode(LauncherUpdateInfo{u.version, u.current_version, u.notes, u.date});
}

Result<desktop::Json> apply_launcher_update(desktop::App& app, const UpdaterConfig& config,
                                            const InstallTarget& target) {
  auto logger = log::get(log::kCore);
  logger->info("apply_launcher_update: invoked");
  auto updater = Updater::create(config, app.version());
  if (!updater) return fail(updater.error());
  auto checked = updater->check();
  if (!checked) return fail(checked.error());
  if (!*checked) return fail("no update available");
  const LauncherUpdate& u = **checked;
  logger->info("apply_launcher_update: downloading current={} next={}", u.current_version, u.version);

  LauncherUpdateProgress progress;
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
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
  return desktop::Json(nullptr);
}

void register_self_update_commands(CommandTable& table) {
  // Neither command takes arguments, so the bodies are plain CommandBody functions.
  table.add(Command{"check_launcher_update", Runs::Task, [](desktop::App& app, const Args&) -> Result<Json> {
                      return check_launcher_update(app, configured_updater());
                    }});
  table.add(Command{"apply_launcher_update", Runs::Task, [](desktop::App& app, const Args&) -> Result<Json> {
                      auto target = running_launcher();
                      if (!target) return fail(target.error());
                      return apply_launcher_update(app, configured_updater(), *target);
                    }});
}

}  // namespace vl::update
