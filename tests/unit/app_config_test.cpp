// The application configuration and the per-window permissions, without a display.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/capabilities.h"
#include "app/config.h"
#include "build_config.h"

namespace {

using vl::app::check_command;

TEST(AppConfig, MainWindowIsConfiguredAsTheLauncherExpects) {
  const auto& windows = vl::app::configured_windows();
  // Stops the test on a mismatch, because windows[0] is read next and an empty list has no such
  // element.
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vantorel Launcher");
  EXPECT_EQ(w.width, 1120);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 600);
  // No maximum is an absent value here, not zero; the same goes for the position below.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.focus);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.create);
  // Flags that share one expected value are joined, so a failure here means at least one of them
  // differs without telling which.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.shadow && w.focusable);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(w.x.has_value() || w.y.has_value());
  // The label "toast" has grants in the tests below but no entry among the configured windows.
  EXPECT_FALSE(vl::app::configured_window("toast").has_value());
}

// The version is expected twice, as text and as separate numbers, so a release has to change both
// places along with the configuration.
TEST(AppConfig, ProductPackageAndUpdater) {
  EXPECT_EQ(vl::app::product().name, "Vantorel Launcher");
  EXPECT_EQ(vl::app::product().version, "0.5.12");
  EXPECT_EQ(vl::app::product().identifier, "app.vantorel.launcher");
  const auto& pkg = vl::app::package_info();
  EXPECT_EQ(pkg.name, "Vantorel Launcher");
  EXPECT_EQ(pkg.description, "Vantorel desktop launcher");
  EXPECT_EQ(pkg.package_name, "vantorel-launcher");
  EXPECT_EQ(pkg.version.major, 0);
  EXPECT_EQ(pkg.version.minor, 5);
  EXPECT_EQ(pkg.version.patch, 12);
  EXPECT_TRUE(pkg.version.pre_release.empty() && pkg.version.build.empty());

  const auto& up = vl::app::updater();
  ASSERT_EQ(up.endpoints.size(), 1u);
  EXPECT_EQ(up.install_mode, "passive");
  EXPECT_EQ(up.pubkey, vl::build::kUpdaterPubkey);
  // An endpoint set at build time is expected unchanged; otherwise the address is put together
  // from the download host and a fixed path. The test therefore holds for both kinds of build.
  if (std::string(vl::build::kUpdaterEndpoint).empty()) {
    EXPECT_EQ(up.endpoints[0], std::string("https://") + vl::build::kDownloadHost + "/launcher-releases/latest.json");
  } else {
    EXPECT_EQ(up.endpoints[0], vl::build::kUpdaterEndpoint);
  }
  EXPECT_FALSE(vl::app::security().csp.has_value());
  EXPECT_EQ(vl::app::build_settings().frontend_dist, "../dist");

  // Copied into a vector so that the whole list is compared at once, order included.
  std::vector<std::string> icons(vl::app::bundle_icons().begin(), vl::app::bundle_icons().end());
  EXPECT_EQ(icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"}));
  // The order matters here too, and it is not ascending: 32 comes before 16.
  std::vector<int> ico(vl::app::ico_sizes().begin(), vl::app::ico_sizes().end());
  EXPECT_EQ(ico, (std::vector<int>{32, 16, 24, 48, 64, 256}));
}

TEST(AppConfig, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Numeric parts must not have leading zeros, in the core ("01.0.0") or in the pre-release
  // ("1.0.0-01"), while a hyphen inside a pre-release is fine ("alpha-1"). The last row is well
  // formed, but its major number exceeds what 32 bits can hold, and it has to be refused.
  for (const Case& c : {Case{"0.5.12", true}, Case{"1.0.0-rc.1+build.5", true}, Case{"1.0.0-alpha-1", true},
                        Case{"10.20.30", true}, Case{"1.0", false}, Case{"01.0.0", false}, Case{"1.0.0-01", false},
                        Case{"1.0.0-", false}, Case{"1.0.0+", false}, Case{"1..0", false}, Case{"v1.0.0", false},
                        Case{"1.0.0.0", false}, Case{"", false}, Case{"9999999999.0.0", false}}) {
    EXPECT_EQ(vl::app::parse_semver(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(AppConfig, ShellOpenAddressRule) {
  struct Case {
    const char* address;
    bool allowed;
  };
  for (const Case& c : {
           Case{"https://wiki.vantorel.example/wiki/Main", true},
           Case{"http://example.com", true},
           Case{"mailto:support@vantorel.example", true},
           Case{"tel:123456", true},
           Case{"https://ab", true},
           Case{"https://a", false},  // a word character, then at least one more character
           Case{"https://", false},
           Case{"https://-x.example", false},
           Case{"https:///etc/passwd", false},
           Case{"file:///etc/passwd", false},
           Case{"/etc/passwd", false},
           Case{"C:\\Windows\\notepad.exe", false},
           Case{"javascript:alert(1)", false},
           Case{"HTTPS://EXAMPLE.COM", false},  // the rule is case-sensitive
           Case{"ftp://example.com", false},
           Case{"mailto:", false},
           Case{"https://a\nb", false},
           Case{"https://ab\nc", true},
           Case{"https://\xc3\xa9x.example", true},
           Case{"", false},
       }) {
    EXPECT_EQ(vl::app::shell_open_allowed(c.address), c.allowed) << c.address;
  }
}

TEST(Capabilities, ResolveToTheGrantedCommandCounts) {
  for (const auto& cap : vl::app::capabilities()) {
    auto r = vl::app::resolve(cap);
    // The error is read only when resolving failed, since a successful result has none.
    EXPECT_TRUE(r) << cap.identifier << ": " << (r ? "" : r.error());
    EXPECT_TRUE(cap.local_pages_only);
  }
  // Exact totals, so granting or removing a single command anywhere in the capabilities means
  // updating these numbers.
  EXPECT_EQ(vl::app::granted_commands("main").size(), 127u);
  EXPECT_EQ(vl::app::granted_commands("toast").size(), 92u);
  EXPECT_TRUE(vl::app::granted_commands("other").empty());
  // Everything the toast window may call, the main window may call too.
  for (const auto& cmd : vl::app::granted_commands("toast")) {
    // Together with the totals above, this leaves 127 - 92 = 35 commands to the main window alone.
    EXPECT_EQ(vl::app::granted_commands("main").count(cmd), 1u) << cmd;
  }
}

TEST(Capabilities, PermissionCheckPerWindow) {
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  };
  // Names that begin with "plugin:" need a grant for the window's label. Incomplete ones such as
  // "plugin:window|" and "plugin:" are refused as well and do not pass as launcher commands, and
  // the longer spelling "plugin:core:window|set_size" is not accepted in place of
  // "plugin:window|set_size". The label "other" has no grants, so even a harmless plugin command
  // is refused there.
  for (const Case& c : {
           Case{"main", "plugin:window|set_size", true},
           Case{"main", "plugin:window|center", true},
           Case{"main", "plugin:window|current_monitor", true},
           Case{"main", "plugin:window|close", false},
           Case{"main", "plugin:shell|open", true},
           Case{"main", "plugin:shell|execute", false},
           Case{"main", "plugin:app|version", true},
           Case{"main", "plugin:app|name", true},
           Case{"main", "plugin:event|listen", true},
           Case{"main", "plugin:autostart|enable", true},
           Case{"main", "plugin:updater|download_and_install", true},
           Case{"main", "plugin:dialog|ask", false},
           Case{"toast", "plugin:event|listen", true},
           Case{"toast", "plugin:event|unlisten", true},
           Case{"toast", "plugin:app|version", true},
           Case{"toast", "plugin:window|inner_size", true},
           Case{"toast", "plugin:shell|open", false},
           Case{"toast", "plugin:window|show", false},
           Case{"toast", "plugin:window|set_size", false},
           Case{"toast", "plugin:autostart|enable", false},
           Case{"other", "plugin:app|version", false},
           Case{"main", "plugin:core:window|set_size", false},
           Case{"main", "plugin:window|", false},
           Case{"main", "plugin:", false},
           // Launcher commands carry no permissions: every window may call them.
           Case{"main", "toast_window_ready", true},
           Case{"toast", "toast_window_ready", true},
           Case{"toast", "get_notification_settings", true},
           Case{"other", "anything_at_all", true},
       }) {
    // The last argument says that the call comes from one of the application's own pages; the test
    // below passes false.
    auto r = check_command(c.label, c.command, true);
    EXPECT_EQ(static_cast<bool>(r), c.allowed) << c.label << " " << c.command;
    if (!r) {
      // The message repeats the command exactly as it was passed, prefix included.
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
      EXPECT_TRUE(r.error().ends_with(" not allowed by ACL"));
    }
  }
}

TEST(Capabilities, OnlyTheApplicationsOwnPagesGetGrants) {
  // The same label and command are allowed in the table above, so the refusal here comes from the
  // last argument alone.
  EXPECT_FALSE(check_command("main", "plugin:app|version", false));
  EXPECT_TRUE(check_command("main", "get_branch", false)) << "launcher commands are not subject to grants";
}

}  // namespace
