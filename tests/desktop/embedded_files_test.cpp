// The embedded front end and the generated icons, checked without a display: the table holds
// exactly the files of dist, byte for byte; damaged streams are refused; the default window
// icon is the 32 x 32 image of the application icon.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/config.h"
#include "desktop/assets.h"
#include "support/settings_env.h"
#include "util/fs.h"

namespace fs = std::filesystem;
using vl::desktop::AssetEntry;
using vl::desktop::AssetStream;
using vl::desktop::AssetTable;
using vl::desktop::embedded_assets;

namespace {

// Keys are made to match the table's paths: a leading slash, forward slashes, relative to the dist
// root, so <dist>/assets/a.js becomes "/assets/a.js". Directories are skipped, as the table has
// entries for files.
std::map<std::string, std::string> dist_files() {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(VL_EMBEDDED_DIST)) {
    if (!e.is_regular_file()) continue;
    out["/" + fs::relative(e.path(), VL_EMBEDDED_DIST).generic_string()] = vl::test::slurp(e.path());
  }
  return out;
}

}  // namespace

TEST(EmbeddedFiles, TableHoldsExactlyTheFilesOfDistByteForByte) {
  const auto files = dist_files();
  ASSERT_FALSE(files.empty());
  const AssetTable& table = embedded_assets();
  // The loop below can only show that nothing is missing. Equal counts are what rule out an extra
  // entry, such as a file that dist no longer holds.
  ASSERT_EQ(table.count, files.size());
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    const AssetEntry* e = table.find(path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, bytes.size());
    auto got = vl::desktop::read_asset(table, *e);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got == bytes);
  }
  // The page names its script and style sheet by their hashed names, and its scripts name the
  // ones they load later (by file name): every script and style sheet is reached from the page.
  std::vector<std::string> assets;
  for (const auto& [path, _] : files) {
    if (path.rfind("/assets/", 0) == 0 && (path.ends_with(".js") || path.ends_with(".css"))) assets.push_back(path);
  }
  // A worklist walk from the page: the text of a reached file is searched for the bare name of
  // each asset, and a new hit is queued to be searched in turn. An asset enters `reached` before
  // it is queued, so scripts that name each other cannot keep the loop going.
  std::set<std::string> reached;
  std::vector<std::string> pending{"/index.html"};
  while (!pending.empty()) {
    // The reference is to the string in `files`, not to the queue, so it stays valid after the pop
    // below.
    const std::string& text = files.at(pending.back());
    pending.pop_back();
    for (const auto& path : assets) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (!reached.contains(path) && text.find(name) != std::string::npos) {
        reached.insert(path);
        pending.push_back(path);
      }
    }
  }
  // The page's own script and style sheet by their whole path.
  const std::string& page = files.at("/index.html");
  for (const auto& path : assets) {
    if (path.rfind("/assets/index-", 0) == 0) {
      EXPECT_NE(page.find(path), std::string::npos) << path;
    }
  }
  for (const auto& path : assets) EXPECT_TRUE(reached.contains(path)) << path << " is not reached from the page";
}

