// Launch at login through an XDG autostart entry, read back by GLib's own desktop-entry launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "desktop/autostart_xdg.h"
#include "support/settings_env.h"

using namespace vl;
using desktop::XdgAutostart;

namespace {
std::filesystem::path entry_in(const std::filesystem::path& config) {
  return config / "autostart" / "app.vantorel.launcher.desktop";
}

// Runs a shell command; answers its exit status.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}
}  // namespace

TEST(Autostart, ExecQuotingTable) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"/opt/vantorel/vantorel-launcher", "/opt/vantorel/vantorel-launcher"},
      {"/opt/Vantorel Launcher/run", "\"/opt/Vantorel Launcher/run\""},
      {"/opt/say \"hi\"/run", "\"/opt/say \\\"hi\\\"/run\""},
      {"/opt/back\\slash/run", "\"/opt/back\\\\slash/run\""},
      {"/opt/$HOME/run", "\"/opt/\\$HOME/run\""},
      {"/opt/`id`/run", "\"/opt/\\`id\\`/run\""},
      {"/opt/100%/run", "/opt/100%%/run"},
      {"/opt/100% sure/%f", "\"/opt/100%% sure/%%f\""},
      {"/opt/it's/run", "\"/opt/it's/run\""},
      {"/opt/a;b&c|d/run", "\"/opt/a;b&c|d/run\""},
      {"/opt/~user/(x)/*?#<>", "\"/opt/~user/(x)/*?#<>\""},
      {"/opt/tab\there", "\"/opt/tab\there\""},
      {"/opt/Straße/run", "/opt/Straße/run"},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::exec_quote_arg(c.arg), c.quoted) << c.arg;

  // The string level of the key file comes on top: backslashes double again.
  EXPECT_EQ(desktop::escape_entry_value("\"/a\\\\b\" --minimized"), "\"/a\\\\\\\\b\" --minimized");
  EXPECT_EQ(desktop::escape_entry_value("a\nb\tc\rd"), "a\\nb\\tc\\rd");
  for (std::string v : {"\"/a\\\\b\" x", "line\nbreak", "plain"}) {
    EXPECT_EQ(desktop::unescape_entry_value(desktop::escape_entry_value(v)), v);
  }
}

