/*
 * Builds the update's error values and turns them into text and a retry hint. The named factories
 * go through make(), which stores the kind and the fields its message needs; text() later switches
 * on the kind and formats those same fields. A factory and its case in text() therefore have to
 * agree on which field carries what, because the compiler cannot check it. transient() does not
 * look at the text: it decides from the kind with status or http_kind.
 */
#include "update/error.h"

#include <fmt/format.h>

#include "util/log_text.h"
#include "util/size_text.h"

namespace vl::update {

std::string UpdateError::text() const {
  switch (kind) {
    case Kind::Io:
      return fmt::format("I/O error: {}", detail);
    case Kind::Http:
      return fmt::format("HTTP error: {}", detail);
    case Kind::UrlBuild:
      return fmt::format("URL build error: {}", detail);
    case Kind::Zip:
      return fmt::format("zip error: {}", detail);
    case Kind::UnexpectedStatus:
      return fmt::format("manifest fetch returned unexpected status {}", status);
    case Kind::PlatformMismatch:
      return fmt::format("manifest platform mismatch: requested {}, got {}", first, second);
    case Kind::BranchMismatch:
      return fmt::format("manifest branch mismatch: requested {}, got {}", first, second);
    case Kind::HashMismatch:
      return fmt::format("download hash mismatch: expected {}, got {}", first, second);
    case Kind::BadDestination:
      return fmt::format("destination has no parent / file_name: {}", detail);
    case Kind::RollbackFailed:
      return fmt::format("rollback after extract failure also failed: primary error {}; restore error {}", first,
                         second);
    case Kind::BranchTokenRejected:
      return fmt::format("branch token rejected: server returned {}", status);
    case Kind::BranchNotConfigured:
      return "branch not configured on the server";
    case Kind::DiskSpace:
      return fmt::format("not enough disk space: {} needed, {} free", first, second);
    case Kind::SizeMismatch:
      return fmt::format("download size mismatch: the manifest says {} bytes, the server sent more", first);
    case Kind::BadDigest:
      return fmt::format("invalid manifest sha256 (not 64 hexadecimal characters): \"{}\"", detail);
  }
  // Each enumerator returns inside the switch, so this is reached only with a kind outside the
  // enumeration. Leaving out a default case lets the compiler warn when a new kind has no message.
  return detail;
}

bool UpdateError::transient() const {
  // Judged by number: 503 gives true, 404 gives false. BranchTokenRejected also carries a status
  // but falls to the next line and is never transient.
  if (kind == Kind::UnexpectedStatus) return status >= 500;
  // The http_kind test also guards the dereference below: errors built by http_text() leave it
  // empty.
  if (kind != Kind::Http || !http_kind) return false;
  switch (*http_kind) {
    case net::ErrorKind::Timeout:
    case net::ErrorKind::Connect:
    case net::ErrorKind::Send:
    case net::ErrorKind::Receive:
      return true;
    // Any other client failure counts as permanent, including a kind added to net::ErrorKind
    // later.
    default:
      return false;
  }
}

namespace {
// The three texts share one type, so swapped arguments still compile and only show up as a wrong
// message. http_kind stays empty here.
UpdateError make(UpdateError::Kind kind, std::string detail = {}, std::string first = {}, std::string second = {},
                 std::uint16_t status = 0) {
  UpdateError u;
  u.kind = kind;
  u.detail = std::move(detail);
  u.first = std::move(first);
  u.second = std::move(second);
  u.status = status;
  return u;
}
}  // namespace

UpdateError UpdateError::io(std::string os_text) { return make(Kind::Io, std::move(os_text)); }
UpdateError UpdateError::http(const net::Error& e) {
  UpdateError u = make(Kind::Http, e.message);
  // Set afterwards because make() has no parameter for it; without it a time-out would not count
  // as transient.
  u.http_kind = e.kind;
  return u;
}
UpdateError UpdateError::http_text(std::string text) { return make(Kind::Http, std::move(text)); }
UpdateError UpdateError::url_build(std::string why) { return make(Kind::UrlBuild, std::move(why)); }
UpdateError UpdateError::zip(std::string why) { return make(Kind::Zip, std::move(why)); }
UpdateError UpdateError::unexpected_status(std::uint16_t status) {
  return make(Kind::UnexpectedStatus, {}, {}, {}, status);
}
UpdateError UpdateError::platform_mismatch(std::string requested, std::string got) {
  return make(Kind::PlatformMismatch, {}, std::move(requested), std::move(got));
}
UpdateError UpdateError::branch_mismatch(std::string requested, std::string got) {
  return make(Kind::BranchMismatch, {}, std::move(requested), std::move(got));
}
UpdateError UpdateError::hash_mismatch(std::string expected, std::string got) {
  return make(Kind::HashMismatch, {}, std::move(expected), std::move(got));
}
UpdateError UpdateError::bad_destination(std::string path) { return make(Kind::BadDestination, std::move(path)); }
// swap_in() answers this when the backup could not be moved back either. It leaves "<game>.old" in
// place, and the next run's restore_lone_backup() tries that move again.
UpdateError UpdateError::rollback_failed(std::string primary, std::string restore) {
  return make(Kind::RollbackFailed, {}, std::move(primary), std::move(restore));
}
UpdateError UpdateError::branch_token_rejected(std::uint16_t status) {
  return make(Kind::BranchTokenRejected, {}, {}, {}, status);
}
UpdateError UpdateError::branch_not_configured() { return make(Kind::BranchNotConfigured); }
UpdateError UpdateError::disk_space(std::uint64_t needed, std::uint64_t free) {
  return make(Kind::DiskSpace, {}, human_size(needed), human_size(free));
}
UpdateError UpdateError::size_mismatch(std::uint64_t expected) {
  // Kept as plain decimal digits because text() adds the word "bytes": 1048576 reads "1048576
  // bytes".
  return make(Kind::SizeMismatch, {}, std::to_string(expected));
}
// The digest comes from the backend: control characters are shown escaped and a long one cut.
UpdateError UpdateError::bad_digest(std::string_view sha256) { return make(Kind::BadDigest, log_cut(sha256, 80)); }

}  // namespace vl::update
