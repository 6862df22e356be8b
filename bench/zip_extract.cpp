// Extraction speed of our ZIP reader against the tools a user would otherwise reach for.
//
//   bench_zip_extract [--size-mib N] [--dir DIR] [--threads T] [--runs R] [--keep]
//   bench_zip_extract --zip64-gib G [--dir DIR]
//
// Generates a Deflate archive of about N MiB (default 1024) in a few thousand entries of
// mixed compressible and random data under DIR (default: a new folder in /tmp), then in one
// run extracts it with our reader (parallel), `unzip -q`, `bsdtar -xf` and `7z x`, checks
// that our result equals unzip's, and prints the best time of R runs (default 3) of each and
// the ratios. Each run extracts into an empty folder after the previous output was written
// back to disk, with the archive in the page cache.
//
// With --zip64-gib, it instead extracts, with our reader only, a sparse archive holding one
// stored entry of G GiB of zeros followed by small entries at offsets past 4 GiB, and checks
// every output file: the real Zip64 case, which needs G GiB of free disk space.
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
#include "zip_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Args {
  std::uint64_t size_mib = 1024;
  fs::path dir;
  unsigned threads = 0;
  int runs = 3;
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
    } else if (arg == "--dir") {
      a.dir = value();
    } else if (arg == "--threads") {
      a.threads = static_cast<unsigned>(std::stoul(value()));
    } else if (arg == "--zip64-gib") {
      a.zip64_gib = std::stoull(value());
    } else if (arg == "--runs") {
      a.runs = std::max(1, std::stoi(value()));
    } else if (arg == "--keep") {
      a.keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--size-mib N] [--dir DIR] [--threads T] [--runs R] [--keep] | --zip64-gib G\n",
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

void settle() {
  ::sync();  // write back the previous run's files so they do not slow the next one
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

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
  auto a = vl::update::ZipArchive::open(zip);
  if (!a) {
    std::fprintf(stderr, "%s\n", a.error().text().c_str());
    return 1;
  }
  auto r = vl::update::extract_all(*a, out, {});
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
  if (args.zip64_gib > 0) {
    const int rc = zip64_case(dir, args.zip64_gib);
    if (args.dir.empty()) fs::remove_all(dir);
    return rc;
  }
  const fs::path zip = dir / "bench.zip";
  const auto t_gen = Clock::now();
  const std::uint64_t total = generate(zip, args.size_mib << 20);
  std::printf("generated in %.1f s\n", seconds_since(t_gen));

  struct Timing {
    std::string tool;
    double secs = -1;
  };
  std::vector<Timing> timings;

  // The best of the runs; each starts with an empty output folder and nothing left to write
  // back from the previous one. run answers false when the tool failed.
  auto best_of = [&](const fs::path& out, const std::function<bool()>& run) -> double {
    double best = -1;
    for (int i = 0; i < args.runs; ++i) {
      fs::remove_all(out);
      fs::create_directories(out);
      settle();
      const auto t0 = Clock::now();
      if (!run()) return -1;
      const double secs = seconds_since(t0);
      if (best < 0 || secs < best) best = secs;
    }
    return best;
  };

  // Ours: opening the archive and reading its directory are part of the time.
  {
    std::string error;
    const double secs = best_of(dir / "out-ours", [&] {
      auto a = vl::update::ZipArchive::open(zip);
      if (!a) {
        error = a.error().text();
        return false;
      }
      vl::update::ExtractOptions opts;
      opts.threads = args.threads;
      auto r = vl::update::extract_all(*a, dir / "out-ours", opts);
      if (!r) error = r.error().text();
      return r.ok();
    });
    if (secs < 0) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    timings.push_back({"ours", secs});
  }

  struct Tool {
    const char* name;
    std::vector<std::string> argv;  // "{out}" is replaced by the output folder
  };
  const std::vector<Tool> tools = {
      {"unzip", {"unzip", "-q", "-o", zip.string(), "-d", "{out}"}},
      {"bsdtar", {"bsdtar", "-xf", zip.string(), "-C", "{out}"}},
      {"7z", {"7z", "x", "-y", "-o{out}", zip.string()}},
  };
  for (const auto& tool : tools) {
    if (!vl::test::have_tool(tool.name)) {
      std::printf("%s: not installed, skipped\n", tool.name);
      continue;
    }
    const fs::path out = dir / (std::string("out-") + tool.name);
    std::vector<std::string> argv;
    for (std::string a : tool.argv) {
      if (auto p = a.find("{out}"); p != std::string::npos) a.replace(p, 5, out.string());
      argv.push_back(a);
    }
    int rc = 0;
    const double secs = best_of(out, [&] { return (rc = vl::test::run_tool(argv)) == 0; });
    if (secs < 0) {
      std::printf("%s: exit status %d, skipped\n", tool.name, rc);
      continue;
    }
    timings.push_back({tool.name, secs});
  }

  // Same bytes as unzip made.
  if (fs::exists(dir / "out-unzip")) {
    const int same = vl::test::run_tool({"diff", "-rq", (dir / "out-ours").string(), (dir / "out-unzip").string()});
    std::printf("ours vs unzip output: %s\n", same == 0 ? "identical" : "DIFFERENT");
    if (same != 0) return 1;
  }

  const double mib = static_cast<double>(total) / (1 << 20);
  const double ours = timings.front().secs;
  std::printf("\n%-8s %9s %10s %14s\n", "tool", "seconds", "MiB/s", "ours is faster");
  for (const auto& t : timings) {
    std::printf("%-8s %9.2f %10.0f %13.2fx\n", t.tool.c_str(), t.secs, mib / t.secs, t.secs / ours);
  }
  std::printf("(best of %d runs; threads: %u, cores: %u)\n", args.runs,
              args.threads ? args.threads : std::thread::hardware_concurrency(), std::thread::hardware_concurrency());

  if (!args.keep) {
    if (args.dir.empty()) {
      fs::remove_all(dir);
    } else {
      fs::remove(zip);
      for (const char* name : {"out-ours", "out-unzip", "out-bsdtar", "out-7z"}) fs::remove_all(dir / name);
    }
  }
  return 0;
}
