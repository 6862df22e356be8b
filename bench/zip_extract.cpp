// The install run of a game archive against the tools a user would otherwise reach for.
//
//   bench_zip_extract [--size-mib N] [--small-files F] [--dir DIR] [--runs R] [--keep]
//   bench_zip_extract --zip64-gib G [--dir DIR]
//
// Generates a Deflate archive of about N MiB (default 1024) in a few thousand entries of
// mixed compressible and random data, and one of F small files (default 100), under DIR
// (default: a new folder in /tmp), and serves both from a loopback server. For each archive
// the launcher's install run (download with its hash check, extraction into the staging
// folder, the swap into the game folder) runs against `curl -s -o`, `openssl dgst -sha256`
// and `bsdtar -xf` one after the other, in R rounds (default 5) in which the sides take turns
// going first; the medians and their ratio are printed, and our files are compared with
// bsdtar's. Each run starts with no output left and nothing left to write back to disk.
//
// With --zip64-gib, it instead extracts, with our reader only, a sparse archive holding one
// stored entry of G GiB of zeros followed by small entries at offsets past 4 GiB, and checks
// every output file: the real Zip64 case, which needs G GiB of free disk space.
#include <httplib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip.h"
#include "bench_support.h"
#include "update/download.h"
#include "update/install_run.h"
#include "util/log.h"
#include "util/sha256.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Args {
  std::uint64_t size_mib = 1024;
  fs::path dir;
  std::size_t small_files = 100;
  int runs = 5;
  std::uint64_t zip64_gib = 0;
  bool keep = false;
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value after %s\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--size-mib") {
      a.size_mib = std::stoull(value());
    } else if (arg == "--small-files") {
      a.small_files = std::stoull(value());
    } else if (arg == "--dir") {
      a.dir = value();
    } else if (arg == "--zip64-gib") {
      a.zip64_gib = std::stoull(value());
    } else if (arg == "--runs") {
      a.runs = std::max(1, std::stoi(value()));
    } else if (arg == "--keep") {
      a.keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--size-mib N] [--small-files F] [--dir DIR] [--runs R] [--keep] | --zip64-gib G\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return a;
}

// One entry's content: text-like (compresses about 4:1), random (does not compress), or
// random runs repeated (in between).
vl::test::ZipSpec make_entry(std::size_t i, std::size_t size) {
  vl::test::ZipSpec s;
  s.name =
      "Data/pack" + std::to_string(i % 17) + "/part" + std::to_string(i % 5) + "/asset" + std::to_string(i) + ".bin";
  switch (i % 10) {
    case 0:
    case 1:
    case 2:
      s.data = vl::test::random_bytes(size, i);
      break;
    case 3:
    case 4: {
      const std::string run = vl::test::random_bytes(std::min<std::size_t>(size, 3000), i);
      s.data.reserve(size);
      while (s.data.size() < size) s.data += run.substr(0, std::min(run.size(), size - s.data.size()));
      break;
    }
    default:
      s.data = vl::test::text_bytes(size, i);
      break;
  }
  s.method = 8;
  s.level = 6;
  s.compressed = vl::test::ZipWriter::compress(8, s.data, 6);
  return s;
}

std::uint64_t generate(const fs::path& zip, std::uint64_t target_bytes) {
  std::mt19937_64 rng(42);
  std::vector<std::size_t> sizes;
  std::uint64_t total = 0;
  while (total < target_bytes) {
    // Mostly small and middle-sized assets (log-uniform from 1 KiB to 2 MiB), and now and then
    // a 32 MiB pack file, as game data tends to be.
    std::size_t size;
    if (sizes.size() % 250 == 249) {
      size = 32u << 20;
    } else {
      const double exp = std::uniform_real_distribution<double>(10.0, 21.0)(rng);
      size = static_cast<std::size_t>(std::pow(2.0, exp));
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, target_bytes - total + 256));
    sizes.push_back(size);
    total += size;
  }
  vl::test::ZipWriter w(zip);
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  for (std::size_t start = 0; start < sizes.size(); start += workers * 4) {
    std::vector<std::future<vl::test::ZipSpec>> batch;
    for (std::size_t i = start; i < std::min(sizes.size(), start + workers * 4); ++i) {
      batch.push_back(std::async(std::launch::async, make_entry, i, sizes[i]));
    }
    for (auto& f : batch) w.add(f.get());
  }
  w.finish();
  std::printf("archive: %s, %zu entries, %.1f MiB uncompressed, %.1f MiB on disk\n", zip.c_str(), sizes.size(),
              static_cast<double>(total) / (1 << 20), static_cast<double>(fs::file_size(zip)) / (1 << 20));
  return total;
}

