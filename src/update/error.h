// The error of the game update: the manifest check, the archive download and the install run.
// Its text is what the commands answer and what the logs show; the front end picks its banner
// by the phrases "branch token rejected" and "branch not configured", so those texts stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"

namespace vl::update {

struct UpdateError {
  enum class Kind {
    Io,                   // detail: the OS error text
    Http,                 // detail: the HTTP client's error text (or a body that is no manifest)
    UrlBuild,             // detail: why the URL was refused
    Zip,                  // detail: the archive reader's error text
    UnexpectedStatus,     // status
    PlatformMismatch,     // first: requested, second: got
    BranchMismatch,       // first: requested, second: got
    HashMismatch,         // first: expected, second: got
    BadDestination,       // detail: the refused path or name
    RollbackFailed,       // first: primary error text, second: restore error text
    BranchTokenRejected,  // status
    BranchNotConfigured,
    DiskSpace,     // first: the space the extraction needs, second: the space that is free (both as text)
    SizeMismatch,  // first: the manifest's size_bytes (as text); the body ran past it and did not verify
    BadDigest,     // detail: the manifest's sha256 as it may be shown (not 64 hexadecimal characters)
  };
  Kind kind = Kind::Io;
  std::string detail;
  std::string first;
  std::string second;
  std::uint16_t status = 0;
  // For Http: what kind of client failure it was (decides whether a retry is worth it).
  std::optional<net::ErrorKind> http_kind;

  std::string text() const;
  // A time-out or a failure to connect, send or receive, or a status of 500 or above.
  bool transient() const;

  static UpdateError io(std::string os_text);
  static UpdateError http(const net::Error& e);
  static UpdateError http_text(std::string text);  // not a transfer failure: never transient
  static UpdateError url_build(std::string why);
  static UpdateError zip(std::string why);
  static UpdateError unexpected_status(std::uint16_t status);
  static UpdateError platform_mismatch(std::string requested, std::string got);
  static UpdateError branch_mismatch(std::string requested, std::string got);
  static UpdateError hash_mismatch(std::string expected, std::string got);
  static UpdateError bad_destination(std::string path);
  static UpdateError rollback_failed(std::string primary, std::string restore);
  static UpdateError branch_token_rejected(std::uint16_t status);
  static UpdateError branch_not_configured();
  static UpdateError disk_space(std::uint64_t needed, std::uint64_t free);
  static UpdateError size_mismatch(std::uint64_t expected);
  static UpdateError bad_digest(std::string_view sha256);
};

}  // namespace vl::update
