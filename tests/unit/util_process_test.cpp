#include "util/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "files.h"

namespace {

namespace fsys = std::filesystem;

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SpawnDetached, TheChildHasItsOwnSessionFolderAndEnvironmentAndNoneOfOurDescriptors) {
  const fsys::path dir = fsys::temp_directory_path() / ("vl-spawn-" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  // A descriptor this process leaves open across exec; the child must not get it.
  const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 57);
  ASSERT_GE(leaked, 57);

  const std::string script =
      "set -e\n"
      "read -r stat < /proc/self/stat\n"
      "set -- $stat\n"
      "{ echo \"session=$6\"; echo \"pid=$1\"; echo \"cwd=$(pwd)\"; echo \"var=$VL_SPAWN_VAR\";\n"
      "  for f in /proc/self/fd/*; do echo \"fd=${f##*/}\"; done; } > out.txt\n";
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> env;
    std::string var;
  };
  ::setenv("VL_SPAWN_VAR", "inherited", 1);
  for (const Case& c : {Case{"this process's environment", std::nullopt, "inherited"},
                        Case{"an environment of its own", std::vector<std::string>{"VL_SPAWN_VAR=given"}, "given"}}) {
    fsys::remove(dir / "out.txt");
    auto pid = vl::spawn_detached(vl::SpawnRequest{"/bin/sh", {"sh", "-c", script}, c.env, dir});
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_EQ(wait_for(*pid), 0) << c.what;
    const std::string out = vl::test::slurp(dir / "out.txt");
    // read runs in the shell itself, so /proc/self is the spawned process.
    EXPECT_NE(out.find("session=" + std::to_string(*pid) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cwd=" + dir.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("var=" + c.var + "\n"), std::string::npos) << c.what << "\n" << out;
    EXPECT_NE(out.find("fd=2\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("fd=" + std::to_string(leaked) + "\n"), std::string::npos) << out;
  }
  ::unsetenv("VL_SPAWN_VAR");
  ::close(leaked);

  auto missing = vl::spawn_detached(vl::SpawnRequest{dir / "no-such-program", {}, std::nullopt, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  fsys::remove_all(dir);
}
