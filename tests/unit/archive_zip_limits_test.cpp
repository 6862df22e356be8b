// What the reader refuses to spend: decoder memory over the budget, folders nested past the
// limit, and a central directory that the end record miscounts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "archive/zip.h"
#include "capped_child.h"
#include "hostile_streams.h"
#include "zip_writer.h"

using namespace vl;
using archive::ExtractOptions;
using archive::ZipArchive;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

class ZipLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vl-zip-limits-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path zip() const { return root_ / "a.zip"; }
  fs::path out() const { return root_ / "out"; }

  // Extracts into a fresh folder; the error text, or "" on success.
  std::string extract(const ExtractOptions& opts = {}) {
    fs::remove_all(out());
    fs::create_directories(out());
    auto a = ZipArchive::open(zip());
    if (!a) return a.error().text();
    auto r = archive::extract_all(*a, out(), opts);
    return r ? "" : r.error().text();
  }

  fs::path root_;
};

test::ZipSpec raw(std::string name, std::string data, std::uint16_t method, std::string compressed) {
  test::ZipSpec s;
  s.name = std::move(name);
  s.data = std::move(data);
  s.method = method;
  s.compressed = std::move(compressed);
  return s;
}

}  // namespace

// The header of each entry decides what its decoder may take, before anything is decoded.
TEST_F(ZipLimits, DecoderMemoryIsTakenFromTheHeadersAndBounded) {
  const std::string data = test::text_bytes(300000, 1);
  struct Case {
    const char* label;
    std::vector<test::ZipSpec> entries;
    std::string error;  // "" = extracts to the data
  } cases[] = {
      {"zstd long window of 128 MiB", {raw("a.zst", data, 93, test::zstd_with_window(data, 27))}, ""},
      {"zstd window of 768 MiB", {raw("a.zst", data, 93, test::zstd_with_window(data, 29, 4))}, ""},
      {"zstd window of 2 GiB",
       {raw("a.zst", data, 93, test::zstd_with_window(data, 31))},
       "zip error: unsupported Zip archive: Entry 'a.zst' needs 2.0 GiB of memory to decode (Zstandard window of "
       "2.0 GiB), more than the 1.0 GiB an extraction may use"},
      {"xz dictionary of 256 MiB", {raw("a.xz", data, 95, test::xz_with_dictionary(data, 256 * kMiB))}, ""},
      {"xz dictionary of 1.5 GiB",
       {raw("a.xz", data, 95, test::xz_with_dictionary(data, 3u << 29))},
       "zip error: unsupported Zip archive: Entry 'a.xz' needs 1.5 GiB of memory to decode (XZ dictionary of 1.5 "
       "GiB), more than the 1.0 GiB an extraction may use"},
      {"a later zstd frame asks for more than the first",
       {raw("two.zst", data + data, 93, test::zstd_with_window(data, 20) + test::zstd_with_window(data, 27))},
       "zip error: invalid Zip archive: Corrupt Zstandard data (Frame requires too much memory for decoding) in entry "
       "'two.zst'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      test::ZipWriter w(zip());
      w.add_file("first.txt", "fine");
      for (const auto& e : c.entries) w.add(e);
      w.finish();
    }
    EXPECT_EQ(extract(), c.error);
    if (c.error.empty()) {
      for (const auto& e : c.entries) EXPECT_TRUE(test::slurp(out() / e.name) == e.data) << e.name;
    } else if (c.error.find("an extraction may use") != std::string::npos) {
      EXPECT_FALSE(fs::exists(out() / "first.txt")) << "refused before anything was written";
    }
  }
}

// Entries whose decoders do not fit beside each other run one at a time: the peak of the
// child's memory stays near one decoder's, not one per thread.
TEST_F(ZipLimits, LargeWindowEntriesRunOneAtATime) {
  if (!test::address_space_cap_works()) GTEST_SKIP() << "sanitizer builds keep freed memory: no peak to measure";
  constexpr unsigned kEntries = 8;
  constexpr std::uint64_t kWindow = 32 * kMiB;
  const std::string data(kWindow, '\0');  // runs through the whole window while it is decoded
  {
    test::ZipWriter w(zip());
    for (unsigned i = 0; i < kEntries; ++i)
      w.add(raw("f" + std::to_string(i), data, 93, test::zstd_with_window(data, 25)));
    w.finish();
  }
  ExtractOptions opts;
  opts.threads = kEntries;
  opts.memory_budget = 48 * kMiB;  // one decoder (32 MiB and its buffers) fits, two do not
  auto child = test::run_in_capped_child(
      [&](const std::function<void()>& cap_now) {
        cap_now();
        return extract(opts);
      },
      1024 * kMiB);
  ASSERT_TRUE(child.reported) << child.wait_status;
  EXPECT_EQ(child.answer, "");
  // One window, the threads' buffers and slack; decoders side by side would take 32 MiB each.
  EXPECT_LT(child.peak_bytes, 80 * kMiB);
  for (unsigned i = 0; i < kEntries; ++i) EXPECT_EQ(fs::file_size(out() / ("f" + std::to_string(i))), kWindow);
}

