// Download and verify a 1 GiB game archive from a loopback server: the launcher's resumable
// download (written and hashed while the bytes arrive) against `curl -s -o file URL` alone, and
// against curl followed by `openssl dgst -sha256 file` (the fastest hash a user has at hand).
// The sides take turns going first over the rounds; the medians and their ratios are printed.
//
//   bench_download_verify [size_in_MiB [rounds]]   (default 1024 MiB, 5 rounds)
#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_support.h"
#include "update/download.h"
#include "util/log.h"

namespace {

// The archive is a 16 MiB block of pseudo-random bytes, repeated: generated once, streamed
// from memory so the server costs as little as possible.
constexpr std::size_t kBlock = 16u << 20;

// Fills the block with an xorshift generator started from a fixed seed, so each run serves the
// same bytes. The seed must not be zero, since shifts and xors would then give zeros for ever, and
// kBlock must stay a multiple of 8 because each step copies 8 bytes.
std::string make_block() {
  std::string out(kBlock, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < kBlock; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&out[i], &x, 8);
  }
  return out;
}

// Hashes the archive without ever holding it whole, by feeding the same block again until size
// bytes are covered. A 20 MiB archive takes one full 16 MiB update and one of 4 MiB. The byte
// order must match what the server's content provider sends, or the launcher's verification fails.
std::string hex_sha256_of_stream(const std::string& block, std::uint64_t size) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (std::uint64_t off = 0; off < size; off += kBlock) {
    EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - off)));
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, d, &n);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    // Two hex digits and the terminating NUL.
    char b[3];
    std::snprintf(b, sizeof b, "%02x", d[i]);
    hex += b;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the digest and the rounds, whose own work would raise the figure.
  const double load_at_start = vl::bench::load_average();
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 5;
  const std::uint64_t size = mib << 20;
  vl::log::get(vl::log::kUpdate)->set_level(spdlog::level::warn);

  // mkdtemp replaces the X's in place, so it needs a writable string, and dir may be taken from
  // tmpl only after the call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vl-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  std::printf("working folder: %s (%s)\n", dir.c_str(), vl::bench::file_system_name(dir).c_str());

  const std::string block = make_block();
  std::printf("archive: %llu MiB, generating digest...\n", static_cast<unsigned long long>(mib));
  const std::string digest = hex_sha256_of_stream(block, size);

  httplib::Server server;
  server.Get("/builds/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/zip", [&](size_t offset, size_t length, httplib::DataSink& sink) {
      // Maps an archive offset to its place in the repeated block: offset 17 MiB reads from 1 MiB
      // into it. A write ends at the block's end or after 1 MiB, whichever is first, and httplib
      // calls again with a later offset for the rest.
      const std::size_t in_block = offset % kBlock;
      const std::size_t n = std::min<std::size_t>({length, kBlock - in_block, 1u << 20});
      return sink.write(block.data() + in_block, n);
    });
  });
  // Bound before the thread starts, because the URL needs the port the system picked.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/builds/game.zip";

  vl::update::Manifest m;
  m.version = "bench";
  m.platform = "windows-x64";
  m.url = url;
  m.size_bytes = size;
  m.sha256 = digest;
  m.filename = "game.zip";

  const auto ours_dir = dir / "ours";
  const auto file = dir / "curl.zip";
  // Paths that do not exist are no error to either call, so this also works before the first
  // download.
  auto clean = [&] {
    std::filesystem::remove_all(ours_dir);
    std::filesystem::remove(file);
  };
  const std::string curl = "curl -s -o " + vl::bench::quoted(file.string()) + " " + vl::bench::quoted(url);
  const std::string openssl = "openssl dgst -sha256 " + vl::bench::quoted(file.string()) + " > /dev/null";
  std::string failure;
  // The ratios below pick the sides by index, so the order here must stay launcher, curl,
  // curl+openssl.
  std::vector<vl::bench::Side> sides = {
      {"launcher", clean,
       [&] {
         auto r = vl::update::download_and_verify(ours_dir / "game.zip", m, {});
         if (!r) failure = r.error().text();
         return r.ok();
       }},
      {"curl", clean, [&] { return vl::bench::run_shell(curl) == 0; }},
      {"curl+openssl", clean, [&] { return vl::bench::run_shell(curl + " && " + openssl) == 0; }},
  };
  // A failure is only remembered here: returning at once would skip the clean-up and destroy a
  // joinable thread, which terminates the program.
  const bool ok = vl::bench::run_rounds(sides, rounds);
  clean();
  // Must come before the join, as listen_after_bind returns only once the server stops.
  server.stop();
  listener.join();
  std::filesystem::remove_all(dir);
  if (!ok) {
    if (!failure.empty()) std::fprintf(stderr, "launcher: %s\n", failure.c_str());
    return 1;
  }
  for (const auto& side : sides) {
    const double med = vl::bench::median(side.seconds);
    std::printf("%-13s median %.3f s (%.0f MiB/s), spread %.0f%% of the median; processor time %.2f s\n",
                side.name.c_str(), med, static_cast<double>(mib) / med, 100 * vl::bench::spread(side.seconds),
                vl::bench::median(side.cpu_seconds));
  }
  const double ours = vl::bench::median(sides[0].seconds);
  // Below 1 the launcher is faster: 2.2 s against curl's 2.0 s gives 1.10x. A missed goal is only
  // printed and leaves the exit status at 0.
  const double vs_curl = ours / vl::bench::median(sides[1].seconds);
  const double vs_tools = ours / vl::bench::median(sides[2].seconds);
  std::printf("launcher / curl -o alone: %.2fx (goal at most 1.10x: %s)\n", vs_curl, vl::bench::verdict(vs_curl, 1.10));
  std::printf("launcher / curl + openssl dgst: %.2fx\n", vs_tools);
  vl::bench::print_conditions(rounds, load_at_start);
  return 0;
}
