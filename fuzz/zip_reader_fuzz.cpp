// Feeds arbitrary bytes to the ZIP reader as an archive file: the central directory is read,
// and when the entries declare little data they are extracted into a scratch folder. Whatever
// the bytes, the reader must answer with an archive or an error, write nothing outside the
// scratch folder and never read or write out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "archive/zip.h"

namespace {

namespace fsys = std::filesystem;

// Extraction writes files: keep what one input may write small (the declared sizes bound what
// the decoders accept).
constexpr std::uint64_t kMaxDeclaredBytes = 8u << 20;
constexpr std::size_t kMaxEntries = 64;

std::string make_scratch_root() {
  std::string templ = (fsys::temp_directory_path() / "vl-fuzz-zip-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  return templ;
}

const fsys::path& scratch_root() {
  static const fsys::path root = [] {
    fsys::path made = make_scratch_root();
    std::atexit([] {
      std::error_code ec;
      fsys::remove_all(scratch_root(), ec);
    });
    return made;
  }();
  return root;
}

// The archive as a file without touching the disk: the reader opens it by path.
struct MemFile {
  int fd = ::memfd_create("vl-fuzz-zip", MFD_CLOEXEC);
  ~MemFile() {
    if (fd >= 0) ::close(fd);
  }
  fsys::path path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemFile file;
  if (file.fd < 0 || !write_all(file.fd, data, size)) std::abort();

  auto archive = vl::archive::ZipArchive::open(file.path());
  if (!archive) return 0;

  std::uint64_t declared = 0;
  for (const auto& e : archive->entries()) {
    declared += e.size < kMaxDeclaredBytes ? e.size : kMaxDeclaredBytes;
    (void)e.unix_mode();
    (void)e.is_directory();
    (void)e.is_symlink();
    (void)e.is_encrypted();
  }
  if (archive->entries().size() > kMaxEntries || declared >= kMaxDeclaredBytes) return 0;

  const fsys::path target = scratch_root() / "out";
  std::error_code ec;
  fsys::remove_all(target, ec);
  fsys::create_directory(target, ec);
  if (ec) std::abort();
  vl::archive::ExtractOptions options;
  options.executable_name = "Vantorel.exe";
  options.threads = 1;
  (void)vl::archive::extract_all(*archive, target, options);
  // Nothing may appear beside the target folder.
  for (const auto& entry : fsys::directory_iterator(scratch_root())) {
    if (entry.path() != target) std::abort();
  }
  fsys::remove_all(target, ec);
  return 0;
}
