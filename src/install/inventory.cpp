#include "install/inventory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "install/paths.h"
#include "util/fs.h"

namespace vl::install {

namespace {
struct Dir {
  DIR* d = nullptr;
  ~Dir() {
    if (d != nullptr) ::closedir(d);
  }
};

// The "/"-joined path of dir relative to root with a final "/", "" for root itself; none when
// dir is not inside root.
std::optional<std::string> relative_prefix(const std::filesystem::path& root, const std::filesystem::path& dir) {
  const auto rel = dir.lexically_relative(root);
  if (rel.empty()) return std::nullopt;
  if (rel == ".") return std::string();
  if (*rel.begin() == "..") return std::nullopt;
  return rel.generic_string() + "/";
}
}  // namespace

Status collect_files(const std::filesystem::path& root, const std::filesystem::path& dir,
                     std::vector<FileEntry>& list) {
  auto prefix = relative_prefix(root, dir);
  if (!prefix) return fail("the folder being listed is not inside the game folder");
  Dir listing{::opendir(dir.c_str())};
  if (listing.d == nullptr) return fail(fs::os_error_text(errno));
  const int dfd = ::dirfd(listing.d);
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(listing.d);
    if (e == nullptr) {
      if (errno != 0) return fail(fs::os_error_text(errno));
      break;
    }
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = e->d_type;
    struct stat st {};
    // The listing names the type on every common file system; the size needs one stat of the
    // entry relative to the open folder, never following a link.
    if (type == DT_UNKNOWN || (type != DT_LNK && type != DT_DIR)) {
      if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(fs::os_error_text(errno));
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;  // links and everything behind them stay out of the inventory
    if (type == DT_DIR) {
      if (auto sub = collect_files(root, dir / name, list); !sub) return sub;
      continue;
    }
    list.push_back(FileEntry{lossy_utf8(*prefix + name), static_cast<std::uint64_t>(st.st_size)});
  }
  return {};
}

Result<std::vector<FileEntry>> list_files(const std::filesystem::path& root) {
  std::vector<FileEntry> list;
  if (auto walked = collect_files(root, root, list); !walked) return fail(walked.error());
  // Byte order of the UTF-8 text: std::string compares as unsigned char.
  std::stable_sort(list.begin(), list.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return list;
}

}  // namespace vl::install
