// vantorel-devserver: the dev backend as a program of its own, for `scripts/run` and for trying
// the launcher by hand. It offers a release on prod and public_test (a small ZIP holding the
// fake game as the game executable) and a newer one a minute later, answers statistics,
// telemetry, sign-in (a@b.c and b@b.c, password "pw"), news and the push feed, and chat: the two
// accounts are friends, and a third friend who is always online answers every message after a
// moment. It prints the environment that points a launcher at it. Stops on SIGINT or SIGTERM.
// With --late-on-signal the newer release and the late announcement wait for SIGUSR1 instead of
// the minute, so a test that walks the launcher decides when they arrive; with --slow-downloads
// the archives come at about 512 KiB/s, so an install's progress can be watched.
//
//   vantorel-devserver [--env-file PATH] [--late-on-signal] [--slow-downloads]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "auth_backend.h"
#include "build_config.h"
#include "chat_backend.h"
#include "news_backend.h"
#include "release_backend.h"
#include "zip_writer.h"

namespace {
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_late_asked = 0;
void on_signal(int) { g_stop = 1; }
void on_late_signal(int) { g_late_asked = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string env_file;
  bool late_on_signal = false;
  vl::test::ArchiveBehaviour downloads;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--env-file" && i + 1 < argc) {
      env_file = argv[++i];
    } else if (a == "--late-on-signal") {
      late_on_signal = true;
    } else if (a == "--slow-downloads") {
      downloads.chunk_bytes = 32 * 1024;
      downloads.chunk_interval = std::chrono::milliseconds(62);
    } else {
      std::cerr << "usage: vantorel-devserver [--env-file PATH] [--late-on-signal] [--slow-downloads]\n"
                   "  --late-on-signal  publish the newer release and the late announcement on SIGUSR1\n"
                   "                    instead of a minute after the start\n"
                   "  --slow-downloads  send the game archives at about 512 KiB/s\n";
      return 2;
    }
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGUSR1, on_late_signal);

  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::AuthRoutes accounts(api);
  accounts.add_default_accounts();
  // Chat between the two default accounts, known by the tokens their sign-in handed out.
  vl::test::ChatBackend chat(api);
  chat.stamp_real_time();  // the chat panel shows when each message was sent
  chat.set_token_lookup([&accounts](const std::string& token) -> std::optional<std::int64_t> {
    for (std::int64_t id : {1001, 1002}) {
      if (accounts.token_of(id) == token) return id;
    }
    return std::nullopt;
  });
  // News with pictures in several languages come built in; two announcements are there from the
  // start (a fresh launcher takes them as known) and one more arrives a minute later, so the
  // next poll shows it as a toast.
  // Both accounts are friends of each other and of Corvin, who is always online and answers.
  constexpr std::int64_t kAnswerer = 1003;
  const auto friend_of = [](std::int64_t id, const char* nickname, bool online) {
    return nlohmann::json{{"player_id", id}, {"nickname", nickname}, {"branch", "prod"}, {"online", online}};
  };
  chat.set_friends(1001, nlohmann::json::array({friend_of(1002, "Bryn", false), friend_of(kAnswerer, "Corvin", true)}));
  chat.set_friends(1002,
                   nlohmann::json::array({friend_of(1001, "Aster", false), friend_of(kAnswerer, "Corvin", true)}));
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
  const auto publish_release = [&](const std::string& version, const std::string& archive) {
    const std::string path = "/builds/Vantorel-" + version + ".zip";
    archives.serve(path, archive, downloads);
    for (const char* branch : {"prod", "public_test"}) {
      vl::test::ReleaseSpec spec;
      spec.version = version;
      // The launcher takes a manifest only for the branch it asked for.
      spec.branch = branch;
      spec.url = archives.url(path);
      spec.bytes = archive;
      releases.set_release(branch, vl::test::manifest_json(spec));
    }
  };
  publish_release("1.0.0", bytes);
  // The newer release: the same game with one more data file, so an update has work to do.
  const auto zip_next = dir / "Vantorel-1.1.0.zip";
  {
    vl::test::ZipWriter w(zip_next);
    w.add_dir("Data/");
    w.add_file(vl::build::kGameExe, vl::test::slurp(VL_FAKE_GAME_PATH));
    for (int i = 0; i < 9; ++i) {
      w.add_file("Data/pack" + std::to_string(i) + ".pak",
                 vl::test::text_bytes(512 * 1024, static_cast<std::uint64_t>(i)));
    }
    w.finish();
  }
  const std::string bytes_next = vl::test::slurp(zip_next);

  const std::string env = "VANTOREL_NEWS_API_BASE=" + api.base_url() +
                          "\nVANTOREL_LAUNCHER_API_BASE=" + api.base_url() +
                          "\nVANTOREL_CHAT_API_BASE=" + api.base_url() + "\n";
  std::cout << env << std::flush;
  if (!env_file.empty()) {
    const std::string tmp = env_file + ".tmp";
    std::ofstream(tmp) << env;
    std::filesystem::rename(tmp, env_file);
  }
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  bool late_published = false;
  // Messages to the answering friend, by id, and when each is answered.
  std::map<std::int64_t, std::pair<Clock::time_point, std::int64_t>> to_answer;
  std::int64_t seen_up_to = 0;
  while (!g_stop) {
    const auto now = Clock::now();
    const bool late_due = late_on_signal ? g_late_asked != 0 : now - started >= std::chrono::seconds(60);
    if (!late_published && late_due) {
      news.publish(vl::test::push_json(3, "Double XP weekend", "This weekend every match gives double XP.", "event"));
      publish_release("1.1.0", bytes_next);
      late_published = true;
    }
    for (const auto& m : chat.messages()) {
      const auto id = m.value("message_id", std::int64_t{0});
      if (id <= seen_up_to) continue;
      seen_up_to = id;
      if (m.value("recipient_id", std::int64_t{0}) == kAnswerer) {
        to_answer[id] = {now + std::chrono::seconds(2), m.value("sender_id", std::int64_t{0})};
      }
    }
    for (auto it = to_answer.begin(); it != to_answer.end();) {
      if (it->second.first > now) {
        ++it;
        continue;
      }
      chat.post(kAnswerer, it->second.second, "Got it! See you in the harbour.");
      it = to_answer.erase(it);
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
