// vantorel-devserver: the dev backend as a program of its own, for `scripts/run` and for trying
// the launcher by hand. It offers one release on prod and public_test (a small ZIP holding the
// fake game as the game executable), answers statistics, telemetry, sign-in, news and the push
// feed, and prints the environment that points a launcher at it. Stops on SIGINT or SIGTERM.
//
//   vantorel-devserver [--env-file PATH]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "auth_backend.h"
#include "build_config.h"
#include "chat_backend.h"
#include "news_backend.h"
#include "release_backend.h"
#include "zip_writer.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string env_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--env-file" && i + 1 < argc) {
      env_file = argv[++i];
    } else {
      std::cerr << "usage: vantorel-devserver [--env-file PATH]\n";
      return 2;
    }
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);

  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::AuthRoutes accounts(api);
  accounts.add_default_accounts();
  // Chat between the two default accounts, known by the tokens their sign-in handed out.
  vl::test::ChatBackend chat(api);
  chat.set_token_lookup([&accounts](const std::string& token) -> std::optional<std::int64_t> {
    for (std::int64_t id : {1001, 1002}) {
      if (accounts.token_of(id) == token) return id;
    }
    return std::nullopt;
  });
  // News with pictures in several languages come built in; two announcements are there from the
  // start (a fresh launcher takes them as known) and one more arrives a minute later, so the
  // next poll shows it as a toast.
  vl::test::NewsRoutes news(api);
  news.publish(vl::test::push_json(1, "Welcome to the dev server", "Everything here is served from loopback.", "info"));
  news.publish(vl::test::push_json(2, "Winter update is live", "New maps and a frozen harbour.", "update"));
  vl::test::ArchiveServer archives;

  const auto dir = std::filesystem::temp_directory_path() / ("vantorel-devserver-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto zip = dir / "Vantorel-1.0.0.zip";
  {
    vl::test::ZipWriter w(zip);
    w.add_dir("Data/");
    w.add_file(vl::build::kGameExe, vl::test::slurp(VL_FAKE_GAME_PATH));
    for (int i = 0; i < 8; ++i) {
      w.add_file("Data/pack" + std::to_string(i) + ".pak",
                 vl::test::text_bytes(512 * 1024, static_cast<std::uint64_t>(i)));
    }
    w.finish();
  }
  const std::string bytes = vl::test::slurp(zip);
  archives.serve("/builds/Vantorel-1.0.0.zip", bytes);
  for (const char* branch : {"prod", "public_test"}) {
    vl::test::ReleaseSpec spec;
    spec.version = "1.0.0";
    spec.url = archives.url("/builds/Vantorel-1.0.0.zip");
    spec.bytes = bytes;
    releases.set_release(branch, vl::test::manifest_json(spec));
  }

  const std::string env = "VANTOREL_NEWS_API_BASE=" + api.base_url() +
                          "\nVANTOREL_LAUNCHER_API_BASE=" + api.base_url() +
                          "\nVANTOREL_CHAT_API_BASE=" + api.base_url() + "\n";
  std::cout << env << std::flush;
  if (!env_file.empty()) {
    const std::string tmp = env_file + ".tmp";
    std::ofstream(tmp) << env;
    std::filesystem::rename(tmp, env_file);
  }
  const auto started = std::chrono::steady_clock::now();
  bool late_published = false;
  while (!g_stop) {
    if (!late_published && std::chrono::steady_clock::now() - started >= std::chrono::seconds(60)) {
      news.publish(vl::test::push_json(3, "Double XP weekend", "This weekend every match gives double XP.", "event"));
      late_published = true;
    }
    ::usleep(200 * 1000);
  }
  chat.close();
  api.stop();
  archives.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