TEST(EmbeddedFiles, LookupIsByExactPath) {
  const AssetTable& table = embedded_assets();
  EXPECT_NE(table.find("/index.html"), nullptr);
  // Near misses by case, slashes and length. Even "" and "/" find nothing here: turning them into
  // the page's path is the work of asset_path_for.
  for (const char* path : {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/index.htm", "", "/"}) {
    EXPECT_EQ(table.find(path), nullptr) << path;
  }
  struct Case {
    const char* url_path;
    const char* asset_path;
  };
  // Escapes are decoded once (%20 becomes a space). An encoded slash, an encoded NUL, a non-hex
  // escape and an escape cut after one digit all give "", which the loop above shows is in no
  // table entry.
  for (const Case& c : {Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/index.html", "/index.html"},
                        Case{"/fonts/Noto%20Sans.ttf", "/fonts/Noto Sans.ttf"}, Case{"/a%2Fb", ""}, Case{"/a%00b", ""},
                        Case{"/bad%zz", ""}, Case{"/cut%4", ""}}) {
    EXPECT_EQ(vl::desktop::asset_path_for(c.url_path), c.asset_path) << c.url_path;
  }
}

TEST(EmbeddedFiles, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The extension is matched without regard to case, and only in the last path segment: the dot in
  // "/dir.d/file" belongs to a directory, so the file gets the fallback type.
  for (const Case& c : {Case{"/index.html", "text/html"}, Case{"/assets/index-BXqnttN9.js", "text/javascript"},
                        Case{"/assets/index-DwK2-m6J.css", "text/css"}, Case{"/fonts/NotoSans-Bold.ttf", "font/ttf"},
                        Case{"/brand/hero-1-1280.png", "image/png"}, Case{"/brand/HERO.PNG", "image/png"},
                        Case{"/icon.svg", "image/svg+xml"}, Case{"/noext", "application/octet-stream"},
                        Case{"/dir.d/file", "application/octet-stream"}}) {
    EXPECT_EQ(vl::desktop::content_type(c.path), c.type) << c.path;
  }
}

TEST(EmbeddedFiles, DamagedStreamsAreRefused) {
  const AssetTable& table = embedded_assets();
  const AssetEntry* page = table.find("/index.html");
  ASSERT_NE(page, nullptr);
  auto stored = table.stored(*page);
  // With at least 9 stored bytes, the half taken below is not empty and the damage loop changes at
  // least the bytes at 2, 5 and 8.
  ASSERT_GT(stored.size(), 8u);

  // Reads to the end and gives the first error, or success at a count of 0. The damage may show
  // only late in a stream, so a single read would not be enough.
  auto drain = [](AssetStream& s) -> vl::Status {
    std::uint8_t buf[256];
    while (true) {
      auto n = s.read(buf);
      if (!n) return vl::fail(n.error());
      if (*n == 0) return {};
    }
  };
  {
    // The control case: the intact stream must pass, or the refusals below would prove nothing.
    AssetStream ok(stored, page->size);
    EXPECT_TRUE(drain(ok));
  }
  {
    AssetStream truncated(stored.first(stored.size() / 2), page->size);
    EXPECT_FALSE(drain(truncated));
  }
  {
    // The recorded size is one byte less than the data gives. The error text is checked too, so
    // that a failure to decode cannot pass for the size check.
    AssetStream longer_than_recorded(stored, page->size - 1);
    auto r = drain(longer_than_recorded);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("longer"), std::string::npos) << r.error();
  }
  {
    // Here the data decodes without a fault but ends one byte before the recorded size, which must
    // count as an error and not as a normal end.
    AssetStream shorter_than_recorded(stored, page->size + 1);
    EXPECT_FALSE(drain(shorter_than_recorded));
  }
  {
    std::vector<std::uint8_t> garbage(stored.begin(), stored.end());
    // XOR with a value other than zero changes every byte it touches, so the damage is real
    // whatever the page holds.
    for (std::size_t i = 2; i < garbage.size(); i += 3) garbage[i] ^= 0x5a;
    AssetStream damaged(garbage, page->size);
    std::string out;
    auto r = drain(damaged);
    EXPECT_FALSE(r);
  }
}

namespace {
// `all` is set before the page map is read, while `mapped` stays 0 if that read fails. A test must
// therefore first see mapped equal to all; without that, a later 0 could just mean that the map
// was unreadable.
struct PageCount {
  std::size_t mapped = 0, all = 0;
};
// How many of the pages under `bytes` this process has mapped in (bit 63 of /proc/self/pagemap).
PageCount mapped_pages(std::span<const std::uint8_t> bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Page numbers of the first and the last byte, both included. With 4096-byte pages, 10 bytes at
  // address 8190 end at 8199 and so touch pages 1 and 2. The span must not be empty, because of
  // the - 1.
  const auto first = reinterpret_cast<std::uintptr_t>(bytes.data()) / page;
  const auto last = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() - 1) / page;
  PageCount count;
  count.all = last - first + 1;
  std::vector<std::uint64_t> entries(count.all);
  vl::fs::Fd map(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  if (!map.valid()) return count;
  // The page map has one 64-bit entry per virtual page, so the entry of page n is at offset n * 8.
  // A short read counts as a failure.
  const auto want = static_cast<ssize_t>(count.all * sizeof(std::uint64_t));
  if (::pread(map.fd, entries.data(), want, static_cast<off_t>(first * sizeof(std::uint64_t))) != want) return count;
  for (auto e : entries) count.mapped += (e >> 63) & 1u;
  return count;
}
}  // namespace

