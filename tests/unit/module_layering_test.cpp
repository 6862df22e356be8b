// The module layering of the back end, read from the sources of src/ (docs/architecture.md
// gives the reasons): util, archive and commands stay free of what is built on them, the
// desktop layer knows no feature module, the GTK implementation and the toolkit headers stay
// behind it, only the mains compose (include shell/ and the GTK layer), a function is defined in
// the module whose header declares it, and namespaces follow the folders. New module folders are
// covered as they appear: the rules name what a module may include, not what it may not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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
// empty for the files at the top of src/ (the two mains and the runner's composition).
std::string module_of(const std::string& rel) {
  if (rel.rfind("desktop/gtk/", 0) == 0) return "desktop/gtk";
  const auto slash = rel.find('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// Every .cpp and .h under src/, relative to src/, in a stable order.
const std::vector<std::string>& source_files() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
        out.push_back(fs::relative(entry.path(), kSrc).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return all;
}

std::string read_text(const std::string& rel) {
  std::ifstream in(kSrc / rel);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Include> read_includes() {
  static const std::regex kLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  for (const auto& rel : source_files()) {
    std::ifstream in(kSrc / rel);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      std::smatch m;
      if (!std::regex_search(text, m, kLine)) continue;
      Include inc{rel, n, m[2], m[1] == "<", {}};
      if (!inc.angle) {
        // A name next to the including file is that file; any other is relative to src/.
        const fs::path beside = (kSrc / rel).parent_path() / inc.target;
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

// What a module may include: module names ("util") or single headers ("desktop/app.h").
// build_config.h (the generated build settings) is open to every module.
struct Rule {
  std::string module;
  std::set<std::string> allowed;
  std::string reason;
};

const Rule kRules[] = {
    {"util", {"util"}, "util includes only util"},
    {"archive", {"util", "archive"}, "archive includes only util and archive"},
    {"commands",
     {"util", "commands", "desktop/app.h"},
     "the command table and dispatch are built on util and desktop/app.h alone"},
    {"desktop", {"util", "desktop"}, "the desktop layer includes no feature module: only util and desktop"},
    {"desktop/gtk",
     {"util", "desktop", "desktop/gtk", "commands/table.h", "commands/dispatch.h", "app"},
     "the GTK layer includes no feature module: only util, desktop, the command table and dispatch and the "
     "application configuration (app/)"},
    {"ui",
     {"util", "desktop", "commands/table.h", "settings", "app", "ui"},
     "the main window and UI language stand below the features that use them: only util, desktop, the "
     "command table, settings, the application configuration and ui"},
};

bool allowed_by(const Rule& rule, const Include& inc) {
  if (inc.path == "build_config.h") return true;
  const std::string mod = module_of(inc.path);
  return rule.allowed.count(mod) > 0 || rule.allowed.count(inc.path) > 0;
}

TEST(ModuleLayering, TheIncludeLinesOfSrcAreRead) {
  std::set<std::string> modules;
  for (const auto& inc : includes()) modules.insert(module_of(inc.file));
  for (const auto* m : {"util", "archive", "commands", "desktop", "desktop/gtk", "ui", "shell", ""})
    EXPECT_TRUE(modules.count(m)) << m;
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

// The composition is the top of the house: the files at the top of src/ (the launcher's main,
// launcher-cli's main and its runner) wire the modules to a desktop layer. No module stands on
// the shell, and only the mains and the GTK layer itself know the GTK layer.
TEST(ModuleLayering, OnlyTheMainsComposeTheShellAndTheGtkLayer) {
  struct Top {
    const char* module;
    const char* who_may;  // besides the files at the top of src/
  };
  for (const Top& top : {Top{"shell", "shell"}, Top{"desktop/gtk", "desktop/gtk"}}) {
    std::vector<std::string> wrong;
    for (const auto& inc : includes()) {
      if (inc.angle || module_of(inc.path) != top.module) continue;
      const std::string from = module_of(inc.file);
      if (!from.empty() && from != top.who_may) wrong.push_back(where(inc));
    }
    EXPECT_TRUE(wrong.empty()) << "only the files at the top of src/ and " << top.who_may << " include " << top.module
                               << ": " << ::testing::PrintToString(wrong);
  }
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

// ---- reading declarations ------------------------------------------------------------------
// A small reader of the sources' structure, enough for the sources as clang-format leaves them:
// comments, string and character literals (raw ones too) and preprocessor lines are skipped;
// every `{` opens a block (a namespace, or anything else) and every `}` closes one; a statement
// is the text since the last `;`, `{` or `}`.

// What one namespace block holds, seen from its opening.
struct NamespaceBlock {
  std::string file;
  int line = 0;
  std::string name;          // qualified, "vl::desktop::gtk"; "" inside an anonymous one
  bool forward_only = true;  // holds nothing but forward declarations and such blocks
  bool anonymous = false;    // is or lies inside an anonymous namespace
};

// A function at namespace scope: declared (a header's `f(...);` or a header's inline body) or
// defined (a body outside a header).
struct Function {
  std::string file;
  int line = 0;
  std::string name;
  bool definition = false;
};

struct FileStructure {
  std::vector<NamespaceBlock> namespaces;
  std::vector<Function> functions;
};

std::string collapse(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The unqualified name of the function a statement declares or a block head defines, or "".
std::string function_name(const std::string& statement) {
  static const std::regex kHead(
      R"(^(?:template ?<[^;{]*?> ?)?([\w:<>,*&\[\] ]*?[\w>*&\]] ?[*&]*)\b(~?[A-Za-z_]\w*) ?\()");
  static const std::set<std::string> kNotFunctions = {
      "if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignas", "operator", "static_assert"};
  std::smatch m;
  if (!std::regex_search(statement, m, kHead)) return {};
  const std::string prefix = m[1];
  const std::string name = m[2];
  if (kNotFunctions.count(name) || prefix.find('=') != std::string::npos) return {};
  if (prefix.size() >= 2 && prefix.compare(prefix.size() - 2, 2, "::") == 0) return {};  // a member
  static const std::regex kNotAFunctionHead(R"(^(using|typedef|friend|static|extern|class|struct|enum|union)\b)");
  if (std::regex_search(prefix, kNotAFunctionHead)) return {};
  return name;
}

FileStructure read_structure(const std::string& rel) {
  // A line break first: the file's first line may be a preprocessor line too.
  const std::string text = "\n" + read_text(rel);
  const bool header = rel.size() > 2 && rel.compare(rel.size() - 2, 2, ".h") == 0;
  FileStructure out;
  struct Frame {
    int block = -1;  // index into out.namespaces, -1 for any other block
  };
  std::vector<Frame> stack;
  std::string statement;
  int line = 0;
  int statement_line = 0;

  auto at_namespace_scope = [&] {
    return std::all_of(stack.begin(), stack.end(), [](const Frame& f) { return f.block >= 0; });
  };
  // The innermost named namespace around the reader, qualified.
  auto qualified = [&] {
    for (auto f = stack.rbegin(); f != stack.rend(); ++f)
      if (f->block >= 0 && !out.namespaces[f->block].name.empty()) return out.namespaces[f->block].name;
    return std::string();
  };
  auto in_anonymous = [&] {
    return std::any_of(stack.begin(), stack.end(),
                       [&](const Frame& f) { return f.block >= 0 && out.namespaces[f.block].anonymous; });
  };
  // Something other than a forward declaration or a nested namespace in the innermost block.
  auto mark_content = [&] {
    if (!stack.empty() && stack.back().block >= 0) out.namespaces[stack.back().block].forward_only = false;
  };
  auto note_function = [&](const std::string& head, bool body) {
    if (!at_namespace_scope() || in_anonymous()) return;
    const std::string name = function_name(head);
    if (name.empty()) return;
    out.functions.push_back({rel, statement_line, name, body && !header});
  };
  static const std::regex kNamespaceHead(R"(^(?:inline )?namespace ?([\w:]*) ?$)");
  static const std::regex kForward(R"(^(?:class|struct|union|enum(?: class| struct)?) [\w]+(?: ?: ?[\w:]+)?$)");

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\n') {
      ++line;
      statement += ' ';
      // A preprocessor line is skipped whole, continuation lines included.
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j < text.size() && text[j] == '#') {
        while (j < text.size() && !(text[j] == '\n' && text[j - 1] != '\\')) ++j;
        i = j - 1;
      }
      continue;
    }
    if (c == '/' && next == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '/' && next == '*') {
      const auto end = text.find("*/", i + 2);
      line += static_cast<int>(
          std::count(text.begin() + i, text.begin() + (end == std::string::npos ? text.size() : end), '\n'));
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    if (c == 'R' && next == '"' &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      const auto open = text.find('(', i + 2);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const auto end = text.find(close, open);
      line += static_cast<int>(
          std::count(text.begin() + i, text.begin() + (end == std::string::npos ? text.size() : end), '\n'));
      i = end == std::string::npos ? text.size() : end + close.size() - 1;
      statement += "\"\"";
      continue;
    }
    if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      i = j;
      statement += "\"\"";
      continue;
    }
    if (c == ';') {
      const std::string s = collapse(statement);
      if (!s.empty() && !std::regex_match(s, kForward)) mark_content();
      if (header) note_function(s, false);
      statement.clear();
      continue;
    }
    if (c == '{') {
      const std::string head = collapse(statement);
      std::smatch m;
      if (at_namespace_scope() && std::regex_match(head, m, kNamespaceHead)) {
        NamespaceBlock block{rel, statement_line, {}, true, m[1].str().empty() || in_anonymous()};
        const std::string outer = qualified();
        const std::string own = m[1];
        block.name = own.empty() ? std::string() : (outer.empty() ? own : outer + "::" + own);
        out.namespaces.push_back(block);
        stack.push_back({static_cast<int>(out.namespaces.size()) - 1});
      } else {
        mark_content();
        note_function(head, true);
        stack.push_back({-1});
      }
      statement.clear();
      continue;
    }
    if (c == '}') {
      if (!stack.empty()) stack.pop_back();
      statement.clear();
      continue;
    }
    if (statement.find_first_not_of(' ') == std::string::npos) statement_line = line;
    statement += c;
  }
  return out;
}

const std::map<std::string, FileStructure>& structures() {
  static const std::map<std::string, FileStructure> all = [] {
    std::map<std::string, FileStructure> out;
    for (const auto& rel : source_files()) out.emplace(rel, read_structure(rel));
    return out;
  }();
  return all;
}

TEST(ModuleLayering, TheReaderFindsNamespacesAndFunctions) {
  const auto& dispatch = structures().at("commands/dispatch.h");
  ASSERT_FALSE(dispatch.namespaces.empty());
  EXPECT_EQ(dispatch.namespaces.front().name, "vl");
  std::set<std::string> declared;
  for (const auto& f : dispatch.functions) declared.insert(f.name);
  EXPECT_TRUE(declared.count("invoke_dispatch")) << ::testing::PrintToString(declared);
  EXPECT_TRUE(declared.count("command_not_found")) << ::testing::PrintToString(declared);

  bool defined = false;
  for (const auto& f : structures().at("commands/dispatch.cpp").functions)
    defined = defined || (f.definition && f.name == "invoke_dispatch");
  EXPECT_TRUE(defined);
  // A body in an anonymous namespace is not a definition of anything a header declares.
  for (const auto& f : structures().at("commands/dispatch.cpp").functions) EXPECT_NE(f.name, "run_body");
}

// A function declared in one module's header and defined in another's source is a tie no
// include line shows: the lower module then needs the higher one at link time. What a module
// declares it defines itself; what a higher module must provide is handed down at run time.
TEST(ModuleLayering, FunctionsAreDefinedInTheModuleThatDeclaresThem) {
  std::map<std::string, std::set<std::string>> declared_in;  // name -> modules whose headers declare it
  for (const auto& [rel, s] : structures())
    for (const auto& f : s.functions)
      if (!f.definition) declared_in[f.name].insert(module_of(rel));
  std::vector<std::string> wrong;
  for (const auto& [rel, s] : structures()) {
    for (const auto& f : s.functions) {
      if (!f.definition) continue;
      auto it = declared_in.find(f.name);
      if (it == declared_in.end() || it->second.count(module_of(rel))) continue;
      wrong.push_back("src/" + rel + ":" + std::to_string(f.line) + " defines " + f.name + ", declared only in " +
                      ::testing::PrintToString(it->second));
    }
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// ---- namespaces ------------------------------------------------------------------------------

// Whether a file may open this namespace block. A module's namespace is vl:: and its folder
// ("desktop/gtk/secret" is vl::desktop::gtk::secret), or anything below it. util and commands
// are the vocabulary every module speaks and live in vl itself (util's own namespaces are named
// after their file: vl::fs in fs.h, vl::log in log_file.cpp); the mains are in vl. Anywhere:
// anonymous namespaces, blocks that only forward-declare, and vl::json for the specialisations of
// json::Codec.
std::string namespace_fault(const std::string& rel, const NamespaceBlock& block) {
  if (block.anonymous || block.forward_only || block.name == "vl::json") return {};
  const auto slash = rel.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  const std::string stem = fs::path(rel).stem().string();
  const std::string& name = block.name;
  auto at_or_below = [&](const std::string& ns) { return name == ns || name.rfind(ns + "::", 0) == 0; };
  if (folder.empty()) return name == "vl" ? "" : "the mains are in vl";
  if (folder == "util") {
    if (name == "vl") return {};
    const std::string own = name.rfind("vl::", 0) == 0 ? name.substr(4, name.find("::", 4) - 4) : std::string();
    if (!own.empty() && (stem.rfind(own, 0) == 0 || own.rfind(stem, 0) == 0)) return {};
    return "util is in vl, its own namespaces named after their file";
  }
  if (folder == "commands") return name == "vl" || at_or_below("vl::detail") ? "" : "commands is in vl";
  // The release branch (vl::Branch and its names) is the launcher-wide vocabulary of
  // settings/branch.h, which nearly every module speaks.
  if (folder == "settings" && stem == "branch" && name == "vl") return {};
  std::string expected = "vl";
  std::stringstream parts(folder);
  for (std::string part; std::getline(parts, part, '/');) expected += "::" + part;
  return at_or_below(expected) ? "" : "expected " + expected;
}

TEST(ModuleNamespaces, FollowTheFolders) {
  std::vector<std::string> wrong;
  std::size_t seen = 0;
  for (const auto& [rel, s] : structures()) {
    for (const auto& block : s.namespaces) {
      ++seen;
      if (auto fault = namespace_fault(rel, block); !fault.empty())
        wrong.push_back("src/" + rel + ":" + std::to_string(block.line) + " opens " + block.name + ": " + fault);
    }
  }
  EXPECT_GT(seen, source_files().size() / 2);
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(ModuleNamespaces, TheRulesTellFoldersApart) {
  struct Case {
    const char* file;
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"archive/zip.h", "vl::archive", true},
      {"archive/zip.h", "vl::archive::zipname", true},
      {"archive/zip.h", "vl::update", false},
      {"desktop/gtk/secret/libsecret_store.cpp", "vl::desktop::gtk::secret", true},
      {"desktop/gtk/secret/libsecret_store.cpp", "vl::desktop", false},
      {"shell/setup.h", "vl::startup", false},
      {"ui/language.h", "vl", false},
      {"util/fs.h", "vl::fs", true},
      {"util/log_file.cpp", "vl::log", true},
      {"util/fs.h", "vl::log", false},
      {"commands/table.h", "vl", true},
      {"main.cpp", "vl", true},
      {"main.cpp", "vl::shell", false},
      {"chat/answer.cpp", "vl::json", true},
  };
  for (const auto& c : cases) {
    NamespaceBlock block{c.file, 1, c.name, false, false};
    EXPECT_EQ(namespace_fault(c.file, block).empty(), c.allowed) << c.file << " " << c.name;
  }
  NamespaceBlock forward{"ui/commands.h", 1, "vl", true, false};
  EXPECT_TRUE(namespace_fault("ui/commands.h", forward).empty()) << "a block that only forward-declares";
}

}  // namespace
