#include "app/config.h"

#include <fmt/format.h>

#include "build_config.h"
#include "desktop/product.h"
#include "util/semver.h"

namespace vl::app {

namespace {

// ---- build-time validation ----------------------------------------------------------------
// The version and the development address are constants of the build: a malformed one must
// stop the build, not surface in the self-updater's comparison at run time.

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr int to_int(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// An absolute http(s) address with a host: what a development server address must be.
constexpr bool is_http_url(std::string_view u) {
  std::string_view rest;
  if (u.starts_with("http://")) {
    rest = u.substr(7);
  } else if (u.starts_with("https://")) {
    rest = u.substr(8);
  } else {
    return false;
  }
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty()) return false;
  std::string_view host = authority;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (!is_digit(c)) return false;
    }
    if (to_int(port) > 65535) return false;
    host = authority.substr(0, colon);
  }
  if (host.empty()) return false;
  for (char c : host) {
    if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '-') return false;
  }
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

constexpr std::string_view kDevUrl = "http://localhost:5173";

static_assert(is_semver(vl::build::kVersion), "the launcher version must be a semantic version");
static_assert(is_http_url(kDevUrl), "the development server address must be a valid http(s) URL");

constexpr std::string_view kBundleIcons[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"};
constexpr int kIcoSizes[] = {32, 16, 24, 48, 64, 256};

}  // namespace

std::optional<SemanticVersion> parse_semver(std::string_view text) {
  const SemVerParts p = split_semver(text);
  if (!p.fault.empty()) return std::nullopt;
  // Fields beyond int range are refused rather than wrapped.
  for (auto f : {p.major, p.minor, p.patch}) {
    if (f.size() > 9) return std::nullopt;
  }
  return SemanticVersion{to_int(p.major), to_int(p.minor), to_int(p.patch), p.pre_release, p.build};
}

const ProductSettings& product() {
  static const ProductSettings p{desktop::kProductName, vl::build::kVersion, desktop::kAppIdentifier};
  return p;
}

const PackageInfo& package_info() {
  static const PackageInfo p{desktop::kProductName, *parse_semver(vl::build::kVersion), "The Vantorel team",
                             "Vantorel desktop launcher", "vantorel-launcher"};
  return p;
}

const SecuritySettings& security() {
  static const SecuritySettings s{};
  return s;
}

const BuildSettings& build_settings() {
  static const BuildSettings b{"../dist", kDevUrl};
  return b;
}

const std::vector<desktop::WindowOptions>& configured_windows() {
  static const std::vector<desktop::WindowOptions> windows = [] {
    desktop::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = desktop::kProductName;
    main.width = 1120;
    main.height = 900;
    main.min_width = 960;
    main.min_height = 600;
    main.center = true;
    main.focus = false;
    main.visible = false;
    main.create = true;
    main.background_rgb = 0x231e41;  // the page's dark background (web/src/index.css)
    return std::vector<desktop::WindowOptions>{main};
  }();
  return windows;
}

std::optional<desktop::WindowOptions> configured_window(std::string_view label) {
  for (const auto& w : configured_windows()) {
    if (w.label == label) return w;
  }
  return std::nullopt;
}

std::string updater_endpoint() {
  std::string_view configured = vl::build::kUpdaterEndpoint;
  if (!configured.empty()) return std::string(configured);
  return fmt::format("https://{}/launcher-releases/latest.json", vl::build::kDownloadHost);
}

const UpdaterSettings& updater() {
  static const UpdaterSettings u{{updater_endpoint()}, vl::build::kUpdaterPubkey, "passive"};
  return u;
}

std::span<const std::string_view> bundle_icons() { return kBundleIcons; }
std::span<const int> ico_sizes() { return kIcoSizes; }

namespace {
// One code point of \w: ASCII letters, digits and "_", and (as the rule's engine treats them)
// every non-ASCII letter; a non-ASCII code point counts as a word character here.
std::size_t word_char_length(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '_') ? 1 : 0;
  std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || at + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 0;
  }
  return len;
}
}  // namespace

bool shell_open_allowed(std::string_view address) {
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ : a scheme prefix, at least one word character,
  // then at least one more character that is not a line feed. A longer run of word characters
  // only moves where ".+" starts, so the first word character and the one after it decide.
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!address.starts_with(prefix)) continue;
    std::size_t w = word_char_length(address, prefix.size());
    if (w == 0) continue;
    std::size_t next = prefix.size() + w;
    if (next < address.size() && address[next] != '\n') return true;
  }
  return false;
}

}  // namespace vl::app
