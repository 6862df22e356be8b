// Archives written by the tools players' and makers' machines use (7-Zip, Info-ZIP), made at
// run time from generated files, extracted by our reader and compared byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "archive/zip.h"
#include "zip_writer.h"

using namespace vl;
namespace fs = std::filesystem;

namespace {

// Flattens a folder into relative path and content, so two trees are equal only when names,
// subfolders and file bytes all agree. Folders and links have no bytes to compare and get a marker
// instead.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).generic_string();
    // The link check comes first because is_directory follows links: a link to a folder would
    // otherwise be reported as a folder.
    out[rel] = it->is_symlink() ? "<link>" : it->is_directory() ? "<dir>" : test::slurp(it->path());
  }
  return out;
}

// The block is random, so it hardly compresses on its own; the saving comes from matching the
// previous copy, exactly one block length back.
std::string repeated(std::size_t block, std::size_t times, std::uint64_t seed) {
  const std::string b = test::random_bytes(block, seed);
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += b;
  return out;
}

// Gives each test its own temporary folder. Archives and extracted output go beside src_, not
// inside it, so packing "." never picks them up.
class ZipTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vl-ziptools-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so tmpl holds the real folder name only after
    // this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    src_ = root_ / "src";
    fs::create_directories(src_ / "sub" / "dir");
    // Random blocks repeated at distances beyond Deflate's 32 KiB and within Deflate64's
    // 64 KiB: only the distance codes 30 and 31 and long matches reach them.
    test::spit(src_ / "repeat40k.bin", repeated(40 * 1024, 30, 1));
    // The match distance is 61440 bytes, above Deflate's 32768 and below Deflate64's 65536.
    test::spit(src_ / "repeat60k.bin", repeated(60 * 1024, 20, 2));
    test::spit(src_ / "text.txt", test::text_bytes(1 << 20, 3));
    test::spit(src_ / "random.bin", test::random_bytes(500000, 4));
    test::spit(src_ / "zeros.bin", std::string(2 << 20, '\0'));
    test::spit(src_ / "sub" / "dir" / "small.txt", "hello");
    test::spit(src_ / "empty.txt", "");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Failures from opening and from extracting come back through the same result, so callers need
  // not know which step refused. The target folder is created first and exists even after a
  // refusal, which the is_empty check on out-links relies on.
  archive::ZipResult<void> extract(const fs::path& zip, const fs::path& to) {
    fs::create_directories(to);
    auto a = archive::ZipArchive::open(zip);
    if (!a) return fail(a.error());
    return archive::extract_all(*a, to, {});
  }

  fs::path root_, src_;
};

}  // namespace

TEST_F(ZipTools, SevenZipMethods) {
  if (!test::have_tool("7z")) GTEST_SKIP() << "7z (p7zip-full) is not installed";
  // Pairs 7-Zip's name for a method with the number the Zip entry must carry.
  struct Case {
    const char* method;
    std::uint16_t code;
  } cases[] = {{"Deflate64", 9}, {"PPMd", 98}, {"BZip2", 12}, {"LZMA", 14}, {"XZ", 95}, {"Deflate", 8}, {"Copy", 0}};
  const auto want = tree(src_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const fs::path zip = root_ / (std::string(c.method) + ".zip");
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", std::string("-mm=") + c.method, c.code == 9 ? "-mx=9" : "-mx=5",
                              zip.string(), "."},
                             src_),
              0);
    auto a = archive::ZipArchive::open(zip);
    ASSERT_TRUE(a.ok()) << a.error().text();
    // 7-Zip stores what does not shrink; what compresses must use the method asked for, and
    // for Deflate64 that includes the blocks repeated beyond Deflate's reach.
    std::map<std::string, std::uint16_t> methods;
    // Looking up a name that is not in the archive yields 0, which is also the code of Copy; there
    // the tree comparison is what catches a lost file.
    for (const auto& e : a->entries()) methods[e.name] = e.method;
    EXPECT_EQ(methods["text.txt"], c.code);
    EXPECT_EQ(methods["zeros.bin"], c.code);
    if (c.code == 9) {
      EXPECT_EQ(methods["repeat40k.bin"], 9);
      EXPECT_EQ(methods["repeat60k.bin"], 9);
    }
    const fs::path out = root_ / (std::string("out-") + c.method);
    auto r = extract(zip, out);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of file contents.
    EXPECT_TRUE(tree(out) == want);
  }
}

TEST_F(ZipTools, InfoZipArchivesAndItsRefusals) {
  if (!test::have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  // Taken before the symbolic link is added to src_ below, so it describes what plain.zip holds.
  const auto want = tree(src_);
  const fs::path plain = root_ / "plain.zip";
  ASSERT_EQ(test::run_tool({"zip", "-r", "-q", plain.string(), "."}, src_), 0);
  auto r = extract(plain, root_ / "out-plain");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(tree(root_ / "out-plain") == want);

  // Traditional encryption.
  const fs::path secret = root_ / "secret.zip";
  ASSERT_EQ(test::run_tool({"zip", "-q", "-P", "hunter2", secret.string(), "text.txt"}, src_), 0);
  r = extract(secret, root_ / "out-secret");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "zip error: unsupported Zip archive: Encrypted entries are not supported (entry 'text.txt')");

  // A stored symbolic link (zip --symlinks) is refused rather than made.
  fs::create_symlink("/etc/passwd", src_ / "link");
  const fs::path links = root_ / "links.zip";
  ASSERT_EQ(test::run_tool({"zip", "-q", "--symlinks", links.string(), "link", "empty.txt"}, src_), 0);
  r = extract(links, root_ / "out-links");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "zip error: unsupported Zip archive: Symbolic links are not supported (entry 'link')");
  // The archive also holds the ordinary empty.txt, so an empty folder shows that the refusal left
  // no entry behind, not just no link.
  EXPECT_TRUE(fs::is_empty(root_ / "out-links"));
}

TEST_F(ZipTools, SevenZipAesIsRefused) {
  if (!test::have_tool("7z")) GTEST_SKIP() << "7z (p7zip-full) is not installed";
  const fs::path zip = root_ / "aes.zip";
  // Packed from inside sub/dir so the entry is called plain small.txt, the name the expected error
  // quotes.
  ASSERT_EQ(
      test::run_tool({"7z", "a", "-tzip", "-phunter2", "-mem=AES256", zip.string(), "small.txt"}, src_ / "sub" / "dir"),
      0);
  auto r = extract(zip, root_ / "out");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "zip error: unsupported Zip archive: Encrypted entries are not supported (entry 'small.txt')");
}
