// The settings file's reading rules and its exact written form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/settings.h"

using namespace vl;
using settings::LauncherSettings;
using settings::SettingsError;

namespace {
// Holds the settings reader and writer to fixed texts, passed as strings without touching a file.
// The reader's table pairs an input with either the full record it must give or the kind and
// wording of its refusal. The writer is compared byte for byte, once with defaults and once with a
// fully changed record, and that second output goes back through the reader to show that the two
// agree. The small helpers build deep nesting and records that differ from the defaults in a few
// fields.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// Starts from the defaults and lets the callback change what the case is about, so a row names
// only the fields its text sets. The parameter is a plain function pointer, so the lambdas passed
// in cannot capture anything.
LauncherSettings with(void (*f)(LauncherSettings&)) {
  LauncherSettings s;
  f(s);
  return s;
}
}  // namespace

TEST(SettingsFormat, ReaderAcceptsAndRefuses) {
  struct Case {
    const char* what;
    std::string text;
    // An empty optional marks a case that must be refused; the two fields below are read only
    // then.
    std::optional<LauncherSettings> accepted;  // the record read, or refused:
    SettingsError::Kind kind = SettingsError::Kind::Json;
    // Left empty, it means that only the kind of the refusal is compared, not its wording.
    std::string error = {};  // the detail of the refusal (exact)
  };
  const LauncherSettings defaults;
  // Columns count from 1 and point at the last byte consumed: in {"branch": "beta"} the closing
  // quote of "beta" is byte 17. For the nesting limit, six bytes come before the brackets and the
  // outer object is level one, so the 128th bracket is level 129 and sits at column 134. A
  // repeated key is refused at its own closing quote, column 41, before its second value is looked
  // at.
  const Case cases[] = {
      {"empty object", "{}", defaults},
      {"surrounding white space", " \t\r\n{}\r\n ", defaults},
      {"unknown keys of any kind", R"({"theme": {"a": [1, null, {"b": 2.5}]}, "Branch": 7})", defaults},
      {"nullable keys null",
       R"({"last_played_at": null, "active_play_started_at": null, "telemetry_install_id": null})", defaults},
      {"branch as a unit object", R"({"branch": {"public_test": null}})",
       with([](LauncherSettings& s) { s.branch = Branch::PublicTest; })},
      {"extreme signed values",
       R"({"last_seen_push_id": -9223372036854775808, "cleared_push_floor_id": 9223372036854775807})",
       with([](LauncherSettings& s) {
         // The lowest value has no positive counterpart in 64 bits, so a reader that parsed the
         // digits first and negated them afterwards would fail here.
         s.last_seen_push_id = INT64_MIN;
         s.cleared_push_floor_id = INT64_MAX;
       })},
      {"largest playtime", R"({"total_playtime_seconds": 18446744073709551615})",
       with([](LauncherSettings& s) { s.total_playtime_seconds = UINT64_MAX; })},
      {"array by position, the rest defaults", R"([true, "dev", false])", with([](LauncherSettings& s) {
         // Positions follow the order in which the writer puts out the keys, so the second value
         // is the branch and the third the notifications switch. There are 17 fields, which is why
         // the row with 18 values is refused.
         s.dev_mode_unlocked = true;
         s.branch = Branch::Dev;
         s.notifications_enabled = false;
       })},
      {"empty array", "[]", defaults},
      {"128 levels of nesting", "{\"x\": " + nested(127) + "}", defaults},

      {"empty file", "", std::nullopt, SettingsError::Kind::Json, "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt, SettingsError::Kind::Json,
       "expected value at line 1 column 1"},
      {"text after the value", "{} x", std::nullopt, SettingsError::Kind::Json,
       "trailing characters at line 1 column 4"},
      {"second value", "{}{}", std::nullopt, SettingsError::Kind::Json, "trailing characters at line 1 column 3"},
      {"form feed is not white space", "\f{}", std::nullopt},
      {"129 levels of nesting", "{\"x\": " + nested(128) + "}", std::nullopt, SettingsError::Kind::Json,
       "recursion limit exceeded at line 1 column 134"},
      {"unknown branch", R"({"branch": "beta"})", std::nullopt, SettingsError::Kind::Json,
       "unknown variant `beta`, expected one of `prod`, `public_test`, `test`, `dev` at line 1 column 17"},
      {"branch in upper case", R"({"branch": "Prod"})", std::nullopt},
      {"null branch", R"({"branch": null})", std::nullopt, SettingsError::Kind::Json,
       "invalid type: null, expected value of enum at line 1 column 15"},
      {"numeric branch", R"({"branch": 0})", std::nullopt},
      {"unit object with a value", R"({"branch": {"dev": 1}})", std::nullopt},
      {"null close_to_tray", R"({"close_to_tray": null})", std::nullopt, SettingsError::Kind::Json,
       "invalid type: null, expected a boolean at line 1 column 22"},
      {"duplicate key after null", R"({"last_played_at": null, "last_played_at": "2025-01-01T00:00:00Z"})",
       std::nullopt, SettingsError::Kind::Json, "duplicate field `last_played_at` at line 1 column 41"},
      {"negative playtime", R"({"total_playtime_seconds": -1})", std::nullopt, SettingsError::Kind::Json,
       "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {"fractional playtime", R"({"total_playtime_seconds": 1.5})", std::nullopt, SettingsError::Kind::Json,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 30"},
      {"integer with exponent", R"({"last_seen_push_id": 1e3})", std::nullopt},
      {"signed key above the range", R"({"last_acked_push_id": 9223372036854775808})", std::nullopt},
      {"string for a boolean", R"({"notifications_enabled": "true"})", std::nullopt},
      {"muted_categories not a list", R"({"muted_categories": "news"})", std::nullopt},
      {"muted_categories with a number", R"({"muted_categories": ["news", 1]})", std::nullopt},
      {"18 values by position", "[false,\"prod\",true,false,false,0,0,0,true,[],0,null,null,null,null,null,null,1]",
       std::nullopt},
      {"not an object", "true", std::nullopt},
      {"invalid UTF-8", "{\"telemetry_install_id\": \"\xC3\x28\"}", std::nullopt, SettingsError::Kind::Io,
       "stream did not contain valid UTF-8"},
      {"UTF-8 surrogate", "{\"x\": \"\xED\xA0\x80\"}", std::nullopt, SettingsError::Kind::Io,
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = settings::parse_launcher_settings(c.text);
    if (c.accepted) {
      // The assertion stops the whole test, not just this row, because value() below needs a
      // successful result.
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
      // The whole record is compared, so a value that lands in the wrong field shows up as well as
      // one that is lost.
      EXPECT_EQ(r.value(), *c.accepted) << c.what;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.what;
    // Bad UTF-8 is reported as Io and not as Json, even when it sits under an unknown key such as
    // "x".
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().detail, c.error) << c.what;
    }
  }
}

