// Where the launcher keeps its files, by environment.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/data_dir.h"
#include "support/settings_env.h"

using namespace vl;
using test::ScopedEnv;

// Checks the order in which the data folder is chosen: an absolute XDG_DATA_HOME first, then an
// absolute HOME, then the home in the passwd entry, and the working folder last. The table covers
// the first three through scoped variables. The next test shows that asking for a path creates no
// folder. The last one runs in a forked child, because giving up root and changing the working
// folder would otherwise carry over into later tests.
TEST(DataDir, FollowsTheEnvironment) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string passwd_home = pw->pw_dir;
  struct Case {
    std::optional<std::string> xdg_data_home, home;
    std::string expected;
  } cases[] = {
      {"/srv/xdg", "/home/p", "/srv/xdg/Vantorel"},
      {"/srv/xdg/", "/home/p", "/srv/xdg/Vantorel"},
      {"relative/xdg", "/home/p", "/home/p/.local/share/Vantorel"},  // only an absolute path counts
      {"", "/home/p", "/home/p/.local/share/Vantorel"},
      {std::nullopt, "/home/p", "/home/p/.local/share/Vantorel"},
      {std::nullopt, "/home/with space", "/home/with space/.local/share/Vantorel"},
      {std::nullopt, std::nullopt, passwd_home + "/.local/share/Vantorel"},
      {std::nullopt, "", passwd_home + "/.local/share/Vantorel"},
      {"~/xdg", "relative-home", passwd_home + "/.local/share/Vantorel"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    const std::string where = c.xdg_data_home.value_or("<unset>") + " / " + c.home.value_or("<unset>");
    // Both sides are normalised, so a doubled separator does not count: a passwd home of "/" makes
    // the expected text start with "//.local", which still equals "/.local".
    EXPECT_EQ(std::filesystem::path(c.expected).lexically_normal(), settings::base_data_dir().lexically_normal())
        << where;
    EXPECT_EQ(settings::launcher_dir(), settings::base_data_dir() / "Launcher") << where;
    EXPECT_EQ(settings::settings_path(), settings::base_data_dir() / "Launcher" / "launcher_settings.json") << where;
  }
}

TEST(DataDir, ComputingPathsTouchesNothing) {
  test::TempHome home;
  auto path = settings::settings_path();
  EXPECT_EQ(path, home.data() / "Vantorel" / "Launcher" / "launcher_settings.json");
  EXPECT_FALSE(std::filesystem::exists(home.data()));
}

// Without any home the data folder is "Vantorel" in the working folder, made absolute the first
// time, so a later change of working folder within the run does not move it. Only a user with
// no passwd entry has no home: the check runs in a child switched to such a user id.
TEST(DataDir, WithoutAnyHomeFallsBackToTheWorkingFolderOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a passwd entry";
  uid_t nobody_uid = 54321;
  while (getpwuid(nobody_uid) != nullptr) ++nobody_uid;
  test::TempHome t;
  const auto first = t.root() / "first";
  const auto second = t.root() / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  // After setuid the child no longer owns this folder, and needs search permission on it to enter
  // "second".
  std::filesystem::permissions(t.root(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // The order matters: setuid comes last, while root can still enter "first". The exit codes 3,
    // 4 and 5 tell the parent which step failed, and _exit keeps the child from running the test
    // program's exit handlers.
    if (chdir(first.c_str()) != 0 || setuid(nobody_uid) != 0) _exit(3);
    std::string a = settings::base_data_dir().string();
    if (chdir(second.c_str()) != 0) _exit(4);
    std::string b = settings::base_data_dir().string();
    std::string out = a + "\n" + b;
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(5);
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  // The loop ends at end of file, which needs the write end closed in both processes: the parent
  // closed its copy above, and the child's goes when it exits.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string expected = (first / "Vantorel").string();
  // Both answers name "first", although the second was asked for from "second".
  EXPECT_EQ(got, expected + "\n" + expected);
}
