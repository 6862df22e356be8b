// The file sink of the exercise record. Kept apart from exercise_record.cpp so that only the
// programs that call record_to_environment_folder() link it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "util/exercise_record.h"
#include "util/fs.h"

namespace vl::exercise_record {

namespace {

struct FolderRecord {
  std::string dir;
  std::mutex mu;
  std::set<std::string> written;
};

// Lives as long as the process: events may still go out while static objects are destroyed.
FolderRecord* g_record = nullptr;

void write_to_folder(std::string_view kind, std::string_view name) {
  // One line per name: a name that would break the line is no command or event name.
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return;
  std::string line = std::string(kind) + " " + std::string(name) + "\n";
  FolderRecord& r = *g_record;
  std::lock_guard lk(r.mu);
  if (!r.written.insert(line).second) return;
  // The folder may not exist yet when a test runs on its own, without the run's set-up.
  if (::mkdir(r.dir.c_str(), 0700) != 0 && errno != EEXIST) return;
  const std::string path = r.dir + "/" + std::to_string(::getpid()) + ".names";
  fs::Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  // A line that cannot be written shows as a name not reached; it never fails the caller.
  if (f.valid()) (void)fs::write_all(f.fd, line);
}

}  // namespace

bool record_to_environment_folder() {
  const char* dir = std::getenv("VANTOREL_TEST_EXERCISE_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  if (g_record == nullptr) {
    g_record = new FolderRecord;
    g_record->dir = dir;
  }
  set_sink(write_to_folder);
  return true;
}

}  // namespace vl::exercise_record