// A served file's stored pages are handed back once its stream is done, and read again from the
// executable when the file is asked for again. A table in ordinary memory is never touched: there
// the same call would wipe the bytes.
TEST(EmbeddedFiles, StoredPagesAreHandedBackAndReadAgainFromTheFile) {
  const AssetTable& table = embedded_assets();
  ASSERT_TRUE(table.file_backed);
  // The largest stored file is taken so that the counts run over many pages: above 1 MiB means
  // more than 256 pages of 4 KiB.
  const AssetEntry* big = &table.entries[0];
  for (const auto& e : table.all()) {
    if (e.stored_size > big->stored_size) big = &e;
  }
  const auto stored = table.stored(*big);
  ASSERT_GT(stored.size(), 1u << 20) << big->path;

  auto first = vl::desktop::read_asset(table, *big);
  ASSERT_TRUE(first) << first.error();
  const auto read = mapped_pages(stored);
  EXPECT_EQ(read.mapped, read.all) << "reading maps the stored bytes in";
  vl::desktop::release_stored_pages(table, *big);
  // mapped_pages also counts pages that the file fills only in part, so 0 means that the first and
  // last page were let go as well.
  EXPECT_EQ(mapped_pages(stored).mapped, 0u);
  auto again = vl::desktop::read_asset(table, *big);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again == *first);

  const AssetEntry* page = table.find("/index.html");
  ASSERT_NE(page, nullptr);
  const auto page_stored = table.stored(*page);
  std::vector<std::uint8_t> copy(page_stored.begin(), page_stored.end());
  // The copy holds just this file, so its entry starts at 0 and not at the offset it has in the
  // executable. The table below does not set file_backed, which keeps its default.
  const AssetEntry copied{page->path, 0, page->stored_size, page->size};
  const AssetTable in_memory{&copied, 1, copy.data(), copy.size()};
  vl::desktop::release_stored_pages(in_memory, copied);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), page_stored.begin()));
  EXPECT_TRUE(vl::desktop::read_asset(in_memory, copied));
}

namespace {
// The loader owns the picture, so a reference is taken before the loader goes; the caller must
// unref the result. Loader errors are not reported, and bytes that give no picture show as null,
// which callers have to check.
GdkPixbuf* load_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pb != nullptr) g_object_ref(pb);
  g_object_unref(loader);
  return pb;
}

// Each char goes through uint8_t, or a byte from 0x80 up would be sign-extended and spoil the
// higher bits. The top byte is widened before its shift to stay clear of int's sign bit. Bytes 16
// 01 00 00 (hex) give 22 + 256 = 278.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}
}  // namespace

TEST(ApplicationIcon, DefaultWindowIconIsTheIco32Image) {
  const std::string ico = vl::test::slurp(fs::path(VL_ICON_DIR) / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  const int count = static_cast<std::uint8_t>(ico[4]) | static_cast<std::uint8_t>(ico[5]) << 8;
  auto sizes = vl::app::ico_sizes();
  ASSERT_EQ(count, static_cast<int>(sizes.size()));
  std::string first_png;
  for (int i = 0; i < count; ++i) {
    // A 6-byte header is followed by 16-byte directory entries, so entry 2 starts at byte 38.
    const std::size_t dir = 6 + 16 * static_cast<std::size_t>(i);
    // The width field is a single byte, in which 0 stands for 256.
    const int w = static_cast<std::uint8_t>(ico[dir]) == 0 ? 256 : static_cast<std::uint8_t>(ico[dir]);
    EXPECT_EQ(w, sizes[i]) << "entry " << i;
    // In a directory entry, the image's length is at byte 8 and its position in the file at byte
    // 12.
    const std::string png = ico.substr(le32(ico, dir + 12), le32(ico, dir + 8));
    GdkPixbuf* pb = load_png(png);
    ASSERT_NE(pb, nullptr) << "entry " << i;
    EXPECT_EQ(gdk_pixbuf_get_width(pb), sizes[i]);
    EXPECT_EQ(gdk_pixbuf_get_height(pb), sizes[i]);
    g_object_unref(pb);
    // Kept for the comparison with 32x32.png, which thereby also requires the 32 px image to come
    // first in the .ico.
    if (i == 0) first_png = png;
  }
  // The 32 x 32 image of the .ico is the bundle's 32x32.png and the default window icon.
  EXPECT_TRUE(first_png == vl::test::slurp(fs::path(VL_ICON_DIR) / "32x32.png"));
  GdkPixbuf* pb = load_png(first_png);
  ASSERT_NE(pb, nullptr);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pb));
  const auto rgba = vl::app::default_window_icon_rgba();
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  int differing = 0;
  for (int y = 0; y < 32; ++y) {
    // Compared row by row, since the pixbuf may pad its rows while `rgba` has them packed at 32 *
    // 4 = 128 bytes. The alpha check above makes sure of four bytes a pixel.
    differing += std::memcmp(px + static_cast<std::ptrdiff_t>(y) * stride,
                             rgba.data() + static_cast<std::size_t>(y) * 128, 128) != 0;
  }
  EXPECT_EQ(differing, 0);
  g_object_unref(pb);

  auto at = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * 32 + x) * 4]; };
  EXPECT_EQ(at(0, 0)[3], 0) << "corners are transparent";
  EXPECT_EQ(at(31, 31)[3], 0);
  const auto* centre = at(15, 17);
  EXPECT_EQ(centre[3], 255);
  // The sum can reach 765, so more than 700 forces every channel to at least 191.
  EXPECT_GT(centre[0] + centre[1] + centre[2], 700) << "the emblem is white";
  const auto *top = at(16, 3), *bottom = at(16, 29);
  EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2]) << "lighter at the top";
  EXPECT_GT(bottom[2], bottom[1]) << "violet";
}

