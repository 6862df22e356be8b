// The front end's files embedded in the executable: one Brotli stream per file, keyed by its
// absolute path ("/index.html", "/assets/index-<hash>.js", ...). The build compresses every
// file of dist into one blob that the linker places in read-only data, with a sorted index
// beside it; a request decompresses its file as it is read, so nothing big is kept around.
//
// Thread safety: the table is constant; look-ups and streams may be used from any thread (one
// AssetStream by one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vl::desktop {

struct AssetEntry {
  std::string_view path;      // absolute, with a leading "/"
  std::uint64_t offset;       // of its stream in the blob
  std::uint64_t stored_size;  // bytes of the Brotli stream
  std::uint64_t size;         // bytes of the file
};

struct AssetTable {
  const AssetEntry* entries = nullptr;  // sorted by path
  std::size_t count = 0;
  const std::uint8_t* blob = nullptr;
  std::size_t blob_size = 0;
  // The blob is read-only data mapped from the executable's file (the embedded table): pages of
  // it that were read may be handed back and are read from the file again when next needed.
  bool file_backed = false;

  std::span<const AssetEntry> all() const { return {entries, count}; }
  // The entry stored under exactly this path, or null.
  const AssetEntry* find(std::string_view path) const;
  std::span<const std::uint8_t> stored(const AssetEntry& e) const;
};

// The table linked into this executable (defined by the generated index).
const AssetTable& embedded_assets();

// The content type of a file by its extension ("text/html", "text/javascript", "text/css",
// "font/ttf", "image/png", ...); "application/octet-stream" for anything unknown.
std::string_view content_type(std::string_view path);

// The table path a request's URL path asks for: "/" is the page "/index.html"; any other path
// is used as it stands (percent escapes are decoded; a path that does not decode is not found).
std::string asset_path_for(std::string_view url_path);

// The whole file, decompressed. Fails when the stream is damaged or its length is not the
// recorded one.
Result<std::string> read_asset(const AssetTable& table, const AssetEntry& entry);

// Hands back the pages that hold `entry`'s stored bytes, when the table is file-backed and the
// system can (a no-op otherwise). Without it every file the pages have asked for stays resident
// for the life of the process: the hero pictures alone are megabytes, a different one each day.
// A stream still reading these pages (or a neighbour's, on a shared page) reads them again from
// the file: the data is never written, so nothing is lost.
void release_stored_pages(const AssetTable& table, const AssetEntry& entry);

// Decompresses one file piece by piece.
class AssetStream {
 public:
  AssetStream(std::span<const std::uint8_t> stored, std::uint64_t size);
  ~AssetStream();
  AssetStream(const AssetStream&) = delete;
  AssetStream& operator=(const AssetStream&) = delete;

  // Fills out with the next bytes and answers how many; 0 at the end of the file. Fails when
  // the stream is damaged, ends early or holds more than the recorded size.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  std::uint64_t size() const { return size_; }

 private:
  struct Decoder;
  std::unique_ptr<Decoder> dec_;
  std::span<const std::uint8_t> in_;
  std::uint64_t size_ = 0;
  std::uint64_t produced_ = 0;
  bool decoder_done_ = false;
  bool finished_ = false;
};

}  // namespace vl::desktop
