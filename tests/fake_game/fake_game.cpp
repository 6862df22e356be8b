// A stand-in for the game that the tests install and start. It appends one JSON line to the
// file named by FAKE_GAME_RECORD (its arguments, VANTOREL_SERVER_MODE entries, working folder
// and process id), sleeps FAKE_GAME_SLEEP_MS milliseconds, then exits with FAKE_GAME_EXIT_CODE.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

extern char** environ;

int main(int argc, char** argv) {
  nlohmann::ordered_json rec;
  rec["pid"] = ::getpid();
  rec["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) rec["args"].push_back(argv[i]);
  rec["server_mode_env"] = nlohmann::json::array();
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VANTOREL_SERVER_MODE=", 21) == 0) rec["server_mode_env"].push_back(*e + 21);
  }
  char cwd[4096];
  rec["cwd"] = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  rec["open_fds"] = nlohmann::json::array();
  for (int fd = 0; fd < 64; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) rec["open_fds"].push_back(fd);
  }
  rec["sid_is_pid"] = ::getsid(0) == ::getpid();
  if (const char* path = std::getenv("FAKE_GAME_RECORD")) {
    std::ofstream(path, std::ios::app) << rec.dump() << "\n";
  }
  if (const char* ms = std::getenv("FAKE_GAME_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  }
  const char* code = std::getenv("FAKE_GAME_EXIT_CODE");
  return code != nullptr ? std::atoi(code) : 0;
}