TEST(SettingsFormat, ErrorTexts) {
  // The extra parentheses are needed: the preprocessor does not group by braces, so the comma
  // inside them would split the macro's arguments.
  EXPECT_EQ((SettingsError{SettingsError::Kind::Io, "Permission denied (os error 13)"}.text()),
            "I/O error: Permission denied (os error 13)");
  EXPECT_EQ((SettingsError{SettingsError::Kind::Json, "trailing characters at line 1 column 4"}.text()),
            "invalid settings JSON: trailing characters at line 1 column 4");
}

TEST(SettingsFormat, WriterBytesAreExact) {
  // The layout is part of the contract: two spaces of indent, a fixed key order, an empty list on
  // one line, unset optional values written as null instead of left out, and no line break after
  // the last brace.
  EXPECT_EQ(settings::serialize_launcher_settings(LauncherSettings{}),
            "{\n"
            "  \"dev_mode_unlocked\": false,\n"
            "  \"branch\": \"prod\",\n"
            "  \"notifications_enabled\": true,\n"
            "  \"launch_at_login\": false,\n"
            "  \"first_run_prompted\": false,\n"
            "  \"last_seen_push_id\": 0,\n"
            "  \"last_acked_push_id\": 0,\n"
            "  \"cleared_push_floor_id\": 0,\n"
            "  \"close_to_tray\": true,\n"
            "  \"muted_categories\": [],\n"
            "  \"total_playtime_seconds\": 0,\n"
            "  \"last_played_at\": null,\n"
            "  \"active_play_started_at\": null,\n"
            "  \"active_play_heartbeat_at\": null,\n"
            "  \"pending_chat_peer_id\": null,\n"
            "  \"pending_chat_peer_at\": null,\n"
            "  \"telemetry_install_id\": null\n"
            "}");

  // All 17 fields are moved off their defaults, so a field that the writer skips or the reader
  // ignores cannot pass by falling back to its default.
  LauncherSettings s;
  s.dev_mode_unlocked = true;
  s.branch = Branch::PublicTest;
  s.notifications_enabled = false;
  s.launch_at_login = true;
  s.first_run_prompted = true;
  s.last_seen_push_id = -5;
  s.last_acked_push_id = 9223372036854775807;
  s.cleared_push_floor_id = 12;
  s.close_to_tray = false;
  s.muted_categories = {"news", "Straße \"quoted\" back\\slash\n\x01"};
  // The largest unsigned 64-bit value; handled as signed anywhere on the way, it would come out as
  // -1.
  s.total_playtime_seconds = 18446744073709551615u;
  s.last_played_at = "2025-03-07T14:05:09.5Z";
  s.active_play_started_at = 1700000000;
  s.active_play_heartbeat_at = 1700000030;
  s.pending_chat_peer_id = 42;
  // Zero in an optional field is a set value and must be written as 0. A writer that tested the
  // number instead of its presence would put null here and lose it on the next read.
  s.pending_chat_peer_at = 0;
  s.telemetry_install_id = "0123456789abcdef0123456789abcdef";
  const std::string bytes = settings::serialize_launcher_settings(s);
  EXPECT_EQ(bytes,
            "{\n"
            "  \"dev_mode_unlocked\": true,\n"
            "  \"branch\": \"public_test\",\n"
            "  \"notifications_enabled\": false,\n"
            "  \"launch_at_login\": true,\n"
            "  \"first_run_prompted\": true,\n"
            "  \"last_seen_push_id\": -5,\n"
            "  \"last_acked_push_id\": 9223372036854775807,\n"
            "  \"cleared_push_floor_id\": 12,\n"
            "  \"close_to_tray\": false,\n"
            "  \"muted_categories\": [\n"
            "    \"news\",\n"
            "    \"Straße \\\"quoted\\\" back\\\\slash\\n\\u0001\"\n"
            "  ],\n"
            "  \"total_playtime_seconds\": 18446744073709551615,\n"
            "  \"last_played_at\": \"2025-03-07T14:05:09.5Z\",\n"
            "  \"active_play_started_at\": 1700000000,\n"
            "  \"active_play_heartbeat_at\": 1700000030,\n"
            "  \"pending_chat_peer_id\": 42,\n"
            "  \"pending_chat_peer_at\": 0,\n"
            "  \"telemetry_install_id\": \"0123456789abcdef0123456789abcdef\"\n"
            "}");
  // What the writer produces, the reader gives back unchanged.
  auto back = settings::parse_launcher_settings(bytes);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Equality here also covers the escaped text, the zero in an optional field and both 64-bit
  // limits, none of which may change on the way through.
  EXPECT_EQ(back.value(), s);
}
