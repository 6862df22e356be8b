// The update module's pure parts: error texts, manifest and status records, archive names,
// the expected total of an answer, and the progress payload.
#include <gtest/gtest.h>

#include "update/download.h"
#include "update/error.h"
#include "update/manifest.h"
#include "update/status.h"

using namespace vl;
using update::Manifest;
using update::UpdateError;
using update::UpdateStatus;

namespace {
// Feeds hand-built values to the update module and compares the results, so no server takes part.
// The tests follow the path of an update: a manifest is decoded, classified against the installed
// state into a status, turned into an archive name, and its size then backs up the download total
// that progress reports show. Failures along that path are UpdateError values, whose texts and
// retry rule are checked first. The record built here is a shared starting point; tests change
// only the fields they are about.
Manifest manifest(std::string version = "1.2.0") {
  Manifest m;
  m.version = std::move(version);
  m.platform = "windows-x64";
  m.url = "https://cdn.example/builds/build-1.2.zip?sig=abc#top";
  m.size_bytes = 5000;
  // 64 characters, the length of a SHA-256 digest in hex.
  m.sha256 = std::string(64, 'a');
  m.changelog_html = "<p>x</p>";
  m.published_at = "2025-01-01T00:00:00Z";
  return m;
}
}  // namespace

TEST(UpdateError, TheTwelveTexts) {
  // The inner error's message already names the request, and the outer text only puts "HTTP error:
  // " in front of it.
  net::Error refused{net::ErrorKind::Connect, "error sending request for url (http://h/x): could not connect", 0};
  // The texts keep their arguments as given: the hash mismatch shows "AB" in upper case beside
  // "cd", and a missing branch arrives as the ready-made word "<missing>".
  const std::pair<UpdateError, std::string> cases[] = {
      {UpdateError::io("No space left on device (os error 28)"), "I/O error: No space left on device (os error 28)"},
      {UpdateError::http(refused), "HTTP error: error sending request for url (http://h/x): could not connect"},
      {UpdateError::url_build("relative URL without a base"), "URL build error: relative URL without a base"},
      {UpdateError::zip("bad entry"), "zip error: bad entry"},
      {UpdateError::unexpected_status(502), "manifest fetch returned unexpected status 502"},
      {UpdateError::platform_mismatch("windows-x64", "linux-x64"),
       "manifest platform mismatch: requested windows-x64, got linux-x64"},
      {UpdateError::branch_mismatch("test", "<missing>"), "manifest branch mismatch: requested test, got <missing>"},
      {UpdateError::hash_mismatch("AB", "cd"), "download hash mismatch: expected AB, got cd"},
      {UpdateError::bad_destination("../x.zip"), "destination has no parent / file_name: ../x.zip"},
      {UpdateError::rollback_failed("p", "r"),
       "rollback after extract failure also failed: primary error p; restore error r"},
      {UpdateError::branch_token_rejected(401), "branch token rejected: server returned 401"},
      {UpdateError::branch_not_configured(), "branch not configured on the server"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.text(), text);
}

TEST(UpdateError, WhatIsWorthARetry) {
  // Message and code stay the same for all kinds, so the kind alone decides the answer.
  auto http = [](net::ErrorKind k) { return UpdateError::http(net::Error{k, "x", 0}); };
  EXPECT_TRUE(http(net::ErrorKind::Timeout).transient());
  EXPECT_TRUE(http(net::ErrorKind::Connect).transient());
  EXPECT_TRUE(http(net::ErrorKind::Send).transient());
  EXPECT_TRUE(http(net::ErrorKind::Receive).transient());
  EXPECT_FALSE(http(net::ErrorKind::Url).transient());
  EXPECT_FALSE(http(net::ErrorKind::Redirect).transient());
  EXPECT_FALSE(http(net::ErrorKind::Tls).transient());
  // An error made from text alone carries no network kind that could mark it as passing, so a body
  // that cannot be decoded is not tried again.
  EXPECT_FALSE(UpdateError::http_text("error decoding response body: x").transient());
  EXPECT_TRUE(UpdateError::unexpected_status(500).transient());
  EXPECT_TRUE(UpdateError::unexpected_status(503).transient());
  // Together with the 500 above, this sets the border: server errors from 500 are worth another
  // try, 499 is not.
  EXPECT_FALSE(UpdateError::unexpected_status(499).transient());
  EXPECT_FALSE(UpdateError::branch_not_configured().transient());
  EXPECT_FALSE(UpdateError::branch_token_rejected(401).transient());
}

TEST(ManifestRecord, ReadingAndCompactWriting) {
  // The keys come in another order than the writer's, the size is the largest 64-bit value, and
  // one key is unknown. None of this may make the reading fail.
  auto m = json::decode<Manifest>(
      R"({"sha256":"AB","url":"http://h/a.zip","version":"1","platform":"windows-x64","size_bytes":18446744073709551615,)"
      R"("changelog_html":"","published_at":"p","unknown":[1,2]})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->size_bytes, 18446744073709551615ull);
  // Written in the record's own order and not in that of the input. The unknown key is dropped,
  // while the two optional keys missing from the input appear as null.
  EXPECT_EQ(json::write_compact(json::encode(*m)),
            R"({"version":"1","platform":"windows-x64","url":"http://h/a.zip","size_bytes":18446744073709551615,)"
            R"("sha256":"AB","changelog_html":"","published_at":"p","filename":null,"branch":null})");
  // In order: no sha256, a negative size, a repeated version, text after the object, a branch that
  // is not a string, and a web page in place of JSON.
  for (
      const char* bad : {
          R"({"url":"u","version":"1","platform":"p","size_bytes":1,"changelog_html":"","published_at":"p"})",
          R"({"sha256":"a","url":"u","version":"1","platform":"p","size_bytes":-1,"changelog_html":"","published_at":"p"})",
          R"({"sha256":"a","url":"u","version":"1","version":"2","platform":"p","size_bytes":1,"changelog_html":"","published_at":"p"})",
          R"({"sha256":"a","url":"u","version":"1","platform":"p","size_bytes":1,"changelog_html":"","published_at":"p"}x)",
          R"({"sha256":"a","url":"u","version":"1","platform":"p","size_bytes":1,"changelog_html":"","published_at":"p","branch":5})",
          "<html>",
      }) {
    EXPECT_FALSE(json::decode<Manifest>(bad).ok()) << bad;
  }
}

TEST(UpdateStatusRecord, KindsAndTheirKeysInOrder) {
  // The values are given by position: version, platform, install path, time of the last check and
  // the file manifest, which is absent here.
  install::InstalledState state{"1.2.0", "windows-x64", "/g", "t", std::nullopt};
  // Joins the keys in iteration order with a comma after each, so one string comparison covers
  // both which keys exist and their order.
  auto keys = [](const vl::Json& j) {
    std::string out;
    for (auto it = j.begin(); it != j.end(); ++it) out += it.key() + ",";
    return out;
  };
  // The second argument has three forms: a manifest, an empty optional when there is no release,
  // or a failure. The explicit optional keeps the first two apart from the third.
  auto up = update::classify_update(state, std::optional<Manifest>(manifest("1.2.0")), "now");
  EXPECT_EQ(up.kind, UpdateStatus::Kind::UpToDate);
  EXPECT_EQ(keys(up.to_json()), "kind,installed_version,installed_path,checked_at,manifest,");
  EXPECT_EQ(up.to_json()["kind"], "up_to_date");
  EXPECT_EQ(up.to_json()["checked_at"], "now");
  EXPECT_EQ(up.to_json()["installed_path"], "/g");

  // Versions are compared byte for byte: a trailing space is another version.
  auto avail = update::classify_update(state, std::optional<Manifest>(manifest("1.2.0 ")), "now");
  EXPECT_EQ(avail.kind, UpdateStatus::Kind::UpdateAvailable);
  EXPECT_EQ(keys(avail.to_json()), "kind,installed,manifest,");
  // The installed state is nested under its own key here, while the up-to-date form spreads
  // version and path over the top level.
  EXPECT_EQ(
      json::write_compact(avail.to_json()["installed"]),
      R"({"installed_version":"1.2.0","installed_platform":"windows-x64","installed_path":"/g","last_check_utc":"t","file_manifest":null})");

  auto fresh = update::classify_update(std::nullopt, std::optional<Manifest>(manifest()), "now");
  EXPECT_EQ(keys(fresh.to_json()), "kind,manifest,");
  EXPECT_EQ(fresh.to_json()["kind"], "not_installed");
  // With nothing installed, a missing release still counts as "not_installed", and the manifest
  // key stays with null. The same empty answer for an installed game gives "no_release_yet" below.
  auto nothing = update::classify_update(std::nullopt, std::optional<Manifest>(), "now");
  EXPECT_EQ(json::write_compact(nothing.to_json()), R"({"kind":"not_installed","manifest":null})");

  auto none_yet = update::classify_update(state, std::optional<Manifest>(), "now");
  EXPECT_EQ(keys(none_yet.to_json()), "kind,installed,");
  EXPECT_EQ(none_yet.to_json()["kind"], "no_release_yet");

  // A failed fetch is reported as such even when nothing is installed; the message is the error's
  // own text.
  auto down = update::classify_update(std::nullopt, fail(UpdateError::unexpected_status(502)), "now");
  EXPECT_EQ(json::write_compact(down.to_json()),
            R"({"kind":"network_error","message":"manifest fetch returned unexpected status 502","installed":null})");
  // The failure does not hide the installed game: its record travels along, so the version can
  // still be read from the status.
  auto down_installed = update::classify_update(state, fail(UpdateError::branch_not_configured()), "now");
  EXPECT_EQ(down_installed.to_json()["installed"]["installed_version"], "1.2.0");
}

TEST(ArchiveName, FromFilenameOrUrlAndRefusedNames) {
  struct Case {
    // A blank name counts as absent and falls back to the URL, but a bad one such as ".." is
    // refused outright, even though the URL would give a usable name. The row with the zero byte
    // passes its length of 6, since the string would otherwise end after "a".
    std::optional<std::string> filename;
    // Query and fragment are cut at whichever comes first, before the last segment is taken:
    // "a.zip?x=/y/z.zip" gives "a.zip", not "z.zip". An empty last segment becomes "download.zip".
    std::string url;
    std::string want;  // "" = refused
  } cases[] = {
      {"  build-1.2.zip \t", "https://h/x.zip", "build-1.2.zip"},
      {std::nullopt, "https://h/builds/build-1.2.zip?sig=abc#top", "build-1.2.zip"},
      {"   ", "https://h/builds/build-1.2.zip#top?x", "build-1.2.zip"},
      {"", "https://h/builds/a.zip?x=/y/z.zip", "a.zip"},
      {std::nullopt, "https://h/builds/", "download.zip"},
      {std::nullopt, "https://h/builds/?name=a.zip", "download.zip"},
      {"..", "https://h/a.zip", ""},
      {".", "https://h/a.zip", ""},
      {"../evil.zip", "https://h/a.zip", ""},
      {"sub/a.zip", "https://h/a.zip", ""},
      {"sub\\a.zip", "https://h/a.zip", ""},
      {"C:a.zip", "https://h/a.zip", ""},
      {"a.zip:stream", "https://h/a.zip", ""},
      {std::string("a\0.zip", 6), "https://h/a.zip", ""},
      {std::nullopt, "https://h/builds/..", ""},
      {std::nullopt, "https://h/builds/a:b.zip", ""},
  };
  for (const auto& c : cases) {
    Manifest m = manifest();
    m.filename = c.filename;
    m.url = c.url;
    auto name = update::download_file_name(m);
    if (c.want.empty()) {
      ASSERT_FALSE(name.ok()) << c.url;
      EXPECT_EQ(name.error().kind, UpdateError::Kind::BadDestination);
      // rfind with position 0 can match only at the very start, so the result is 0 exactly when
      // the text begins with this prefix.
      EXPECT_EQ(name.error().text().rfind("destination has no parent / file_name: ", 0), 0u);
    } else {
      ASSERT_TRUE(name.ok()) << c.url << ": " << name.error().text();
      EXPECT_EQ(*name, c.want);
    }
  }
  // The suffix is added after the full name, so ".zip" stays. A path that ends in a slash has no
  // file name, and "download" stands in for it.
  EXPECT_EQ(update::partial_path("/d/downloads/prod/a.zip"), std::filesystem::path("/d/downloads/prod/a.zip.partial"));
  EXPECT_EQ(update::partial_path("/d/downloads/prod/"), std::filesystem::path("/d/downloads/prod/download.partial"));
}

TEST(ArchiveTotal, ContentLengthContentRangeAndFallbacks) {
  auto head = [](net::Headers h) {
    net::Response r;
    r.headers = std::move(h);
    return r;
  };
  struct Case {
    net::Headers headers;
    // True when the server continued from the offset. Content-Range is then the source of the
    // total; otherwise the answer is the whole file and Content-Length gives it.
    bool resumed;
    std::uint64_t offset;
    // Without a usable total the manifest's 5000 is taken, but never less than what is already
    // there: offset 1000 gives 5000, offset 6000 gives 6000. "50x", a trailing control byte and a
    // number beyond 64 bits all count as unusable, whereas "+7000" is read as 7000.
    std::uint64_t want;
  } cases[] = {
      {{{"content-length", "4000"}}, false, 0, 4000},
      {{}, false, 0, 5000},                               // no Content-Length: the manifest's size
      {{{"content-length", "4000"}}, false, 1000, 4000},  // a 200 to a range: the whole answer
      {{{"content-range", "bytes 1000-4999/5000"}}, true, 1000, 5000},
      {{{"content-range", "bytes 1000-8999/9000"}}, true, 1000, 9000},
      {{{"content-range", "bytes 1000-4999/+7000"}}, true, 1000, 7000},
      {{{"content-range", "bytes 1000-4999/*"}}, true, 1000, 5000},
      {{{"content-range", "bytes 1000-4999/*"}}, true, 7000, 7000},
      {{}, true, 1000, 5000},
      {{}, true, 6000, 6000},
      {{{"content-range", "bytes 1000-4999/50x"}}, true, 1000, 5000},
      {{{"content-range", "bytes 1000-4999/99999999999999999999"}}, true, 1000, 5000},
      {{{"content-range", "bytes 1000-4999/5000\x01"}}, true, 1000, 5000},
      {{{"content-range", "bytes */5000"}}, true, 5000, 5000},
  };
  for (const auto& c : cases) {
    // The message looks at the first header only when there is one, as two resumed rows and one
    // fresh row have none.
    EXPECT_EQ(update::parse_content_range(head(c.headers), 5000, c.resumed, c.offset), c.want)
        << (c.headers.empty() ? "" : c.headers[0].second) << " offset " << c.offset;
  }
}

TEST(UpdateProgress, PayloadKeysInRecordOrder) {
  // Both numbers lie far above 32 bits, so a narrower counter would show. The ull suffix is needed
  // because shifting a plain int by 40 is undefined.
  EXPECT_EQ(json::write_compact(update::progress_payload(1ull << 40, 5ull << 40, update::UpdatePhase::Download)),
            R"({"bytes_downloaded":1099511627776,"total_bytes":5497558138880,"phase":"download"})");
  EXPECT_EQ(json::write_compact(update::progress_payload(0, 0, update::UpdatePhase::Extract)),
            R"({"bytes_downloaded":0,"total_bytes":0,"phase":"extract"})");
  EXPECT_EQ(update::phase_name(update::UpdatePhase::Verify), "verify");
}
