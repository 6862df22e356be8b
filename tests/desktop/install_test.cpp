// `cmake --install` of this build into scratch folders, as a packager (DESTDIR under /usr) and
// a player (a prefix of their own) run it: the launcher, its menu entry, the icon theme's images
// and the AppStream metadata land where the desktop looks for them, nothing else is installed,
// the entry and the metadata pass the desktop's own validators, and they name each other and the
// installed files.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "harness.h"
#include "support/files.h"

namespace vl::desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "app.vantorel.launcher";
const int kIconSizes[] = {32, 48, 64, 128, 256, 512};

struct Outcome {
  std::optional<int> code;
  std::string output;
};

Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
  Child child(argv, env, true);
  Outcome o;
  o.code = child.wait(120s);
  o.output = child.output();
  return o;
}

// The value of a key of the desktop entry's main group.
std::string entry_value(const std::string& entry, const std::string& key) {
  const std::string start = "\n" + key + "=";
  auto at = ("\n" + entry).find(start);
  if (at == std::string::npos) return {};
  std::string rest = entry.substr(at + start.size() - 1);
  return rest.substr(0, rest.find('\n'));
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

TEST(DesktopInstall, CmakeInstallPutsTheLauncherEntryIconsAndMetadataInPlace) {
  struct Case {
    const char* name;
    bool destdir;  // DESTDIR=<scratch> with the prefix /usr; else --prefix <scratch>/opt/vantorel
  } cases[] = {{"packager: DESTDIR and /usr", true}, {"player: a prefix of their own", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir scratch("install");
    const fs::path prefix = c.destdir ? fs::path("/usr") : scratch.path() / "opt" / "vantorel";
    const fs::path root = c.destdir ? scratch.path() / "usr" : prefix;
    const std::map<std::string, std::string> env = {{"DESTDIR", c.destdir ? scratch.path().string() : ""}};
    const Outcome installed =
        run({VL_CMAKE_COMMAND, "--install", VL_TEST_BINARY_DIR, "--prefix", prefix.string()}, env);
    ASSERT_EQ(installed.code, 0) << installed.output;

    // Exactly these files, nothing of the tests or the build tools.
    std::set<std::string> want = {
        "bin/vantorel-launcher",
        std::string("share/applications/") + kId + ".desktop",
        std::string("share/metainfo/") + kId + ".metainfo.xml",
    };
    for (int size : kIconSizes) {
      want.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kId + ".png");
    }
    EXPECT_EQ(files_under(root), want);

    // The shipped launcher (no test hooks), executable.
    const fs::path launcher = root / "bin" / "vantorel-launcher";
    EXPECT_TRUE(test::slurp(launcher) == test::slurp(VL_SHIPPED_LAUNCHER_PATH)) << "not the shipped launcher";
    struct stat st {};
    ASSERT_EQ(::stat(launcher.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXOTH, 0u);

    // Each icon has the size its folder says.
    for (int size : kIconSizes) {
      const auto file = root / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" /
                        (kId + std::string(".png"));
      GError* error = nullptr;
      GdkPixbuf* pb = gdk_pixbuf_new_from_file(file.c_str(), &error);
      ASSERT_NE(pb, nullptr) << file << ": " << (error != nullptr ? error->message : "");
      EXPECT_EQ(gdk_pixbuf_get_width(pb), size) << file;
      EXPECT_EQ(gdk_pixbuf_get_height(pb), size) << file;
      g_object_unref(pb);
    }

    // The entry passes desktop-file-validate, starts the installed launcher by its path (the
    // prefix, not the scratch folder that DESTDIR adds), names the installed icon and the
    // window's class.
    const fs::path entry_file = root / "share/applications" / (kId + std::string(".desktop"));
    const Outcome entry_check = run({"desktop-file-validate", entry_file.string()});
    EXPECT_EQ(entry_check.code, 0) << entry_check.output;
    EXPECT_EQ(entry_check.output, "") << "warnings or hints";
    const std::string entry = test::slurp(entry_file);
    EXPECT_EQ(entry_value(entry, "Exec"), (prefix / "bin" / "vantorel-launcher").string()) << entry;
    EXPECT_EQ(entry_value(entry, "Icon"), kId);
    EXPECT_EQ(entry_value(entry, "Name"), "Vantorel Launcher");
    EXPECT_EQ(entry_value(entry, "StartupWMClass"), "vantorel-launcher");

    // The metadata passes appstreamcli (no network), names this entry and the installed program.
    const fs::path metainfo = root / "share/metainfo" / (kId + std::string(".metainfo.xml"));
    const Outcome meta_check = run({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(meta_check.code, 0) << meta_check.output;
    if (c.destdir) {
      // As a tree under /usr, also with the desktop entry its launchable names.
      const Outcome tree_check = run({"appstreamcli", "validate-tree", "--no-net", scratch.path().string()});
      EXPECT_EQ(tree_check.code, 0) << tree_check.output;
    }
    const std::string meta = test::slurp(metainfo);
    EXPECT_NE(meta.find(std::string("<id>") + kId + "</id>"), std::string::npos);
    EXPECT_NE(meta.find(std::string("<launchable type=\"desktop-id\">") + kId + ".desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(meta.find("<binary>vantorel-launcher</binary>"), std::string::npos);
  }
}

}  // namespace
}  // namespace vl::desktop_test
