// The module layering of the back end, read from the #include lines of src/ (docs/architecture.md
// gives the reasons): util and archive stay free of what is built on them, the desktop layer
// knows no feature module, and the GTK implementation and the toolkit headers stay behind it.
// New module folders are covered as they appear: the rules name what a module may include, not
// what it may not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(VL_TEST_SOURCE_DIR) / "src";

struct Include {
  std::string file;  // relative to src/, for example "util/fs.cpp"
  int line = 0;
  std::string target;  // as written
  bool angle = false;  // <...> rather than "..."
  std::string path;    // quoted includes: the target relative to src/ (or to the repository for app/)
};

// The module a file under src/ belongs to: its first folder, "desktop/gtk" for the GTK layer,
// empty for the files at the top of src/ (main.cpp, cli_main.cpp).
std::string module_of(const std::string& rel) {
  if (rel.rfind("desktop/gtk/", 0) == 0) return "desktop/gtk";
  const auto slash = rel.find('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::vector<Include> read_includes() {
  static const std::regex kLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string rel = fs::relative(entry.path(), kSrc).generic_string();
    std::ifstream in(entry.path());
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      std::smatch m;
      if (!std::regex_search(text, m, kLine)) continue;
      Include inc{rel, n, m[2], m[1] == "<", {}};
      if (!inc.angle) {
        // A name next to the including file is that file; any other is relative to src/.
        const fs::path beside = entry.path().parent_path() / inc.target;
        inc.path = fs::exists(beside) ? fs::relative(beside, kSrc).lexically_normal().generic_string() : inc.target;
      }
      out.push_back(std::move(inc));
    }
  }
  return out;
}

const std::vector<Include>& includes() {
  static const std::vector<Include> all = read_includes();
  return all;
}

std::string where(const Include& inc) {
  return "src/" + inc.file + ":" + std::to_string(inc.line) + " includes " + (inc.angle ? "<" : "\"") + inc.target +
         (inc.angle ? ">" : "\"");
}

// What a module may include: module names ("util") or single headers ("commands/table.h").
// build_config.h (the generated build settings) is open to every module.
struct Rule {
  std::string module;
  std::set<std::string> allowed;
  std::string reason;
};

const Rule kRules[] = {
    {"util", {"util"}, "util includes only util"},
    {"archive", {"util", "archive"}, "archive includes only util and archive"},
    {"desktop",
     {"util", "desktop", "commands/table.h"},
     "the desktop layer includes no feature module: only util, desktop and commands/table.h"},
    {"desktop/gtk",
     {"util", "desktop", "desktop/gtk", "commands/table.h", "commands/dispatch.h", "app"},
     "the GTK layer includes no feature module: only util, desktop, the command table and dispatch and the "
     "application configuration (app/)"},
};

bool allowed_by(const Rule& rule, const Include& inc) {
  if (inc.path == "build_config.h") return true;
  const std::string mod = module_of(inc.path);
  return rule.allowed.count(mod) > 0 || rule.allowed.count(inc.path) > 0;
}

TEST(ModuleLayering, TheIncludeLinesOfSrcAreRead) {
  std::set<std::string> modules;
  for (const auto& inc : includes()) modules.insert(module_of(inc.file));
  for (const auto* m : {"util", "archive", "desktop", "desktop/gtk"}) EXPECT_TRUE(modules.count(m)) << m;
}

TEST(ModuleLayering, LowModulesIncludeOnlyWhatTheyAreBuiltOn) {
  std::vector<std::string> wrong;
  for (const auto& inc : includes()) {
    if (inc.angle) continue;
    for (const auto& rule : kRules) {
      if (module_of(inc.file) == rule.module && !allowed_by(rule, inc))
        wrong.push_back(where(inc) + ": " + rule.reason);
    }
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(ModuleLayering, OnlyMainAndTheGtkLayerIncludeIt) {
  std::vector<std::string> wrong;
  for (const auto& inc : includes()) {
    if (inc.angle || module_of(inc.path) != "desktop/gtk") continue;
    if (inc.file != "main.cpp" && module_of(inc.file) != "desktop/gtk") wrong.push_back(where(inc));
  }
  EXPECT_TRUE(wrong.empty()) << "only src/main.cpp and src/desktop/gtk include desktop/gtk: "
                             << ::testing::PrintToString(wrong);
}

TEST(ModuleLayering, ToolkitHeadersOnlyInTheGtkLayer) {
  static const std::regex kToolkit(
      R"(^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit2|jsc|libsecret|libdbusmenu-glib|X11)[/.-])");
  std::vector<std::string> wrong;
  for (const auto& inc : includes()) {
    if (inc.angle && std::regex_search(inc.target, kToolkit) && module_of(inc.file) != "desktop/gtk") {
      wrong.push_back(where(inc));
    }
  }
  EXPECT_TRUE(wrong.empty()) << "GTK, GLib, WebKit, X11 and libsecret headers belong in src/desktop/gtk: "
                             << ::testing::PrintToString(wrong);
}

}  // namespace
