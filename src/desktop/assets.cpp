/*
 * Finds front-end files in a sorted table and decompresses them from one shared blob.
 * asset_path_for turns a request path into the form find expects, stored cuts an entry's
 * compressed bytes out of the blob, and AssetStream decodes them piece by piece, carrying its
 * input position and byte count from one read to the next. read_asset drives such a stream to its
 * confirmed end, and release_stored_pages lets the system drop the blob pages behind an entry.
 */
#include "desktop/assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>

#include "util/text.h"

namespace vl::desktop {

// Binary search, so entries must be sorted by path. lower_bound stops at the first path not below
// the wanted one: asking for "/b" among "/a" and "/c" lands on "/c", which the equality test turns
// into null.
const AssetEntry* AssetTable::find(std::string_view path) const {
  auto span = all();
  auto it = std::lower_bound(span.begin(), span.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == span.end() || it->path != path) return nullptr;
  return &*it;
}

std::span<const std::uint8_t> AssetTable::stored(const AssetEntry& e) const {
  // Checking offset first keeps the subtraction from wrapping; offset + stored_size could
  // overflow. An entry outside the blob yields an empty span.
  if (e.offset > blob_size || e.stored_size > blob_size - e.offset) return {};
  return {blob + e.offset, static_cast<std::size_t>(e.stored_size)};
}

void release_stored_pages(const AssetTable& table, const AssetEntry& entry) {
#if defined(__linux__)
  // Only a private read-only file mapping may drop its pages: on anonymous or written memory
  // MADV_DONTNEED would discard the bytes themselves.
  if (!table.file_backed) return;
  const auto stored = table.stored(entry);
  if (stored.empty()) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto down = [](std::uintptr_t a) { return a & ~(page - 1); };
  const auto up = [&down](std::uintptr_t a) { return down(a + page - 1); };
  const auto at = reinterpret_cast<std::uintptr_t>(stored.data());
  const auto blob = reinterpret_cast<std::uintptr_t>(table.blob);
  // The entry's pages, whole, but none that the blob shares with the program's other data.
  const auto first = std::max(down(at), up(blob));
  // With 4096-byte pages, a blob at 4196 of 20000 bytes and an entry at 5000 of 10000 bytes, this
  // releases 8192 to 16384: the page at 4096 also holds bytes from before the blob.
  const auto end = std::min(up(at + stored.size()), down(blob + table.blob_size));
  // A small entry on a shared edge page can leave first at or past end; the length would then
  // wrap. The call's result is ignored because a refusal only leaves the pages resident.
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#else
  (void)table;
  (void)entry;
#endif
}

std::string_view content_type(std::string_view path) {
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"}, {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},      {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"},
  };
  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension, while
  // "/a.min.JS" yields ".js".
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = ascii_lower(name.substr(dot));
  for (const auto& t : kTypes) {
    if (t.ext == ext) return t.mime;
  }
  return "application/octet-stream";
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// An empty result means the path is refused; every other result starts with "/".
std::string asset_path_for(std::string_view url_path) {
  if (url_path.empty() || url_path == "/") return "/index.html";
  std::string out;
  out.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    char c = url_path[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // Both hex digits must be present: "/a%4" has size 4 and its escape at index 2, so 2 + 2 >= 4
    // refuses it.
    if (i + 2 >= url_path.size()) return {};
    int hi = hex_value(url_path[i + 1]), lo = hex_value(url_path[i + 2]);
    if (hi < 0 || lo < 0) return {};
    char decoded = static_cast<char>(hi * 16 + lo);
    // An escaped separator or NUL would name a different path than the one written.
    if (decoded == '/' || decoded == '\0') return {};
    out += decoded;
    // Skips the two digits; the loop steps past the sign. Decoding happens once, so "%2541"
    // becomes "%41" and not "A".
    i += 2;
  }
  if (out.empty() || out[0] != '/') return {};
  return out;
}

struct AssetStream::Decoder {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  ~Decoder() {
    if (state != nullptr) BrotliDecoderDestroyInstance(state);
  }
};

// The stream keeps only a view of the stored bytes, so they must outlive it.
AssetStream::AssetStream(std::span<const std::uint8_t> stored, std::uint64_t size)
    : dec_(std::make_unique<Decoder>()), in_(stored), size_(size) {}

// Defined here because unique_ptr needs the complete Decoder to destroy it.
AssetStream::~AssetStream() = default;

Result<std::size_t> AssetStream::read(std::span<std::uint8_t> out) {
  if (dec_->state == nullptr) return fail("asset stream: out of memory");
  if (finished_ || out.empty()) return std::size_t{0};
  // Cannot wrap: each decode below is capped at the remaining bytes, so produced_ never passes
  // size_.
  const std::uint64_t remaining = size_ - produced_;
  if (remaining == 0) {
    // The recorded size is reached: the stream must end here. One byte of room tells a clean
    // end from a longer file.
    if (!decoder_done_) {
      std::uint8_t probe = 0;
      std::uint8_t* next_out = &probe;
      std::size_t avail_out = 1;
      const std::uint8_t* next_in = in_.data();
      std::size_t avail_in = in_.size();
      auto r = BrotliDecoderDecompressStream(dec_->state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      in_ = in_.subspan(in_.size() - avail_in);
      if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_out == 0)
        return fail("asset stream: longer than its recorded size");
    }
    if (!in_.empty()) return fail("asset stream: trailing bytes after its end");
    finished_ = true;
    return std::size_t{0};
  }
  if (decoder_done_) return fail("asset stream: shorter than its recorded size");
  std::uint8_t* next_out = out.data();
  // With size 100, 90 produced and a 64-byte buffer, only 10 bytes are asked for; surplus data is
  // left for the probe above.
  std::size_t avail_out = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
  const std::size_t room = avail_out;
  const std::uint8_t* next_in = in_.data();
  std::size_t avail_in = in_.size();
  auto r = BrotliDecoderDecompressStream(dec_->state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
  in_ = in_.subspan(in_.size() - avail_in);
  const std::size_t got = room - avail_out;
  if (r == BROTLI_DECODER_RESULT_ERROR) {
    return fail(
        fmt::format("asset stream: damaged ({})", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec_->state))));
  }
  // The end may arrive together with the last bytes. They are handed out now, and the next call
  // checks the total length.
  if (r == BROTLI_DECODER_RESULT_SUCCESS) decoder_done_ = true;
  if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && got == 0) return fail("asset stream: ends early");
  if (got == 0) return fail("asset stream: shorter than its recorded size");
  produced_ += got;
  return got;
}

Result<std::string> read_asset(const AssetTable& table, const AssetEntry& entry) {
  AssetStream stream(table.stored(entry), entry.size);
  std::string out;
  out.resize(static_cast<std::size_t>(entry.size));
  std::size_t at = 0;
  while (true) {
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(out.data()) + at, out.size() - at);
    // At the recorded size, a one-byte span lets the stream confirm its clean end.
    std::uint8_t tail = 0;
    // read answers an empty span with 0 before it checks anything, which would end this loop
    // without confirming the end.
    if (room.empty()) room = std::span<std::uint8_t>(&tail, 1);
    auto n = stream.read(room);
    if (!n) return fail(fmt::format("{}: {}", entry.path, n.error()));
    if (*n == 0) break;
    at += *n;
  }
  return out;
}

}  // namespace vl::desktop
