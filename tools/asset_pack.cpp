// Packs the front end's distribution folder into the launcher: every regular file becomes one
// Brotli stream (checked to decompress to the file exactly) stored under its path with a
// leading "/". The streams are concatenated into one blob that the assembler embeds with
// .incbin; a generated C++ index gives each path's offset, stored size and file size.
//
//   asset_pack <dist folder> <output folder> <cache folder>
//
// Writes <output>/assets.blob and <output>/asset_index.cpp, each only when its content changes,
// so a build in which dist did not change relinks nothing. Compressed streams are cached by
// the SHA-256 of the file and the settings used, so changing one script does not recompress
// the 45 MB of images.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/assets/index-abc.js"
  fs::path source;
  std::string stream;
  std::uint64_t size = 0;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_if_changed(const fs::path& path, const std::string& data) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == data.size() && read_all(path) == data) return;
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string lower_ext(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

struct Settings {
  int quality;
  BrotliEncoderMode mode;
};

// Text and fonts shrink a lot and get the best (slow) setting; images and other formats that
// are compressed already barely shrink, so a fast setting costs nothing in size.
Settings settings_for(const std::string& path) {
  const std::string e = lower_ext(path);
  for (const char* pre : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".woff2", ".gz", ".br", ".zip", ".mp4", ".webm"}) {
    if (e == pre) return {5, BROTLI_MODE_GENERIC};
  }
  for (const char* font : {".ttf", ".otf", ".woff"}) {
    if (e == font) return {11, BROTLI_MODE_FONT};
  }
  return {11, BROTLI_MODE_TEXT};
}

constexpr int kWindowBits = 24;

std::string compress(const std::string& data, const Settings& s) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(s.quality, kWindowBits, s.mode, data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                             &out_size, reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

void check_roundtrip(const std::string& stream, const std::string& data, const std::string& path) {
  std::string back(data.size(), '\0');
  size_t back_size = back.size();
  auto r = BrotliDecoderDecompress(stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &back_size,
                                   reinterpret_cast<uint8_t*>(back.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || back_size != data.size() || back != data) {
    throw std::runtime_error("the Brotli stream of " + path + " does not decompress to the file");
  }
}

void pack_one(File& f, const fs::path& cache) {
  const std::string data = read_all(f.source);
  f.size = data.size();
  const Settings s = settings_for(f.path);
  const fs::path cached =
      cache / (sha256_hex(data) + "-q" + std::to_string(s.quality) + "-m" + std::to_string(static_cast<int>(s.mode)) +
               "-w" + std::to_string(kWindowBits) + ".br");
  std::error_code ec;
  if (fs::exists(cached, ec)) {
    f.stream = read_all(cached);
    try {
      check_roundtrip(f.stream, data, f.path);
      return;
    } catch (const std::exception&) {
      // A damaged cache entry is made again below.
    }
  }
  f.stream = compress(data, s);
  check_roundtrip(f.stream, data, f.path);
  write_if_changed(cached, f.stream);
}

// A C++ string literal of text; octal escapes for anything but plain printable ASCII, so no
// escape can run into the next character.
std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string index_source(const std::vector<File>& files, std::uint64_t blob_size) {
  std::ostringstream s;
  s << "// Generated by app/tools/asset_pack from the front end's dist folder; do not edit.\n"
    << "#include <iterator>\n\n"
    << "#include \"desktop/assets.h\"\n\n"
    << "extern \"C\" const unsigned char vl_embedded_assets_blob[];\n\n"
    << "namespace vl::desktop {\n\n"
    << "namespace {\n"
    << "constexpr AssetEntry kEntries[] = {\n";
  std::uint64_t offset = 0;
  for (const auto& f : files) {
    s << "    {" << cpp_literal(f.path) << ", " << offset << "u, " << f.stream.size() << "u, " << f.size << "u},\n";
    offset += f.stream.size();
  }
  if (files.empty()) s << "    {\"\", 0u, 0u, 0u},\n";
  s << "};\n"
    << "}  // namespace\n\n"
    << "const AssetTable& embedded_assets() {\n"
    << "  static const AssetTable table{kEntries, " << (files.empty() ? "0" : "std::size(kEntries)")
    << ", vl_embedded_assets_blob, " << blob_size << "u, true};\n"
    << "  return table;\n"
    << "}\n\n"
    << "}  // namespace vl::desktop\n";
  return s.str();
}

// Path, size and modification time of every file, and the settings that shape the output.
std::string stamp_of(const std::vector<File>& files) {
  std::ostringstream s;
  s << "asset_pack 2 window " << kWindowBits << "\n";
  for (const auto& f : files) {
    std::error_code ec;
    auto size = fs::file_size(f.source, ec);
    auto time = fs::last_write_time(f.source, ec).time_since_epoch().count();
    s << f.path << '\t' << size << '\t' << time << '\t' << settings_for(f.path).quality << '\n';
  }
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <dist folder> <output folder> <cache folder>\n", argv[0]);
    return 2;
  }
  try {
    const fs::path dist = argv[1], out = argv[2], cache = argv[3];
    if (!fs::is_directory(dist)) {
      throw std::runtime_error("the front-end folder " + dist.string() + " is missing (run `npm run build` in web/)");
    }
    fs::create_directories(out);
    fs::create_directories(cache);

    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      std::string rel = fs::relative(entry.path(), dist).generic_string();
      files.push_back(File{"/" + rel, entry.path(), {}, 0});
    }
    if (files.empty()) throw std::runtime_error("the front-end folder " + dist.string() + " holds no files");
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

    // Nothing to do when every file has the size and time it had at the last packing.
    const std::string manifest = stamp_of(files);
    const fs::path manifest_path = out / "dist.manifest";
    {
      std::error_code ec;
      if (fs::exists(out / "assets.blob", ec) && fs::exists(out / "asset_index.cpp", ec) &&
          fs::exists(manifest_path, ec) && read_all(manifest_path) == manifest) {
        return 0;
      }
    }

    // Largest first, so the long compressions start at once and the small ones fill in.
    std::vector<File*> order;
    order.reserve(files.size());
    for (auto& f : files) order.push_back(&f);
    std::sort(order.begin(), order.end(), [](File* a, File* b) {
      std::error_code ec;
      return fs::file_size(a->source, ec) > fs::file_size(b->source, ec);
    });
    std::atomic<std::size_t> next{0};
    std::mutex err_mu;
    std::string error;
    auto worker = [&] {
      while (true) {
        std::size_t i = next.fetch_add(1);
        if (i >= order.size()) return;
        try {
          pack_one(*order[i], cache);
        } catch (const std::exception& e) {
          std::lock_guard lk(err_mu);
          if (error.empty()) error = e.what();
        }
      }
    };
    std::vector<std::thread> pool;
    unsigned n =
        std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), static_cast<unsigned>(files.size())));
    for (unsigned i = 0; i < n; ++i) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (!error.empty()) throw std::runtime_error(error);

    std::string blob;
    for (const auto& f : files) blob += f.stream;
    write_if_changed(out / "assets.blob", blob);
    write_if_changed(out / "asset_index.cpp", index_source(files, blob.size()));
    write_if_changed(manifest_path, manifest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asset_pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
