// Every event the back end sends is named once, by a constant in the header of the module that
// sends it (docs/architecture.md, "Adding an event"): read from the sources of src/, no call of
// emit, emit_to or a module's own emit function passes the event's name as a string literal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(VL_TEST_SOURCE_DIR) / "src";

// The text as code alone, line for line: comments blanked and the inside of every string and
// character literal filled with "x", so only the quotes show where a literal stands.
std::string code_only(const std::string& text) {
  std::string out = text;
  const auto fill = [&out](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = 'x';
    }
  };
  for (std::size_t i = 0; i < out.size();) {
    const char c = out[i];
    if (c == 'R' && i + 1 < out.size() && out[i + 1] == '"' &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(out[i - 1])) || out[i - 1] == '_'))) {
      // A raw string: R"delim( ... )delim".
      const auto open = out.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + out.substr(i + 2, open - i - 2) + "\"";
      const auto end = out.find(close, open);
      const auto stop = end == std::string::npos ? out.size() : end + close.size();
      fill(i + 2, stop - 1);
      i = stop;
    } else if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1])) != 0) {
      ++i;  // a digit separator: 30'000
    } else if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      for (; j < out.size() && out[j] != c; ++j) {
        if (out[j] == '\\') ++j;
      }
      fill(i + 1, j);
      i = j + 1;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const auto end = out.find("*/", i + 2);
      const auto stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
    } else {
      ++i;
    }
  }
  return out;
}

// The arguments of the call whose "(" is at open in code_only's text, split at its top-level
// commas (a literal holds no comma or bracket there).
std::vector<std::string> call_arguments(const std::string& code, std::size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (std::size_t i = open + 1; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0) return args;
    }
    if (c == ',' && depth == 0) {
      args.emplace_back();
      continue;
    }
    args.back() += c;
  }
  return args;
}

bool is_literal(const std::string& arg) {
  static const std::regex kLiteral(R"(^\s*((u8|u|U|L)?R?"|(std::)?string(_view)?\s*[({]\s*"))");
  return std::regex_search(arg, kLiteral);
}

// "line <n>: <call>" for every call in text that names its event with a literal.
std::vector<std::string> literal_event_names(const std::string& text) {
  static const std::regex kCall(R"(\b(emit|emit_|emit_to)\s*\()");
  const std::string code = code_only(text);
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), kCall); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const std::size_t open = static_cast<std::size_t>(m.position(0) + m.length(0)) - 1;
    const auto args = call_arguments(code, open);
    const std::size_t event = m[1] == "emit_to" ? 1 : 0;
    if (event >= args.size() || !is_literal(args[event])) continue;
    // Reported as the source has it (the positions of code_only's text are the source's).
    const auto at = static_cast<std::size_t>(m.position(0));
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    found.push_back("line " + std::to_string(line) + ": " + text.substr(at, text.find('\n', at) - at));
  }
  return found;
}

TEST(EventNames, TheReaderFindsALiteralNameInEveryFormOfCall) {
  struct Case {
    const char* code;
    bool refused;
  } cases[] = {
      {R"c(app.emit("update-progress", payload);)c", true},
      {R"c(app.emit_to(kToastLabel, "toast://show", payload);)c", true},
      {R"c(emit_("chat-state", chat_state_payload(false, false));)c", true},
      {"app.emit(\n    \"game-exited\",\n    Json{{\"exit_code\", 1}});", true},
      {R"c(app.emit(std::string("x"), p);)c", true},
      {R"c(app.emit(kUpdateProgressEvent, progress_payload(1'000, 2, phase));)c", false},
      {"std::chrono::milliseconds d{1'000};\napp.emit(\"after-a-digit-separator\", p);", true},
      {R"c(app.emit_to("toast", kToastShowEvent, p);)c", false},  // a window's label, not an event
      {R"c(app.emit(event, payload);)c", false},
      {R"c(app.emit(kGameExitedEvent, Json{{"exit_code", f("a, b")}});)c", false},
      {R"c(// app.emit("in-a-comment", p);)c", false},
      {R"c(/* app.emit("in-a-block", p); */ app.emit(kName, p);)c", false},
      {R"c(const char* s = "app.emit(\"quoted\", p)"; app.emit(kName, p);)c", false},
      {R"c(const char* s = R"js(emit("in-a-raw-string"))js"; app.emit(kName, p);)c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!literal_event_names(c.code).empty(), c.refused) << c.code;
}

TEST(EventNames, EveryEventIsSentByItsConstant) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    ++files;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& call : literal_event_names(text)) {
      ADD_FAILURE() << fs::relative(entry.path(), kSrc).generic_string() << " " << call
                    << ": name the event by a constant in the module's header";
    }
  }
  EXPECT_GT(files, 0u) << "no sources under " << kSrc;
}

}  // namespace
