// Download and verify a 1 GiB game archive from a loopback server: the launcher's resumable
// download (hashing while the bytes arrive) against what a user would otherwise run,
// `curl -s -o file URL` followed by `sha256sum file`. Prints the times and the ratio.
//
//   bench_download_verify [size_in_MiB]   (default 1024)
#include <httplib.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "update/download.h"
#include "util/log.h"

namespace {
using Clock = std::chrono::steady_clock;

// The archive is a 16 MiB block of pseudo-random bytes, repeated: generated once, streamed
// from memory so the server costs as little as possible.
constexpr std::size_t kBlock = 16u << 20;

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
    char b[3];
    std::snprintf(b, sizeof b, "%02x", d[i]);
    hex += b;
  }
  return hex;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int run_shell(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const std::uint64_t size = mib << 20;
  vl::log::get(vl::log::kUpdate)->set_level(spdlog::level::warn);

  std::string tmpl = (std::filesystem::temp_directory_path() / "vl-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;

  const std::string block = make_block();
  std::printf("archive: %llu MiB, generating digest...\n", static_cast<unsigned long long>(mib));
  const std::string digest = hex_sha256_of_stream(block, size);

  httplib::Server server;
  server.Get("/builds/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/zip", [&](size_t offset, size_t length, httplib::DataSink& sink) {
      const std::size_t in_block = offset % kBlock;
      const std::size_t n = std::min<std::size_t>({length, kBlock - in_block, 1u << 20});
      return sink.write(block.data() + in_block, n);
    });
  });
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

  double best_ours = 1e9, best_theirs = 1e9, best_curl = 0, best_sum = 0;
  bool ok = true;
  for (int round = 1; round <= 2 && ok; ++round) {
    const auto archive = dir / "ours" / "game.zip";
    std::filesystem::remove_all(dir / "ours");
    auto t0 = Clock::now();
    auto r = vl::update::download_and_verify(archive, m, {});
    const double ours = seconds_since(t0);
    if (!r) {
      std::fprintf(stderr, "launcher download failed: %s\n", r.error().text().c_str());
      ok = false;
      break;
    }
    std::filesystem::remove_all(dir / "ours");

    const auto file = dir / "curl.zip";
    t0 = Clock::now();
    int rc = run_shell("curl -s -o '" + file.string() + "' '" + url + "'");
    const double curl_s = seconds_since(t0);
    t0 = Clock::now();
    int rc2 = run_shell("sha256sum '" + file.string() + "' > '" + (dir / "sum.txt").string() + "'");
    const double sum_s = seconds_since(t0);
    if (rc != 0 || rc2 != 0) {
      std::fprintf(stderr, "curl (%d) or sha256sum (%d) failed\n", rc, rc2);
      ok = false;
      break;
    }
    std::filesystem::remove(file);
    const double theirs = curl_s + sum_s;
    std::printf(
        "round %d: launcher download+verify %.2f s (%.0f MiB/s) | curl %.2f s + sha256sum %.2f s = %.2f s | ratio "
        "%.2f\n",
        round, ours, mib / ours, curl_s, sum_s, theirs, ours / theirs);
    if (ours < best_ours) best_ours = ours;
    if (theirs < best_theirs) {
      best_theirs = theirs;
      best_curl = curl_s;
      best_sum = sum_s;
    }
  }
  server.stop();
  listener.join();
  std::filesystem::remove_all(dir);
  if (!ok) return 1;
  std::printf("best: launcher %.2f s, curl+sha256sum %.2f s (curl %.2f + sha256sum %.2f), ratio launcher/tools %.2f\n",
              best_ours, best_theirs, best_curl, best_sum, best_ours / best_theirs);
  return 0;
}