// An archive of count small files (1 to 8 KiB of text) in a few folders.
void generate_small(const fs::path& zip, std::size_t count) {
  vl::test::ZipWriter w(zip);
  for (std::size_t i = 0; i < count; ++i) {
    w.add_file("Data/set" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".txt",
               vl::test::text_bytes(1024 + (i * 733) % 7168, i));
  }
  w.finish();
}

void settle() {
  ::sync();  // write back the previous run's files so they do not slow the next one
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A file served read-only from memory, so the server costs as little as possible.
struct MappedFile {
  const char* data = nullptr;
  std::size_t size = 0;
  explicit MappedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size = static_cast<std::size_t>(fs::file_size(path));
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    data = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
  }
  ~MappedFile() {
    if (data) ::munmap(const_cast<char*>(data), size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};

// The install run of one served archive, ours against curl + openssl + bsdtar. Answers the
// ratio ours / tools, or a negative number when a side failed or the results differ.
double compare_install_runs(const fs::path& dir, const fs::path& zip, const std::string& url, const Args& args) {
  std::printf("\n== install run of %s (%.1f MiB)\n", zip.filename().c_str(),
              static_cast<double>(fs::file_size(zip)) / (1 << 20));
  vl::update::Manifest m;
  m.version = "bench";
  m.platform = "windows-x64";
  m.url = url;
  m.size_bytes = fs::file_size(zip);
  m.sha256 = vl::sha256_hex(vl::test::slurp(zip));
  m.filename = "game.zip";

  const fs::path ours = dir / "ours";
  const fs::path game = ours / "game";
  const fs::path theirs = dir / "theirs";
  const fs::path file = theirs / "game.zip";
  const fs::path out = theirs / "game";
  // Each side clears only its own output: both are compared after the last round.
  const auto clean_ours = [&] {
    fs::remove_all(ours);
    settle();
  };
  const auto clean_theirs = [&] {
    fs::remove_all(theirs);
    settle();
  };
  std::vector<double> download_s, extract_s;
  std::string failure;
  const auto launcher = [&] {
    const auto t0 = Clock::now();
    auto got = vl::update::download_and_verify(ours / "downloads" / "game.zip", m, {});
    if (!got) {
      failure = got.error().text();
      return false;
    }
    download_s.push_back(seconds_since(t0));
    const auto t1 = Clock::now();
    vl::update::ExtractJob job{ours / "downloads" / "game.zip", game, {}};
    auto done = vl::update::extract_and_swap(job);
    if (!done) {
      failure = done.error().text();
      return false;
    }
    extract_s.push_back(seconds_since(t1));
    return true;
  };
  namespace vb = vl::bench;
  const std::string tools = "mkdir -p " + vb::quoted(out.string()) + " && curl -s -o " + vb::quoted(file.string()) +
                            " " + vb::quoted(url) + " && openssl dgst -sha256 " + vb::quoted(file.string()) +
                            " > /dev/null && bsdtar -xf " + vb::quoted(file.string()) + " -C " +
                            vb::quoted(out.string());
  std::vector<vb::Side> sides = {
      {"launcher", clean_ours, launcher},
      {"curl+openssl+bsdtar", clean_theirs, [&] { return vb::run_shell(tools) == 0; }},
  };
  if (!vb::run_rounds(sides, args.runs)) {
    if (!failure.empty()) std::fprintf(stderr, "launcher: %s\n", failure.c_str());
    return -1;
  }
  // The last round left both results in place.
  const int same = vl::test::run_tool({"diff", "-rq", game.string(), out.string()});
  std::printf("launcher vs bsdtar output: %s\n", same == 0 ? "identical" : "DIFFERENT");
  for (const auto& side : sides) {
    std::printf("%-20s median %.3f s, spread %.0f%% of the median; processor time %.2f s\n", side.name.c_str(),
                vb::median(side.seconds), 100 * vb::spread(side.seconds), vb::median(side.cpu_seconds));
  }
  std::printf("launcher parts: download + verify %.3f s, extract + swap %.3f s (medians)\n", vb::median(download_s),
              vb::median(extract_s));
  if (!args.keep) {
    fs::remove_all(ours);
    fs::remove_all(theirs);
  }
  if (same != 0) return -1;
  return vb::median(sides[0].seconds) / vb::median(sides[1].seconds);
}

int zip64_case(const fs::path& dir, std::uint64_t gib) {
  const fs::path zip = dir / "zip64.zip";
  const std::uint64_t big = (gib << 30) + 4321;
  {
    vl::test::ZipWriter w(zip);
    w.add_file("before.txt", vl::test::text_bytes(100000, 1));
    w.add_zeros("Data/huge.pak", big);
    w.add_file("after.txt", vl::test::text_bytes(100000, 2));
    w.add_file("after.zst", vl::test::text_bytes(100000, 3), 93);
    w.finish();
  }
  const fs::path out = dir / "out-zip64";
  fs::remove_all(out);
  fs::create_directories(out);
  const auto t0 = Clock::now();
  auto a = vl::archive::ZipArchive::open(zip);
  if (!a) {
    std::fprintf(stderr, "%s\n", a.error().text().c_str());
    return 1;
  }
  auto r = vl::archive::extract_all(*a, out, {});
  const double secs = seconds_since(t0);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 1;
  }
  const bool ok = fs::file_size(out / "Data/huge.pak") == big &&
                  vl::test::slurp(out / "after.txt") == vl::test::text_bytes(100000, 2) &&
                  vl::test::slurp(out / "after.zst") == vl::test::text_bytes(100000, 3) &&
                  a->entries()[2].local_header_offset > 0xffffffffull;
  std::printf(
      "zip64: %.2f GiB entry and entries past 4 GiB extracted in %.2f s (%.0f MiB/s), CRC and sizes checked, %s\n",
      static_cast<double>(big) / (1ull << 30), secs, static_cast<double>(big) / (1 << 20) / secs,
      ok ? "content verified" : "CONTENT WRONG");
  fs::remove_all(out);
  fs::remove(zip);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double load_at_start = vl::bench::load_average();
  const Args args = parse(argc, argv);
  fs::path dir = args.dir;
  if (dir.empty()) {
    std::string tmpl = "/tmp/vl-zip-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = tmpl;
  }
  fs::create_directories(dir);
  std::printf("working folder: %s (%s)\n", dir.c_str(), vl::bench::file_system_name(dir).c_str());
  if (args.zip64_gib > 0) {
    const int rc = zip64_case(dir, args.zip64_gib);
    if (args.dir.empty()) fs::remove_all(dir);
    return rc;
  }
  for (const char* tool : {"curl", "openssl", "bsdtar"}) {
    if (!vl::test::have_tool(tool)) {
      std::fprintf(stderr, "%s is not installed: the comparison needs curl, openssl and bsdtar\n", tool);
      return 1;
    }
  }
  vl::log::get(vl::log::kUpdate)->set_level(spdlog::level::warn);
  vl::log::get(vl::log::kCore)->set_level(spdlog::level::warn);
  const fs::path zip = dir / "bench.zip";
  const fs::path small_zip = dir / "small.zip";
  const auto t_gen = Clock::now();
  generate(zip, args.size_mib << 20);
  generate_small(small_zip, args.small_files);
  std::printf("generated in %.1f s\n", seconds_since(t_gen));

  const MappedFile big(zip), small(small_zip);
  if (!big.data || !small.data) {
    std::perror("mmap");
    return 1;
  }
  httplib::Server server;
  for (const auto& [path, file] : {std::pair{"/bench.zip", &big}, std::pair{"/small.zip", &small}}) {
    server.Get(path, [file](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(file->size, "application/zip",
                               [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(file->data + offset, std::min<std::size_t>(length, 1u << 20));
                               });
    });
  }
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  const double big_ratio = compare_install_runs(dir, zip, base + "/bench.zip", args);
  const double small_ratio = big_ratio < 0 ? -1 : compare_install_runs(dir, small_zip, base + "/small.zip", args);
  server.stop();
  listener.join();
  if (big_ratio < 0 || small_ratio < 0) return 1;

  std::printf("\nlauncher / (curl + openssl + bsdtar), %llu MiB archive: %.2fx (goal at most 0.35x: %s)\n",
              static_cast<unsigned long long>(args.size_mib), big_ratio, vl::bench::verdict(big_ratio, 0.35));
  std::printf("launcher / (curl + openssl + bsdtar), %zu small files: %.2fx (goal at most 1.00x: %s)\n",
              args.small_files, small_ratio, vl::bench::verdict(small_ratio, 1.0));
  vl::bench::print_conditions(args.runs, load_at_start);

  if (!args.keep) {
    if (args.dir.empty()) {
      fs::remove_all(dir);
    } else {
      fs::remove(zip);
      fs::remove(small_zip);
    }
  }
  return 0;
}