// The entry, handed to GLib's desktop-entry launcher, starts exactly our program with the single
// argument --minimized, whatever the program's path holds. (A "%" is left to the quoting table:
// GLib looks the program up before it turns "%%" back into "%", so it refuses such a path
// however it is written.)
TEST(Autostart, EntryStartsTheProgramWithMinimized) {
  if (run("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio is not installed";
  test::TempHome home;
  const std::string names[] = {
      "plain",      "with space",     "quote\"d",       "single'quote",     "back\\slash", "dollar$HOME",
      "back`tick`", "semi;amp&pipe|", "Straße ünïcode", "two  spaces\ttab", "new\nline",
  };
  for (const auto& name : names) {
    const auto dir = home.root() / "programs" / name;
    std::filesystem::create_directories(dir);
    const auto program = dir / "launcher";
    const auto out = home.root() / "argv.txt";
    std::filesystem::remove(out);
    test::spit(program, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$VL_ARGV_OUT\"\n");
    ::chmod(program.c_str(), 0755);

    XdgAutostart autostart(program);
    ASSERT_TRUE(autostart.enable().ok()) << name;
    const auto entry = entry_in(home.config());
    ASSERT_TRUE(std::filesystem::exists(entry)) << name;
    ASSERT_EQ(run("VL_ARGV_OUT=" + shell_quote(out.string()) + " gio launch " + shell_quote(entry.string()) +
                  " >/dev/null 2>&1"),
              0)
        << name;
    // gio launch returns once the child is spawned; wait for the script to finish writing.
    std::string argv;
    for (int i = 0; i < 200 && (argv = test::slurp(out)).find("--minimized\n") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(argv, program.string() + "\n--minimized\n") << name << "\n" << test::slurp(entry);
  }
}

TEST(Autostart, EnableDisableAndIsEnabled) {
  test::TempHome home;
  const std::filesystem::path program = "/opt/Vantorel Launcher/vantorel-launcher";
  XdgAutostart autostart(program);
  const auto entry = entry_in(home.config());

  auto enabled = autostart.is_enabled();
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  EXPECT_FALSE(*enabled);
  EXPECT_TRUE(autostart.disable().ok());  // nothing to remove is fine

  ASSERT_TRUE(autostart.enable().ok());  // creates the folders
  EXPECT_EQ(test::slurp(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Vantorel Launcher\n"
            "Exec=\"/opt/Vantorel Launcher/vantorel-launcher\" --minimized\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));
  EXPECT_TRUE(autostart.is_enabled().value_or(false));
  ASSERT_TRUE(autostart.enable().ok());  // enabling twice is fine
  EXPECT_TRUE(autostart.is_enabled().value_or(false));

  // Another program's entry under our name, or one the user hid, does not count.
  XdgAutostart other("/usr/bin/something-else");
  EXPECT_FALSE(other.is_enabled().value_or(true));
  const std::string ours = test::slurp(entry);
  test::spit(entry, ours + "Hidden=true\n");
  EXPECT_FALSE(autostart.is_enabled().value_or(true));
  test::spit(entry,
             "[Desktop Entry]\nExec = \"/opt/Vantorel Launcher/vantorel-launcher\" --minimized\n"
             "X-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(autostart.is_enabled().value_or(true));
  test::spit(entry, "[Other Group]\nExec=\"/opt/Vantorel Launcher/vantorel-launcher\" --minimized\n");
  EXPECT_FALSE(autostart.is_enabled().value_or(true));
  ASSERT_TRUE(autostart.enable().ok());  // enabling again replaces whatever was there
  EXPECT_EQ(test::slurp(entry), ours);

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(autostart.is_enabled().value_or(true));
}

TEST(Autostart, FolderFollowsTheEnvironment) {
  test::TempHome home;
  XdgAutostart autostart("/opt/vantorel/launcher");
  {
    // Only an absolute XDG_CONFIG_HOME counts; otherwise ~/.config.
    test::ScopedEnv rel("XDG_CONFIG_HOME", std::string("relative/config"));
    EXPECT_EQ(desktop::autostart_dir(), home.home() / ".config" / "autostart");
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_TRUE(std::filesystem::exists(entry_in(home.home() / ".config")));
  }
  {
    test::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(desktop::autostart_dir(), home.home() / ".config" / "autostart");
    EXPECT_TRUE(autostart.is_enabled().value_or(false));
  }
  EXPECT_EQ(desktop::autostart_dir(), home.config() / "autostart");
  EXPECT_FALSE(autostart.is_enabled().value_or(true));
}

TEST(Autostart, FailuresAreReportedWithText) {
  test::TempHome home;
  XdgAutostart autostart("/opt/vantorel/launcher");
  // A file where the config folder should be: nothing can be written under it.
  test::spit(home.config(), "not a folder");
  auto r = autostart.enable();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cannot create the autostart folder"), std::string::npos) << r.error();
  EXPECT_TRUE(autostart.disable().ok());  // there can be no entry to remove

  // An entry that cannot be read is an error, not a silent "off".
  std::filesystem::remove(home.config());
  std::filesystem::create_directories(entry_in(home.config()));
  auto q = autostart.is_enabled();
  ASSERT_FALSE(q.ok());
  EXPECT_NE(q.error().find("Is a directory"), std::string::npos) << q.error();

  // A program path that is not UTF-8 cannot go into an entry.
  std::filesystem::remove_all(home.config());
  XdgAutostart bad(std::string("/opt/\xFF/launcher"));
  EXPECT_FALSE(bad.enable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry_in(home.config())));
}

TEST(Autostart, DefaultProgramIsThisExecutable) {
  test::TempHome home;
  XdgAutostart autostart;
  auto exec = autostart.exec_value();
  ASSERT_TRUE(exec.ok()) << exec.error();
  EXPECT_EQ(*exec, desktop::exec_quote_arg(std::filesystem::read_symlink("/proc/self/exe").string()) + " --minimized");
}