TEST(ApplicationIcon, BundleFilesHaveTheirSizes) {
  struct Case {
    const char* file;
    int size;
  };
  for (const Case& c : {Case{"32x32.png", 32}, Case{"48x48.png", 48}, Case{"64x64.png", 64}, Case{"128x128.png", 128},
                        Case{"128x128@2x.png", 256}, Case{"icon.png", 512}}) {
    GdkPixbuf* pb = load_png(vl::test::slurp(fs::path(VL_ICON_DIR) / c.file));
    ASSERT_NE(pb, nullptr) << c.file;
    EXPECT_EQ(gdk_pixbuf_get_width(pb), c.size) << c.file;
    EXPECT_EQ(gdk_pixbuf_get_height(pb), c.size) << c.file;
    g_object_unref(pb);
  }
  const std::string icns = vl::test::slurp(fs::path(VL_ICON_DIR) / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // Unlike the .ico, this format is big-endian. The length in bytes 4 to 7 covers the whole file,
  // its 8-byte header included.
  const std::uint32_t total = static_cast<std::uint32_t>(static_cast<std::uint8_t>(icns[4])) << 24 |
                              static_cast<std::uint8_t>(icns[5]) << 16 | static_cast<std::uint8_t>(icns[6]) << 8 |
                              static_cast<std::uint8_t>(icns[7]);
  EXPECT_EQ(total, icns.size());
  // The listed paths are relative to the parent of VL_ICON_DIR, not to the directory itself.
  for (auto listed : vl::app::bundle_icons()) {
    EXPECT_TRUE(fs::exists(fs::path(VL_ICON_DIR).parent_path() / listed)) << listed;
  }
}

// The windows' icon list: each image decodes to its size, each drawing is the application icon
// (corners clear, the white emblem in the middle), and the 32 px one is the default icon's pixels.
TEST(ApplicationIcon, WindowIconListHoldsEachSizeOfTheIcon) {
  std::vector<int> sizes;
  for (const auto& image : vl::app::window_icon_pngs()) {
    SCOPED_TRACE(image.size);
    sizes.push_back(image.size);
    GdkPixbuf* pb = load_png(std::string(reinterpret_cast<const char*>(image.png.data()), image.png.size()));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pb), image.size);
    EXPECT_EQ(gdk_pixbuf_get_height(pb), image.size);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pb), 4);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    auto at = [&](int x, int y) { return px + static_cast<std::ptrdiff_t>(y) * stride + x * 4; };
    EXPECT_EQ(at(0, 0)[3], 0);
    // The sample point is scaled from row 17 of the 32 px drawing: at size 48 it is (24, 25), at
    // size 16 it is (8, 8).
    const guchar* centre = at(image.size / 2, image.size * 17 / 32);
    EXPECT_EQ(centre[3], 255);
    EXPECT_GT(centre[0] + centre[1] + centre[2], 700);
    if (image.size == vl::app::kDefaultIconSize) {
      const auto rgba = vl::app::default_window_icon_rgba();
      int differing = 0;
      for (int y = 0; y < image.size; ++y) {
        // The 128 bytes per row fit only while kDefaultIconSize is 32.
        differing += std::memcmp(at(0, y), rgba.data() + static_cast<std::size_t>(y) * 128, 128) != 0;
      }
      EXPECT_EQ(differing, 0);
    }
    g_object_unref(pb);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}