TEST_F(ZipLimits, FolderDepthIsLimited) {
  auto deep = [](std::size_t levels) {
    std::string name;
    for (std::size_t i = 0; i < levels; ++i) name += "d/";
    return name;
  };
  const std::string huge = deep(32000);  // 64 KB of name: would be billions of prefixes
  std::string climbing = deep(300);      // and back up again: resolves to "ok.txt"
  for (int i = 0; i < 300; ++i) climbing += "../";
  climbing += "ok.txt";
  struct Case {
    const char* label;
    std::string name;  // a folder when it ends in "/"
    std::string error;
  } cases[] = {
      {"256 folders", deep(256), ""},
      {"a file below 256 folders", deep(256) + "f.txt", ""},
      {"257 folders", deep(257),
       "zip error: unsupported Zip archive: Folders nested deeper than 256 levels (entry '" + deep(60) + "...')"},
      {"a file below 257 folders", deep(257) + "f.txt",
       "zip error: unsupported Zip archive: Folders nested deeper than 256 levels (entry '" + deep(60) + "...')"},
      {"32,000 folders", huge,
       "zip error: unsupported Zip archive: Folders nested deeper than 256 levels (entry '" + deep(60) + "...')"},
      {"deep names that climb back stay shallow", climbing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      test::ZipWriter w(zip());
      if (c.name.back() == '/') {
        w.add_dir(c.name);
      } else {
        w.add_file(c.name, "x");
      }
      w.finish();
    }
    EXPECT_EQ(extract(), c.error);
  }
  EXPECT_TRUE(fs::exists(out() / "ok.txt"));
}

// The directory is read by its size; a count that differs is accepted only when it is the
// real count cut to the end record's 16 bits.
TEST_F(ZipLimits, CentralDirectoryIsReadWholeOrRefused) {
  constexpr std::uint64_t kMany = 65536 + 5;
  struct Case {
    const char* label;
    std::uint64_t entries;
    std::uint64_t stated;
    bool zip64_end;
    std::string error;  // "" = all entries are read
  } cases[] = {
      {"count wrapped at 65,536 without Zip64", kMany, kMany, false, ""},
      {"count that is no wrap", kMany, 4000, false,
       "zip error: invalid Zip archive: Central directory holds 65541 entries but its end record counts 4000"},
      {"Zip64 record with the wrapped count", kMany, 5, true,
       "zip error: invalid Zip archive: Central directory holds 65541 entries but its end record counts 5"},
      {"one entry fewer than the directory holds", 3, 2, false,
       "zip error: invalid Zip archive: Central directory holds 3 entries but its end record counts 2"},
      {"more than the directory can hold", 3, 4, false,
       "zip error: invalid Zip archive: Central directory entry count out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      test::ZipWriter w(zip());
      test::ZipSpec s;
      s.method = 0;
      for (std::uint64_t i = 0; i < c.entries; ++i) {
        s.name = "f" + std::to_string(i);
        w.add(s);
      }
      w.state_count(c.stated);
      w.finish({}, c.zip64_end);
    }
    auto a = ZipArchive::open(zip());
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok()) << a.error().text();
      EXPECT_EQ(a->entries().size(), c.entries);
      EXPECT_EQ(a->entries().back().name, "f" + std::to_string(c.entries - 1));
    } else {
      ASSERT_FALSE(a.ok());
      EXPECT_EQ(a.error().text(), c.error);
    }
  }
}

TEST_F(ZipLimits, ExtractedSizeRoundsFilesToBlocks) {
  {
    test::ZipWriter w(zip());
    w.add_dir("Data/");
    w.add_file("Data/a", std::string(1, 'a'));
    w.add_file("Data/b", std::string(4096, 'b'));
    w.add_file("Data/c", std::string(4097, 'c'));
    w.add_file("empty", "");
    w.finish();
  }
  auto a = ZipArchive::open(zip());
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(archive::extracted_size(*a, 4096), 4096u + 4096u + 8192u);
  EXPECT_EQ(archive::extracted_size(*a, 1), 1u + 4096u + 4097u);
}
