/*
 * Builds Zip archives with a test writer, unpacks them and checks what lands on disk. A test
 * writes the archive into its own temporary root, opens it and unpacks it into the staging folder
 * two levels down, then compares a snapshot of the tree, the file modes or the error text with
 * what it expects. The staging folder is shared by the rounds of one test, so a loop whose rounds
 * need a clean target must empty it first. Error texts are compared in full almost everywhere,
 * which makes their wording part of the contract.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "archive/zip.h"
#include "build_config.h"
#include "zip_writer.h"

using namespace vl;
using archive::ExtractOptions;
using archive::ZipArchive;
using archive::ZipError;
namespace fs = std::filesystem;

namespace {

// Everything below a folder: relative path -> content ("<dir>" for folders, "<link>" for links).
std::map<std::string, std::string> tree(const fs::path& dir) {
  // A missing folder and an empty one both give an empty map, so a caller that needs to tell them
  // apart must check for existence itself.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).generic_string();
    // The link test comes first because is_directory() follows links: a link to a folder would
    // otherwise be recorded as "<dir>".
    if (it->is_symlink()) {
      out[rel] = "<link>";
    } else if (it->is_directory()) {
      out[rel] = "<dir>";
    } else {
      // Whole contents are held in memory, so this suits archives of some megabytes, not the
      // sparse one of 4.5 GiB.
      out[rel] = test::slurp(it->path());
    }
  }
  return out;
}

// Reads the mode with lstat, so a link would report itself and not its target. The mask 07777
// keeps the setuid, setgid and sticky bits, which lets a caller notice if one survived extraction.
// When lstat fails, the test is marked failed but goes on, and the zeroed struct yields mode 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Gives each test a private root. The staging folder sits at root/install/Game.new, so a name that
// climbs one level lands in install and one that climbs two lands in the root; both places can be
// listed afterwards to prove that nothing escaped.
class ZipExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vl-zip-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string.
    // On failure the assertion leaves SetUp before root_ is assigned.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(parent());
    fs::create_directories(staging());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Inside the fixture this method hides the namespace of the same name for plain calls, yet
  // `archive::` still reaches the namespace, because a name before `::` is looked up only among
  // namespaces and types.
  fs::path archive(const std::string& name) const { return root_ / (name + ".zip"); }
  fs::path parent() const { return root_ / "install"; }
  fs::path staging() const { return parent() / "Game.new"; }
  fs::path outside() const { return root_ / "outside"; }

  // Opens and unpacks in one step. A failure to open comes back in the same result type as a
  // failure to extract, so a test can compare the text without knowing which stage refused the
  // archive. It neither creates nor empties the staging folder.
  archive::ZipResult<void> extract(const fs::path& zip, const ExtractOptions& opts = {}) {
    auto a = ZipArchive::open(zip);
    if (!a) return fail(a.error());
    return archive::extract_all(*a, staging(), opts);
  }

  fs::path root_;
};

}  // namespace

// The same content written with each layout the reader must take.
TEST_F(ZipExtract, LayoutsAndMethods) {
  const std::string big = test::text_bytes(3 << 20, 1);
  const std::string rnd = test::random_bytes(300000, 2);
  // The switches are independent: data_descriptor and zip64 apply to the entries written through
  // the add helper, zip64_end to the end of the archive, and comment and prefix to the bytes after
  // and before everything else.
  struct Layout {
    const char* label;
    bool data_descriptor;
    bool zip64;
    bool zip64_end;
    std::string comment;
    std::string prefix;
  } layouts[] = {
      {"plain", false, false, false, "", ""},
      {"descriptors", true, false, false, "", ""},
      {"zip64 fields", false, true, true, "", ""},
      {"zip64 with descriptors", true, true, true, "", ""},
      {"comment", false, false, false, "release build 1.2.3", ""},
      {"comment holding an end signature", false, false, false, std::string("x PK\x05\x06 y", 8) + std::string(30, 'c'),
       ""},
      {"self-extractor stub in front", false, false, false, "", std::string(4096, 'S')},
      {"stub and zip64", false, true, true, "", std::string(777, 'S')},
  };
  for (const auto& L : layouts) {
    SCOPED_TRACE(L.label);
    // The same archive path and target serve every layout. Without a fresh target, files left by
    // the previous round could hide an entry that this round failed to write.
    fs::remove_all(staging());
    fs::create_directories(staging());
    const fs::path zip = archive("layout");
    {
      test::ZipWriter w(zip);
      if (!L.prefix.empty()) w.prefix(L.prefix);
      // Passing utf8 as false leaves the name marked as not UTF-8, which is how the byte 0x82
      // below comes to be read as CP437 and turned into "é".
      auto add = [&](std::string name, const std::string& data, std::uint16_t method, bool utf8 = true) {
        test::ZipSpec s;
        s.name = std::move(name);
        s.data = data;
        s.method = method;
        s.utf8 = utf8;
        s.data_descriptor = L.data_descriptor;
        s.zip64 = L.zip64;
        w.add(s);
      };
      w.add_dir("Data/");
      add("Data/big.txt", big, 8);
      // The stored entry is the first 1 MiB of the 3 MiB text, so the expected map can be built
      // from the same string.
      add("Data/stored.bin", big.substr(0, 1 << 20), 0);
      add("Data/random.zst", rnd, 93);
      // Backslashes separate folders here, so this must end up as Data/Maps/win.pak. No entry
      // names Data/Maps; the folder has to be created from the file's path.
      add("Data\\Maps\\win.pak", "backslashes", 8);
      add("empty.txt", "", 8);
      add("empty-stored.txt", "", 0);
      add("Caf\x82.txt", "cp437", 8, false);
      add("naïve.txt", "utf8", 93);
      // Only the inner folder has an entry, so its parent Empty must be created on the way.
      w.add_dir("Empty/Nested/");
      test::ZipSpec no_stream;  // an empty file given no compressed stream at all
      no_stream.name = "no-stream.txt";
      no_stream.compressed = "";
      w.add(no_stream);
      test::ZipSpec dos_dir;  // a folder marked only by its MS-DOS attribute
      dos_dir.name = "DosDir";
      dos_dir.method = 0;
      // The high byte of this field names the host system, and 0 means MS-DOS, so the low byte of
      // the external attributes applies: 0x10 is its directory bit. The name has no trailing
      // slash, which leaves that bit as the only sign of a folder.
      dos_dir.made_by = 0x0014;
      dos_dir.external_attributes = 0x10;
      w.add(dos_dir);
      w.finish(L.comment, L.zip64_end);
    }
    auto r = extract(zip);
    ASSERT_TRUE(r.ok()) << r.error().text();
    const std::map<std::string, std::string> want = {
        {"Data", "<dir>"},        {"Data/big.txt", big},    {"Data/stored.bin", big.substr(0, 1 << 20)},
        {"Data/random.zst", rnd}, {"Data/Maps", "<dir>"},   {"Data/Maps/win.pak", "backslashes"},
        {"empty.txt", ""},        {"empty-stored.txt", ""}, {"Café.txt", "cp437"},
        {"naïve.txt", "utf8"},    {"Empty", "<dir>"},       {"Empty/Nested", "<dir>"},
        {"no-stream.txt", ""},    {"DosDir", "<dir>"},
    };
    // Comparing whole maps also catches extra files, such as leftovers of a temporary name.
    // EXPECT_TRUE around the comparison keeps a failure from printing megabytes of contents.
    EXPECT_TRUE(tree(staging()) == want);
  }
}

// Checks the parsed directory as well as the extracted files: sizes taken from Zip64 fields, and a
// name taken from an extra field in place of the one in the header.
TEST_F(ZipExtract, EntriesCarryZip64SizesAndNames) {
  const fs::path zip = archive("z64");
  test::ZipWriter w(zip);
  test::ZipSpec s;
  s.name = "Data/a.bin";
  s.data = test::random_bytes(5 << 20, 3);
  s.method = 0;
  s.zip64 = true;
  w.add(s);
  // A CP437 name with a Unicode path extra field: the UTF-8 name wins while it matches.
  test::ZipSpec u;
  u.name = "old\x81.txt";
  u.utf8 = false;
  u.data = "x";
  std::string extra;
  const std::string utf8 = "Grüße.txt";
  // The checksum covers the raw CP437 name bytes. A reader compares it with the header name to
  // learn whether the Unicode name still belongs to it; after a rename by a tool that ignores the
  // field, the two would differ.
  const std::uint32_t crc = test::ZipWriter::crc32_of(u.name);
  extra += std::string("\x75\x70", 2);
  // The field's length counts one version byte, four CRC bytes and the name: "Grüße.txt" takes 11
  // bytes in UTF-8, so 5 + 11 = 16. The high length byte is fixed at zero, which limits a name
  // built this way to 250 bytes.
  extra += static_cast<char>(5 + utf8.size());
  extra += '\0';
  extra += '\x01';
  // Zip stores numbers with the lowest byte first, hence the shift by 0, 8, 16 and 24 bits.
  for (int i = 0; i < 4; ++i) extra += static_cast<char>((crc >> (8 * i)) & 0xff);
  extra += utf8;
  u.central_extra = extra;
  w.add(u);
  // The writer is still alive when the archive is opened below, so finish() alone must have put
  // the complete archive on disk.
  w.finish({}, true);

  auto a = ZipArchive::open(zip);
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_EQ(a->entries().size(), 2u);
  EXPECT_EQ(a->entries()[0].name, "Data/a.bin");
  EXPECT_EQ(a->entries()[0].size, 5u << 20);
  EXPECT_EQ(a->entries()[0].compressed_size, 5u << 20);
  EXPECT_EQ(a->entries()[0].local_header_offset, 0u);
  EXPECT_EQ(a->entries()[1].name, "Grüße.txt");
  auto r = archive::extract_all(*a, staging(), {});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(test::slurp(staging() / "Data/a.bin"), s.data);
  EXPECT_EQ(test::slurp(staging() / "Grüße.txt"), "x");
}

// Sizes and offsets past 4 GiB, in a sparse archive that costs no disk space. (Extracting
// such an archive for real is done by the benchmark.)
TEST_F(ZipExtract, ReadsADirectoryPastFourGiB) {
  const fs::path zip = archive("huge");
  // 9 << 29 is 4,831,838,208, above the 4,294,967,295 that a 32-bit field can hold, so both the
  // size of this entry and the offset of the next one need 64 bits.
  const std::uint64_t big = (9ull << 29) + 12345;  // 4.5 GiB and a bit
  {
    test::ZipWriter w(zip);
    w.add_file("first.txt", "first");
    w.add_zeros("Data/huge.pak", big);
    w.add_file("after.txt", "after", 93);
    w.finish();
  }
  auto a = ZipArchive::open(zip);
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_EQ(a->entries().size(), 3u);
  const auto& huge = a->entries()[1];
  EXPECT_EQ(huge.name, "Data/huge.pak");
  EXPECT_EQ(huge.size, big);
  EXPECT_EQ(huge.compressed_size, big);
  const auto& after = a->entries()[2];
  EXPECT_GT(after.local_header_offset, 0xffffffffull);
  // The next local header starts after the fixed 30-byte header, the 13-byte name, a 20-byte Zip64
  // extra field (4 bytes of id and length, two 8-byte sizes) and the data: 63 + big bytes further
  // on. A change in what the writer puts into the local header changes this sum.
  EXPECT_EQ(after.local_header_offset, huge.local_header_offset + 30 + huge.name.size() + 20 + big);
  EXPECT_EQ(after.size, 5u);
}

TEST_F(ZipExtract, OpenFailures) {
  auto missing = ZipArchive::open(root_ / "nope.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ZipError::Kind::Open);
  EXPECT_EQ(missing.error().os_error, ENOENT);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message is left open.
  EXPECT_EQ(missing.error().text().rfind("zip error: cannot open the archive: ", 0), 0u);

  // The last case is a bare 22-byte end record with no directory in front of it. Its length is
  // passed explicitly because a string built from the literal alone would stop at the first NUL.
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"empty file", "", "zip error: invalid Zip archive: Could not find central directory end"},
      {"random bytes", test::random_bytes(100000, 4),
       "zip error: invalid Zip archive: Could not find central directory end"},
      {"end record pointing nowhere", std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2e\0\0\0\0\x10\0\0\0\0", 22),
       "zip error: invalid Zip archive: Central directory size out of range"},
  };
  for (const auto& c : cases) {
    test::spit(archive("bad"), c.bytes);
    auto a = ZipArchive::open(archive("bad"));
    ASSERT_FALSE(a.ok()) << c.label;
    EXPECT_EQ(a.error().kind, ZipError::Kind::Archive) << c.label;
    EXPECT_EQ(a.error().text(), c.error) << c.label;
  }
}

// Hostile and damaged archives: each fails with a "zip error: " text and nothing appears
// outside the staging folder.
TEST_F(ZipExtract, MaliciousAndDamagedArchivesFail) {
  fs::create_directories(outside());
  const std::string abs_target = (outside() / "abs").string();
  // Each build function adds its bad entries to a writer that already holds a good one. The name
  // with a NUL is given its length, 6 + 1 + 10 = 17, or everything after "ok.txt" would be lost
  // before it reached the archive.
  struct Case {
    const char* label;
    std::function<void(test::ZipWriter&)> build;
    std::string error;  // expected text, or its beginning when it ends in "*"
    bool truncate = false;
  } cases[] = {
      {"climbs out", [](auto& w) { w.add_file("../evil.txt", "evil"); },
       "zip error: entry '../evil.txt': path escapes the target folder"},
      {"climbs out after a folder", [](auto& w) { w.add_file("a/../../evil.txt", "evil"); },
       "zip error: entry 'a/../../evil.txt': path escapes the target folder"},
      {"absolute", [&](auto& w) { w.add_file(abs_target, "evil"); },
       "zip error: entry '" + abs_target + "': absolute path not allowed"},
      {"drive", [](auto& w) { w.add_file("C:\\x", "evil"); },
       "zip error: entry 'C:\\x': drive or root in the name not allowed"},
      {"drive-relative", [](auto& w) { w.add_file("C:x", "evil"); },
       "zip error: entry 'C:x': drive or root in the name not allowed"},
      {"UNC root", [](auto& w) { w.add_file("\\\\server\\share\\x", "evil"); },
       "zip error: entry '\\\\server\\share\\x': absolute path not allowed"},
      {"NUL in the name", [](auto& w) { w.add_file(std::string("ok.txt\0../../evil", 17), "evil"); },
       "zip error: entry 'ok.txt\\x00../../evil': name contains a NUL character"},
      {"link, then a file through it",
       [&](auto& w) {
         // If the link were created, the next entry would be written through it into the outside
         // folder. The expected error names the link, not the file behind it.
         w.add_symlink("link", outside().string());
         w.add_file("link/file", "evil");
       },
       "zip error: unsupported Zip archive: Symbolic links are not supported (entry 'link')"},
      {"flipped CRC",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "a.txt";
         s.data = "some content";
         // One bit differs from the true CRC while data and size agree, so the checksum is the
         // only thing that can give the entry away.
         s.crc = test::ZipWriter::crc32_of(s.data) ^ 0x00010000u;
         w.add(s);
       },
       "zip error: invalid Zip archive: Invalid checksum in entry 'a.txt'"},
      {"declared size too small",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "a.txt";
         s.data = "some content";
         // The data decodes to 12 bytes against a declared 4; the next case declares 400. Together
         // they cover output that runs past the stated size and output that ends short of it.
         s.size = 4;
         w.add(s);
       },
       "zip error: invalid Zip archive: Size mismatch in entry 'a.txt'"},
      {"declared size too large",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "a.txt";
         s.data = "some content";
         s.size = 400;
         w.add(s);
       },
       "zip error: invalid Zip archive: Size mismatch in entry 'a.txt'"},
      {"damaged Deflate data",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "a.txt";
         s.data = test::text_bytes(100000, 5);
         // The declared size and CRC still describe the full data; only the stream is cut. substr
         // returns a shorter stream unchanged, so the case needs input that compresses to more
         // than 2000 bytes.
         s.compressed = test::ZipWriter::compress(8, s.data).substr(0, 2000);
         w.add(s);
       },
       "zip error: invalid Zip archive: Corrupt Deflate data (unexpected end of data) in entry 'a.txt'"},
      {"damaged Zstandard data",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "a.zst";
         s.method = 93;
         s.data = test::text_bytes(100000, 5);
         s.compressed = test::ZipWriter::compress(93, s.data).substr(0, 2000);
         w.add(s);
       },
       "zip error: invalid Zip archive: Corrupt Zstandard data (unexpected end of data) in entry 'a.zst'"},
      {"encrypted flag",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "secret.txt";
         s.data = "x";
         // Bit 0 of an entry's general flags marks it as encrypted in the Zip format. The data
         // itself is plain, so the refusal has to come from the flag.
         s.extra_flags = 1;
         w.add(s);
       },
       "zip error: unsupported Zip archive: Encrypted entries are not supported (entry 'secret.txt')"},
      {"AES method",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "secret.txt";
         s.method = 99;
         s.compressed = "xxxxxxxxxxxx";
         w.add(s);
       },
       "zip error: unsupported Zip archive: Encrypted entries are not supported (entry 'secret.txt')"},
      {"unknown method",
       [](auto& w) {
         test::ZipSpec s;
         s.name = "imploded.bin";
         s.method = 6;
         s.compressed = "xxxx";
         w.add(s);
       },
       "zip error: unsupported Zip archive: Compression method not supported (method 6 in entry 'imploded.bin')"},
      {"file and folder of one name",
       [](auto& w) {
         w.add_file("Data", "file");
         w.add_file("Data/a.txt", "inside");
       },
       "zip error: invalid Zip archive: Entry 'Data' is both a file and a folder"},
      {"truncated archive",
       [](auto& w) {
         // Random data hardly shrinks, so half of the file ends far before the central directory
         // and the end record, which stand at the very end.
         w.add_file("a.txt", test::random_bytes(50000, 6));
         w.add_file("b.txt", test::random_bytes(50000, 7));
       },
       "zip error: invalid Zip archive: Could not find central directory end", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(staging());
    fs::create_directories(staging());
    const fs::path zip = archive("evil");
    {
      test::ZipWriter w(zip);
      // A good entry comes first, so the bad one is met in an archive that otherwise works.
      // Whether this file is left in the staging folder is not checked.
      w.add_file("first-ok.txt", "harmless");
      c.build(w);
      w.finish();
    }
    // The cut must wait until the writer's scope has closed, as finish() adds the very records it
    // removes.
    if (c.truncate) fs::resize_file(zip, fs::file_size(zip) / 2);
    auto r = extract(zip);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ZipError::Kind::Archive);
    EXPECT_EQ(r.error().text(), c.error);
    // The parent of the staging folder holds the staging folder and nothing else; nothing
    // was made beside the test's own folders.
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(parent())) beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, std::set<std::string>{"Game.new"});
    EXPECT_TRUE(fs::is_empty(outside()));
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(root_)) top.insert(e.path().filename().string());
    // An exact set, so a stray file in the root fails the test as surely as one in the install
    // folder. The outside folder is listed because the test made it, and evil.zip is the archive
    // itself.
    EXPECT_EQ(top, (std::set<std::string>{"evil.zip", "install", "outside"}));
  }
}

// A link someone put into the staging folder is never followed.
TEST_F(ZipExtract, LinkInsideTheTargetIsNotFollowed) {
  fs::create_directories(outside());
  // One link stands where a folder is needed and the other where the file itself goes. The second
  // dangles: opening it for writing in the ordinary way would create outside/f.txt. The staging
  // folder is not reset in the loop, so both links must survive the first round.
  fs::create_directory_symlink(outside(), staging() / "Data");
  fs::create_symlink(outside() / "f.txt", staging() / "f.txt");
  for (const char* name : {"Data/a.txt", "f.txt"}) {
    const fs::path zip = archive("through-link");
    {
      test::ZipWriter w(zip);
      w.add_file(name, "evil");
      w.finish();
    }
    auto r = extract(zip);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().text().rfind("zip error: I/O error: cannot ", 0), 0u) << r.error().text();
    EXPECT_TRUE(fs::is_empty(outside())) << name;
  }
}

// Modes follow the umask and never let group or others write, whatever the archive stored.
TEST_F(ZipExtract, ModesAndTheGameExecutable) {
  const fs::path zip = archive("modes");
  const std::string exe = vl::build::kGameExe;
  {
    test::ZipWriter w(zip);
    auto add = [&](std::string name, std::uint32_t mode, std::uint16_t made_by) {
      test::ZipSpec s;
      s.name = std::move(name);
      s.data = "x";
      s.made_by = made_by;
      // Unix tools keep the mode in the upper 16 bits of the external attributes. It counts only
      // when the high byte of made_by is 3, for Unix, as in 0x031e; with 0x0014 the host is
      // MS-DOS.
      s.external_attributes = mode << 16;
      w.add(s);
    };
    // 0104755 is a regular file (0100000) with setuid (04000) and 0755. Under umask 022 the
    // expected result is 0755, so the special bit is dropped; readonly.txt goes the other way,
    // from 0400 to 0600, gaining owner write.
    add("setuid-tool", 0104755, 0x031e);
    add("setgid-sticky", 0103775, 0x031e);
    add("readonly.txt", 0100400, 0x031e);
    add("plain.txt", 0100644, 0x031e);
    add("everyone.txt", 0100666, 0x031e);
    add("Data/open-tool", 0100777, 0x031e);
    add(exe, 0100644, 0x031e);
    add("bin/" + exe, 0100644, 0x031e);  // only the game folder's own executable
    add("dos.txt", 0, 0x0014);           // made on MS-DOS/Windows: default mode
    w.finish();
  }
  // The rows for umask 0 show that the umask is not what removes foreign write access: 0666 still
  // becomes 0644 and 0777 becomes 0755. Paths missing from a row are not checked for that umask.
  struct Case {
    mode_t umask;
    std::map<std::string, mode_t> want;
  } cases[] = {
      {022,
       {{"setuid-tool", 0755},
        {"setgid-sticky", 0755},
        {"readonly.txt", 0600},
        {"plain.txt", 0644},
        {"everyone.txt", 0644},
        {"Data/open-tool", 0755},
        {"Data", 0755},
        {exe, 0755},
        {"bin/" + exe, 0644},
        {"bin", 0755},
        {"dos.txt", 0644}}},
      {0,
       {{"setgid-sticky", 0755}, {"everyone.txt", 0644}, {"Data/open-tool", 0755}, {"Data", 0755}, {"dos.txt", 0644}}},
      {077,
       {{"setuid-tool", 0700},
        {"plain.txt", 0600},
        {"Data/open-tool", 0700},
        {"Data", 0700},
        {exe, 0700},
        {"dos.txt", 0600}}},
  };
  ExtractOptions opts;
  opts.executable_name = exe;
  // The umask belongs to the whole process, worker threads included. Each case's mask is in force
  // only around the extraction, so the staging folder itself is always made under 022.
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    // The trace prints the mask in decimal: 022 appears as 18 and 077 as 63.
    SCOPED_TRACE(c.umask);
    fs::remove_all(staging());
    fs::create_directories(staging());
    ::umask(c.umask);
    auto r = extract(zip, opts);
    ::umask(022);
    ASSERT_TRUE(r.ok()) << r.error().text();
    for (const auto& [path, mode] : c.want) EXPECT_EQ(mode_of(staging() / path), mode) << path;
  }
  ::umask(saved);
}

// The last entry in archive order decides, even though the methods differ and ".\a.txt" matches
// "a.txt" only once its path is normalized. The first version is the longest, so a file
// overwritten without being cut to length would show a leftover tail.
TEST_F(ZipExtract, LaterEntryOfTheSameNameWins) {
  const fs::path zip = archive("dups");
  {
    test::ZipWriter w(zip);
    w.add_file("a.txt", "first version, longer");
    w.add_file("b.txt", "b");
    w.add_file("a.txt", "second", 0);
    w.add_file(".\\a.txt", "third", 93);
    w.finish();
  }
  auto r = extract(zip);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(test::slurp(staging() / "a.txt"), "third");
  EXPECT_EQ(test::slurp(staging() / "b.txt"), "b");
}

// Parallel extraction, on its own threads or on a pool that may be slow or never run a job,
// gives what one thread gives.
TEST_F(ZipExtract, ParallelMatchesSequential) {
  const fs::path zip = archive("many");
  std::uint64_t total = 0;
  {
    test::ZipWriter w(zip);
    for (int i = 0; i < 300; ++i) {
      // Sizes are scattered below 200,000 bytes, and every fiftieth file gets 3 MiB more: i = 50
      // gives 395,950 % 200,000 = 195,950, plus 3,145,728. The mix makes workers finish at uneven
      // times.
      const std::size_t size = (i * 7919u) % 200000 + (i % 50 == 0 ? 3u << 20 : 0);
      test::ZipSpec s;
      s.name = "dir" + std::to_string(i % 13) + "/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
      s.data = i % 2 ? test::random_bytes(size, i) : test::text_bytes(size, i);
      // Methods rotate by i % 3 and descriptors by i % 4, so each method occurs with and without a
      // descriptor within 12 files.
      s.method = static_cast<std::uint16_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 8 : 93);
      s.data_descriptor = i % 4 == 0;
      // Counts uncompressed bytes, the unit in which progress is expected to report.
      total += size;
      w.add(s);
    }
    w.finish();
  }
  auto a = ZipArchive::open(zip);
  ASSERT_TRUE(a.ok()) << a.error().text();

  ExtractOptions one;
  one.threads = 1;
  ASSERT_TRUE(archive::extract_all(*a, staging(), one).ok());
  const auto want = tree(staging());
  // 300 files, 13 outer folders and 13 × 3 = 39 inner ones. As 13 and 3 share no factor, every
  // pair occurs within the first 39 files.
  ASSERT_EQ(want.size(), 300u + 13u + 39u);

  struct Run {
    const char* label;
    unsigned threads;
    int pool;  // 0: own threads, 1: a prompt pool, 2: a pool that starts jobs late, 3: never
  } runs[] = {{"own threads", 8, 0}, {"prompt pool", 6, 1}, {"late pool", 4, 2}, {"dead pool", 4, 3}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.label);
    fs::remove_all(staging());
    fs::create_directories(staging());
    std::vector<std::thread> pool;
    std::mutex pool_mu;
    ExtractOptions opts;
    opts.threads = run.threads;
    if (run.pool != 0) {
      opts.spawn = [&, kind = run.pool](std::function<void()> job) {
        // The job is destroyed without running, so the extraction must complete without help from
        // the pool and must not wait for a job to start.
        if (kind == 3) return;  // dropped
        // Guards the vector in case jobs are handed over from more than one thread.
        std::lock_guard lock(pool_mu);
        pool.emplace_back([job = std::move(job), kind] {
          // With this delay a job may start after extract_all has returned, so it must not depend
          // on anything that ended with that call.
          if (kind == 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
          job();
        });
      };
    }
    std::vector<std::uint64_t> seen;
    std::mutex seen_mu;
    opts.progress = [&](std::uint64_t done) {
      std::lock_guard lock(seen_mu);
      seen.push_back(done);
    };
    auto r = archive::extract_all(*a, staging(), opts);
    // Joining comes before the assertions: a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the process. It also ensures that no pool job can still
    // touch the progress list when it is read below without its lock.
    for (auto& t : pool) t.join();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_TRUE(tree(staging()) == want);
    ASSERT_FALSE(seen.empty());
    // Equal neighbours pass, so a repeated value is allowed but a step backwards is not, even with
    // several workers reporting.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), total);
  }
}

// The first progress report sets the flag, so cancellation arrives while work is under way. At
// least one of the 40 files must then be absent; files already written, whole or in part, may
// remain in the staging folder.
TEST_F(ZipExtract, CancelStopsTheExtraction) {
  const fs::path zip = archive("cancel");
  {
    test::ZipWriter w(zip);
    for (int i = 0; i < 40; ++i) w.add_file("f" + std::to_string(i), test::text_bytes(1 << 20, i), 0);
    w.finish();
  }
  std::atomic<bool> cancel{false};
  ExtractOptions opts;
  opts.threads = 2;
  opts.cancel = &cancel;
  opts.progress = [&](std::uint64_t) { cancel = true; };
  auto r = extract(zip, opts);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "zip error: extraction cancelled");
  EXPECT_LT(tree(staging()).size(), 40u);
}
