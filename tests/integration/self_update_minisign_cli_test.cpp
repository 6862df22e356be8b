// Compatibility of the launcher's minisign check with the minisign tool itself (Debian's
// `minisign`): what the tool signs, the launcher accepts; what the tests' signer writes, the
// tool accepts. Skipped where the tool is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "minisign_signer.h"
#include "self_update/minisign.h"

namespace fsys = std::filesystem;
namespace ms = vl::self_update::minisign;

namespace {

std::optional<fsys::path> find_minisign() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fsys::path p = fsys::path(dir) / "minisign";
    if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

std::string read_all(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fsys::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Runs the tool in dir with no input; answers its exit status. Only the test's own file names
// go into the command.
int run_tool(const fsys::path& tool, const fsys::path& dir, const std::string& args) {
  const std::string cmd =
      "cd '" + dir.string() + "' && '" + tool.string() + "' " + args + " </dev/null >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(MinisignCli, ToolAndLauncherAcceptEachOthersSignatures) {
  const auto tool = find_minisign();
  if (!tool) GTEST_SKIP() << "minisign is not installed";
  const fsys::path dir = fsys::temp_directory_path() / ("vl-minisign-cli-" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::string data = "#!/bin/sh\necho launcher\n";
  for (int i = 0; i < 4096; ++i) data += static_cast<char>(i * 7);
  write_all(dir / "launcher", data);

  // Signed by the tool (key without a password, so nothing is asked), checked by the launcher.
  ASSERT_EQ(run_tool(*tool, dir, "-G -W -p tool.pub -s tool.key"), 0);
  ASSERT_EQ(run_tool(*tool, dir, "-S -s tool.key -m launcher -x prehashed.minisig"), 0);
  ASSERT_EQ(run_tool(*tool, dir, "-S -l -s tool.key -m launcher -x legacy.minisig"), 0);
  const std::string pub_file = read_all(dir / "tool.pub");
  for (const std::string& key_form : {vl::test::base64(pub_file), pub_file}) {
    auto key = ms::parse_public_key(key_form);
    ASSERT_TRUE(key.ok()) << key.error();
    for (const char* sig_file : {"prehashed.minisig", "legacy.minisig"}) {
      SCOPED_TRACE(sig_file);
      const std::string sig_text = read_all(dir / sig_file);
      for (const std::string& sig_form : {sig_text, vl::test::base64(sig_text)}) {
        auto sig = ms::parse_signature(sig_form);
        ASSERT_TRUE(sig.ok()) << sig.error();
        EXPECT_EQ(sig->prehashed, std::string(sig_file) == "prehashed.minisig");
        EXPECT_TRUE(ms::verify(*key, *sig, data).ok());
        EXPECT_FALSE(ms::verify(*key, *sig, data + "x").ok());
      }
    }
  }
  // A key the tool made is another key to the tests' own.
  auto test_key = ms::parse_public_key(vl::test::MinisignKey::generate().public_key_setting());
  auto tool_sig = ms::parse_signature(read_all(dir / "prehashed.minisig"));
  ASSERT_TRUE(test_key.ok() && tool_sig.ok());
  EXPECT_NE(ms::verify(*test_key, *tool_sig, data).error().find("another key"), std::string::npos);

  // Signed by the tests' signer, checked by the tool (-H: the prehashed form is required).
  const auto signer = vl::test::MinisignKey::generate();
  write_all(dir / "ours.pub", signer.public_key_file());
  write_all(dir / "ours.minisig", signer.sign(data, true));
  write_all(dir / "ours-legacy.minisig", signer.sign(data, false));
  EXPECT_EQ(run_tool(*tool, dir, "-V -H -p ours.pub -m launcher -x ours.minisig"), 0);
  EXPECT_EQ(run_tool(*tool, dir, "-V -p ours.pub -m launcher -x ours-legacy.minisig"), 0);
  EXPECT_NE(run_tool(*tool, dir, "-V -p tool.pub -m launcher -x ours.minisig"), 0);
  fsys::remove_all(dir);
}
