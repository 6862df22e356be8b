#include "settings/branch.h"

#include <fmt/format.h>

#include "build_config.h"
#include "commands/table.h"
#include "settings/settings.h"
#include "util/log.h"
#include "util/sha256.h"

namespace vl {

std::string_view branch_name(Branch b) { return kBranchNames[static_cast<std::size_t>(b)]; }

std::optional<Branch> parse_branch(std::string_view name) {
  for (std::size_t i = 0; i < kBranchNames.size(); ++i) {
    if (name == kBranchNames[i]) return static_cast<Branch>(i);
  }
  return std::nullopt;
}

namespace {
bool needs_dev_mode(Branch b) { return b == Branch::Test || b == Branch::Dev; }
}  // namespace

Branch effective_branch(const settings::LauncherSettings& s) {
  if (needs_dev_mode(s.branch) && !s.dev_mode_unlocked) return Branch::Prod;
  return s.branch;
}

std::optional<std::string> branch_access_token(Branch b) {
  switch (b) {
    case Branch::Test:
      return std::string(build::kBranchTokenTest);
    case Branch::Dev:
      return std::string(build::kBranchTokenDev);
    case Branch::Prod:
    case Branch::PublicTest:
      break;
  }
  return std::nullopt;
}

// ---- developer password ------------------------------------------------------------------

namespace {
// UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",                                      // U+0085
    "\xC2\xA0",                                      // U+00A0
    "\xE1\x9A\x80",                                  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",  // U+2000 ...
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A",  // ... U+200A
    "\xE2\x80\xA8",                  // U+2028
    "\xE2\x80\xA9",                  // U+2029
    "\xE2\x80\xAF",                  // U+202F
    "\xE2\x81\x9F",                  // U+205F
    "\xE3\x80\x80",                  // U+3000
};

std::size_t white_space_prefix(std::string_view t) {
  for (auto ws : kWhiteSpace) {
    if (t.starts_with(ws)) return ws.size();
  }
  return 0;
}
// In well-formed UTF-8 a lead byte never appears inside another character, so a matching
// suffix is always a whole character.
std::size_t white_space_suffix(std::string_view t) {
  for (auto ws : kWhiteSpace) {
    if (t.ends_with(ws)) return ws.size();
  }
  return 0;
}
}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = white_space_suffix(text)) text.remove_suffix(n);
  return text;
}

bool dev_password_accepted(std::string_view password) {
  return sha256_hex(trim_white_space(password)) == build::kDevPasswordSha256;
}

// ---- commands ------------------------------------------------------------------------------

namespace {
// A name as it appears in a log line: in double quotes, with quotes, backslashes and control
// characters escaped, so a crafted name cannot forge or break log lines.
std::string quoted_for_log(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));  // C1 controls
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

// A command that takes no arguments.
Command without_args(std::string name, Runs runs, Result<Json> (*body)(desktop::App&)) {
  return Command{std::move(name), runs, [body](desktop::App& app, const Args&) { return body(app); }};
}

Result<Json> is_dev_mode_available(desktop::App&) { return Json(true); }

Result<Json> is_dev_mode_unlocked(desktop::App&) { return Json(settings::load_settings().dev_mode_unlocked); }

Result<Json> unlock_dev_mode(desktop::App&, const std::string& password) {
  auto log = log::get(log::kCore);
  if (!dev_password_accepted(password)) {
    log->info("unlock_dev_mode: password rejected");
    return Json(false);
  }
  auto r = settings::update_settings([](settings::LauncherSettings& s) { s.dev_mode_unlocked = true; });
  if (!r) return fail(r.error().text());
  log->info("unlock_dev_mode: unlocked");
  return Json(true);
}

Result<Json> lock_dev_mode(desktop::App&) {
  auto r = settings::update_settings([](settings::LauncherSettings& s) {
    s.dev_mode_unlocked = false;
    if (needs_dev_mode(s.branch)) s.branch = Branch::Prod;
  });
  if (!r) return fail(r.error().text());
  log::get(log::kCore)->info("lock_dev_mode: locked, branch={}", branch_name(r->branch));
  return Json(nullptr);
}

Result<Json> get_branch(desktop::App&) {
  return Json(std::string(branch_name(effective_branch(settings::load_settings()))));
}

Result<Json> set_branch(desktop::App&, const std::string& requested_name) {
  auto log = log::get(log::kCore);
  auto requested = parse_branch(requested_name);
  if (!requested) {
    log->warn("set_branch: unknown branch {}", quoted_for_log(requested_name));
    return fail(fmt::format("invalid branch: {}", requested_name));
  }
  bool refused = false;
  // A locked test or dev branch is kept as stored (not rewritten as prod): only lock_dev_mode
  // moves it back, and unlocking makes it effective again.
  auto r = settings::update_settings([&](settings::LauncherSettings& s) {
    if (!needs_dev_mode(*requested) || s.dev_mode_unlocked) {
      s.branch = *requested;
    } else {
      refused = true;
    }
  });
  if (!r) return fail(r.error().text());
  if (refused) {
    log->warn("set_branch: refused to switch to {} because dev mode is locked", branch_name(*requested));
    return fail("dev mode not unlocked");
  }
  log->info("set_branch: branch is now {}", branch_name(*requested));
  return Json(nullptr);
}
}  // namespace

void register_branch_commands(CommandTable& t) {
  t.add(without_args("is_dev_mode_available", Runs::Task, is_dev_mode_available));
  t.add(without_args("is_dev_mode_unlocked", Runs::Task, is_dev_mode_unlocked));
  t.add(make_command<std::string>("unlock_dev_mode", Runs::Task, {"password"}, unlock_dev_mode));
  t.add(without_args("lock_dev_mode", Runs::Task, lock_dev_mode));
  t.add(without_args("get_branch", Runs::Task, get_branch));
  t.add(make_command<std::string>("set_branch", Runs::Task, {"branch"}, set_branch));
}

}  // namespace vl

namespace vl::json {
bool Codec<vl::Branch>::decode(const Value& v, vl::Branch& out, Ctx& ctx) {
  int index = 0;
  if (!decode_unit_enum(v, vl::kBranchNames, index, ctx)) return false;
  out = static_cast<vl::Branch>(index);
  return true;
}
}  // namespace vl::json
