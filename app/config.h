// The application configuration built into the launcher: product settings, the one configured
// window, security, build and bundle settings, the self-updater's settings, the package
// information and the default window icon. It is fixed at build time and nothing changes it
// while the launcher runs.
//
// Thread safety: everything here is constant data or a pure function; any thread may use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_options.h"

namespace vl::app {

struct ProductSettings {
  std::string_view name;
  std::string_view version;
  std::string_view identifier;
};

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
  std::string_view pre_release;  // empty: none
  std::string_view build;        // empty: none
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public key text; empty in development
  std::string install_mode;
};

struct SecuritySettings {
  std::optional<std::string> csp;  // none: no content-security policy is sent with the pages
  bool global_script_interface = false;
};

struct BuildSettings {
  std::string_view frontend_dist;  // relative to the configuration
  std::string_view dev_url;        // development runs only
};

const ProductSettings& product();
const PackageInfo& package_info();
const SecuritySettings& security();
const BuildSettings& build_settings();

// The windows listed in the configuration (exactly one: "main"), made when the application starts.
const std::vector<desktop::WindowOptions>& configured_windows();
// The configured window with this label, if any.
std::optional<desktop::WindowOptions> configured_window(std::string_view label);

const UpdaterSettings& updater();
// The self-update manifest address: the build setting, or https://<download host>/launcher-releases/latest.json
// when that setting is empty.
std::string updater_endpoint();

// The bundle's icon list, in order, relative to the configuration.
std::span<const std::string_view> bundle_icons();
// The sizes of the images in "icons/icon.ico", in order.
std::span<const int> ico_sizes();

// The default window icon: 32 x 32 pixels, RGBA, 8 bits per channel, straight alpha, rows top
// to bottom; exactly the 32 x 32 image of the application icon. Generated at build time (it is
// linked from the embedded-files library).
inline constexpr int kDefaultIconSize = 32;
std::span<const std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4> default_window_icon_rgba();

// One image of the application icon as a PNG file's bytes, size x size pixels.
struct IconPng {
  int size = 0;
  std::span<const std::uint8_t> png;
};
// The images of the windows' icon list, smallest first (16 to 256 pixels, the 32 pixel one the
// same pixels as the default window icon). Generated at build time with it.
std::span<const IconPng> window_icon_pngs();

// The address rule of the shell plugin's open command: a mail, telephone, http or https
// address ("^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+"); anything else is refused.
bool shell_open_allowed(std::string_view address);

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly (no leading zeros, no empty parts).
std::optional<SemanticVersion> parse_semver(std::string_view text);

}  // namespace vl::app
