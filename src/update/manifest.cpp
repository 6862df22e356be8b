/*
 * Asks the backend which release a branch has for a platform and turns the HTTP answer into a
 * manifest, an empty result or a typed error. check_manifest builds the URL, decides whether the
 * token goes out, and runs check_manifest_once at most twice. Each attempt judges the status
 * first, then decodes the body, then compares platform and branch with the request, so a manifest
 * that reaches the caller answers the question that was asked. The attempts share no state but the
 * URL and the token.
 */
#include "update/manifest.h"

#include <fmt/format.h>

#include <cctype>
#include <memory>
#include <thread>

#include "build_config.h"
#include "net/api_bases.h"
#include "net/url.h"
#include "util/log.h"
#include "util/log_text.h"

namespace vl::update {

namespace {
// Applies to each attempt by itself: two attempts that both time out, with the pause between them,
// block the caller for about 15 + 0.8 + 15 = 30.8 s.
constexpr std::chrono::milliseconds kManifestTimeout{15000};
constexpr std::chrono::milliseconds kRetryPause{800};

using Clock = std::chrono::steady_clock;

// The steady clock keeps the figure right when the system time is changed during a request. The
// cast drops fractions, so 1.9 ms is logged as 1.
long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
}  // namespace

// Built on the first call and shared from then on; the language makes that initialization safe
// across threads. The two members entered with field() are the optional ones, and
// check_manifest_once gives a missing branch a meaning of its own.
const json::Record<Manifest>& Manifest::record() {
  static const json::Record<Manifest> r("Manifest", {
                                                        json::required("version", &Manifest::version),
                                                        json::required("platform", &Manifest::platform),
                                                        json::required("url", &Manifest::url),
                                                        json::required("size_bytes", &Manifest::size_bytes),
                                                        json::required("sha256", &Manifest::sha256),
                                                        json::required("changelog_html", &Manifest::changelog_html),
                                                        json::required("published_at", &Manifest::published_at),
                                                        json::field("filename", &Manifest::filename),
                                                        json::field("branch", &Manifest::branch),
                                                    });
  return r;
}

std::string platform_id() { return build::kPlatformId; }

UpdateResult<std::string> manifest_url(std::string_view platform, Branch branch) {
  const std::string text = fmt::format("{}/api/launcher/manifest", net::launcher_api_base());
  // Parsed only to reject a malformed base before a request is made; the parsed form is dropped
  // and the query goes onto the original text.
  if (auto parsed = net::parse_url(text); !parsed) return fail(UpdateError::url_build(parsed.error()));
  return net::append_query(text, {{"platform", std::string(platform)}, {"branch", std::string(branch_name(branch))}});
}

UpdateResult<std::optional<Manifest>> check_manifest_once(const std::string& url, std::string_view platform,
                                                          std::string_view branch_name,
                                                          const std::optional<std::string>& token) {
  auto log = log::get(log::kUpdate);
  net::Request req;
  req.url = url;
  req.total_timeout = kManifestTimeout;
  if (token) req.headers.emplace_back("Authorization", fmt::format("Bearer {}", *token));

  const auto start = Clock::now();
  auto got = net::fetch(req);
  if (!got) return fail(UpdateError::http(got.error()));
  const net::Response& res = *got;
  const long status = res.status;

  // No release is a successful, empty result and not an error, so check_manifest returns it at
  // once without a retry.
  if (status == 404) {
    log->info("check_manifest: server has no release for platform={} ({}ms)", platform, ms_since(start));
    return std::optional<Manifest>{};
  }
  // Without a token, a 401 or 503 says nothing about branch access and falls through to the
  // general status error below.
  if (status == 401 && token) {
    log->warn("check_manifest: 401 on test branch — token rejected by server");
    return fail(UpdateError::branch_token_rejected(401));
  }
  if (status == 503 && token) {
    log->warn("check_manifest: 503 on test branch — server has no token configured");
    return fail(UpdateError::branch_not_configured());
  }
  if (!res.success()) {
    // The standard phrase, not the one the server chose to send.
    const std::string_view phrase = net::standard_reason(status);
    if (phrase.empty()) {
      log->warn("check_manifest: unexpected status {}", status);
    } else {
      log->warn("check_manifest: unexpected status {} {}", status, phrase);
    }
    return fail(UpdateError::unexpected_status(static_cast<std::uint16_t>(status)));
  }

  auto manifest = json::decode<Manifest>(res.body);
  if (!manifest) return fail(UpdateError::http_text(fmt::format("error decoding response body: {}", manifest.error())));
  // The manifest must name the platform that was asked for, or a build for another system could be
  // offered. The error carries the received text as it came; only the log line passes it through
  // log_cut.
  if (manifest->platform != platform) {
    log->warn("check_manifest: platform mismatch requested={} received={}", platform, log_cut(manifest->platform));
    return fail(UpdateError::platform_mismatch(std::string(platform), manifest->platform));
  }
  // A manifest without a branch counts as prod. Asked for "prod", a missing branch passes; asked
  // for "test", it is refused and reported as "<missing>".
  const bool branch_ok = manifest->branch ? *manifest->branch == branch_name : branch_name == "prod";
  if (!branch_ok) {
    const std::string received = manifest->branch.value_or("<missing>");
    log->warn("check_manifest: branch mismatch requested={} received={}", branch_name, log_cut(received));
    return fail(UpdateError::branch_mismatch(std::string(branch_name), received));
  }
  log->info("check_manifest: got version={} size={} bytes ({}ms)", log_cut(manifest->version), manifest->size_bytes,
            ms_since(start));
  return std::optional<Manifest>(std::move(manifest).value());
}

UpdateResult<std::optional<Manifest>> check_manifest(const std::optional<std::string>& token, std::string_view platform,
                                                     Branch branch) {
  auto log = log::get(log::kUpdate);
  auto url = manifest_url(platform, branch);
  if (!url) return fail(url.error());
  // A token passed in for any other branch is dropped here, so the token-specific errors of an
  // attempt can arise only for these two.
  const bool token_branch = branch == Branch::Test || branch == Branch::Dev;
  const std::optional<std::string> sent = token_branch ? token : std::nullopt;
  const std::string_view name = branch_name(branch);
  log->info("check_manifest: GET {} for platform={} launcher_branch={} manifest_branch={} (token={})", *url, platform,
            name, name, sent ? "yes" : "no");

  auto first = check_manifest_once(*url, platform, name, sent);
  // Returns on success, including the empty "no release" result, and on errors that a second try
  // would not change.
  if (first || !first.error().transient()) return first;

  log->warn("check_manifest: transient error ({}), retrying once in {}ms", first.error().text(), kRetryPause.count());
  // Commands run as blocking tasks on the worker pool, so the pause holds one worker.
  std::this_thread::sleep_for(kRetryPause);
  // The second outcome is final, whatever it is; the first error survives only in the log.
  auto second = check_manifest_once(*url, platform, name, sent);
  if (!second) {
    log->warn("check_manifest: retry also failed: {}", second.error().text());
  } else {
    log->info("check_manifest: retry succeeded");
  }
  return second;
}

}  // namespace vl::update
