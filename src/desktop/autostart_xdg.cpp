/*
 * Turns launch at login on and off through one desktop entry file, which is the only record of the
 * setting. For enable, program picks the executable, exec_value quotes it and adds the argument,
 * and entry_text wraps the result for an atomic write. is_enabled goes the other way: it parses
 * the file and compares its Exec value with what exec_value gives at that moment. Writer and
 * reader therefore have to agree on quoting and escaping, or an entry just written would read as
 * disabled.
 */
#include "desktop/autostart_xdg.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "desktop/product.h"
#include "util/fs.h"
#include "util/json_record.h"
#include "util/posix.h"

namespace vl::desktop {

namespace {
// The characters the freedesktop Desktop Entry format reserves in Exec arguments: an argument
// holding any of them must be quoted.
bool is_reserved(char c) {
  // The percent sign is not listed because exec_quote_arg doubles it whether or not the argument
  // is quoted.
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '"':
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`':
      return true;
    default:
      return false;
  }
}

constexpr std::string_view kGroup = "[Desktop Entry]";

// The keys of the main group of an entry file, later keys winning as in a key file reader.
struct EntryKeys {
  // An unset optional marks an absent key, which equals no string in the comparisons of
  // is_enabled.
  std::optional<std::string> exec, hidden, gnome_enabled;
};

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

EntryKeys read_entry_keys(std::string_view text) {
  EntryKeys keys;
  bool in_group = false;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header leaves the group, so an Exec under a later group cannot replace the main
      // one.
      in_group = line == kGroup;
      continue;
    }
    if (!in_group) continue;
    // Splits at the first equals sign, so the value may contain more of them.
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim_blanks(line.substr(0, eq));
    // Trimming comes before unescaping, so a blank written as \s at either edge survives.
    auto value = unescape_entry_value(trim_blanks(line.substr(eq + 1)));
    if (key == "Exec")
      keys.exec = value;
    else if (key == "Hidden")
      keys.hidden = value;
    else if (key == "X-GNOME-Autostart-enabled")
      keys.gnome_enabled = value;
  }
  return keys;
}
}  // namespace

std::filesystem::path autostart_dir() {
  // An unset, empty or relative value falls through to the home folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "autostart";
  }
  auto home = fs::home_dir();
  if (home.empty()) return {};
  return home / ".config" / "autostart";
}

// Turns /opt/My $App/50% into "/opt/My \$App/50%%". An empty argument is quoted too, since it
// would otherwise vanish from the line.
std::string exec_quote_arg(std::string_view arg) {
  bool quote = arg.empty();
  for (char c : arg) quote = quote || is_reserved(c);
  std::string out;
  if (quote) out.push_back('"');
  for (char c : arg) {
    // These four characters are all reserved, so an argument holding one is always quoted and the
    // escape is never skipped.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
    if (c == '%') out.push_back('%');  // a lone % would start a field code
  }
  if (quote) out.push_back('"');
  return out;
}

// A second layer on top of exec_quote_arg: the \$ it produces is stored in the file as \\$, and
// unescape_entry_value takes this layer off again.
std::string escape_entry_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string unescape_entry_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A lone backslash at the end is kept as it is; an unknown pair such as \q also stays whole,
    // through the default case below.
    if (c != '\\' || i + 1 == value.size()) {
      out.push_back(c);
      continue;
    }
    char n = value[++i];
    switch (n) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        out.push_back('\\');
        out.push_back(n);
    }
  }
  return out;
}

XdgAutostart::XdgAutostart(std::filesystem::path exe) : exe_(std::move(exe)) {}

// Leaves exe_ empty on purpose, because program prefers a set exe_ over the sibling name.
std::unique_ptr<XdgAutostart> XdgAutostart::beside_this_program(std::string program_name) {
  auto a = std::make_unique<XdgAutostart>();
  a->sibling_name_ = std::move(program_name);
  return a;
}

Result<std::filesystem::path> XdgAutostart::program() const {
  if (!exe_.empty()) return exe_;
  std::error_code ec;
  auto self = posix::self_executable(ec);
  if (ec) return fail(fmt::format("cannot find the launcher's executable: {}", fs::os_error_text(ec.value())));
  if (sibling_name_.empty() || self.filename() == sibling_name_) return self;
  auto sibling = self.parent_path() / sibling_name_;
  struct stat st {};
  // A folder can pass the X_OK test as well, hence the check for a regular file. stat follows
  // symbolic links, so a link to a program is accepted.
  if (::stat(sibling.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(sibling.c_str(), X_OK) != 0) {
    return fail(
        fmt::format("cannot find the launcher's executable: no program {} beside {}", sibling.string(), self.string()));
  }
  return sibling;
}

Result<std::string> XdgAutostart::exec_value() const {
  auto exe = program();
  if (!exe) return fail(exe.error());
  const std::string& path = exe->native();
  // Entry files are UTF-8 text; a program path that is not cannot be written into one.
  if (!json::utf8_valid(path) || path.find('\0') != std::string::npos) {
    return fail("the launcher's path is not valid UTF-8 and cannot be written to an autostart entry");
  }
  // The argument is added after quoting; inside the quotes it would become part of the program's
  // path.
  return exec_quote_arg(path) + " --minimized";
}

Result<std::string> XdgAutostart::entry_text() const {
  auto exec = exec_value();
  if (!exec) return fail(exec.error());
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      kProductName, escape_entry_value(*exec));
}

// The text is built first, so a program that cannot be found fails the call before any folder or
// file is touched.
Status XdgAutostart::enable() {
  auto text = entry_text();
  if (!text) return fail(text.error());
  auto dir = autostart_dir();
  if (dir.empty()) return fail("no home folder to keep the autostart entry in");
  if (auto made = fs::create_dirs(dir); !made) {
    return fail(fmt::format("cannot create the autostart folder {}: {}", dir.string(), made.error()));
  }
  auto path = dir / kAutostartEntryName;
  if (auto written = fs::write_file_atomic(path, *text); !written) {
    return fail(fmt::format("cannot write the autostart entry {}: {}", path.string(), written.error().os_error));
  }
  return {};
}

Status XdgAutostart::disable() {
  auto dir = autostart_dir();
  if (dir.empty()) return {};  // nowhere an entry could be
  auto path = dir / kAutostartEntryName;
  // ENOENT and ENOTDIR both mean there is no entry, which is the wanted state. The program is not
  // looked up, so disabling works even when the executable is gone.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return fail(fmt::format("cannot remove the autostart entry {}: {}", path.string(), fs::os_error_text(errno)));
  }
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  auto dir = autostart_dir();
  if (dir.empty()) return false;
  auto path = dir / kAutostartEntryName;
  auto file = fs::read_file(path);
  if (file.outcome == fs::ReadOutcome::NotFound) return false;
  if (file.outcome == fs::ReadOutcome::Failed) {
    return fail(fmt::format("cannot read the autostart entry {}: {}", path.string(), file.error));
  }
  // Reached only when an entry file exists, so without one the answer is false even if the program
  // cannot be found.
  auto exec = exec_value();
  if (!exec) return fail(exec.error());
  auto keys = read_entry_keys(file.bytes);
  // Both sides are unescaped but still quoted. After a move from /opt/a to /opt/b the old entry
  // differs here and counts as off until enable rewrites it.
  if (keys.exec != *exec) return false;  // another program's entry, or an older install's
  if (keys.hidden == "true") return false;
  if (keys.gnome_enabled == "false") return false;
  return true;
}

}  // namespace vl::desktop
