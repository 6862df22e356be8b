#include "desktop/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "util/fs.h"
#include "util/posix.h"

namespace vl::desktop {

namespace {

// The hand-over message: magic, argument count, each argument, then the working folder; every
// text is preceded by its length (4 bytes, little endian). The running instance answers one
// byte once it has taken the message.
constexpr std::string_view kMagic = "VLSI1\n";
constexpr std::uint32_t kMaxArguments = 4096;
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr char kAck = 'k';

using fs::Fd;

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, fs::os_error_text(errno)); }

// The private folder "<base>/<identifier>-<uid>": made 0700 and checked to be a real folder of
// this user that nobody else can enter, so neither the lock nor the socket can be planted or
// reached by another account.
Result<std::filesystem::path> private_folder(const std::filesystem::path& base, std::string_view identifier) {
  auto dir = base / fmt::format("{}-{}", identifier, ::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text(dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return fail(fmt::format("{}: not a private folder of this user", dir.string()));
  }
  return dir;
}

// $XDG_RUNTIME_DIR when it is this user's folder; else the user's own cache folder
// ($XDG_CACHE_HOME, else ~/.cache), never a shared folder such as /tmp where another account
// could make the private folder's name first and so block every start.
Result<std::filesystem::path> runtime_base(const SingleInstance::Options& o) {
  if (!o.runtime_dir.empty()) return o.runtime_dir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return std::filesystem::path(xdg);
  }
  std::filesystem::path cache;
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/') {
    cache = c;
  } else if (auto home = fs::home_dir(); !home.empty()) {
    cache = home / ".cache";
  } else {
    return fail("no runtime folder (XDG_RUNTIME_DIR) and no home folder for the single-instance guard");
  }
  if (auto made = fs::create_dirs(cache); !made) return fail(fmt::format("{}: {}", cache.string(), made.error()));
  return cache;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path)) return fail(fmt::format("{}: socket path too long", p));
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string encode(const std::vector<std::string>& arguments, const std::string& cwd) {
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(std::min<std::size_t>(arguments.size(), kMaxArguments)));
  for (std::size_t i = 0; i < arguments.size() && i < kMaxArguments; ++i) {
    put_u32(out, static_cast<std::uint32_t>(arguments[i].size()));
    out += arguments[i];
  }
  put_u32(out, static_cast<std::uint32_t>(cwd.size()));
  out += cwd;
  return out;
}

// Reads exactly n bytes, waiting at most the socket's receive time-out for each piece.
bool read_exact(int fd, std::string& out, std::size_t n) {
  std::size_t start = out.size();
  out.resize(start + n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, out.data() + start + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool read_u32(int fd, std::uint32_t& v) {
  std::string b;
  if (!read_exact(fd, b, 4)) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
  return true;
}

bool read_text(int fd, std::string& out, std::size_t& budget) {
  std::uint32_t len = 0;
  if (!read_u32(fd, len) || len > budget) return false;
  budget -= len;
  return read_exact(fd, out, len);
}

bool decode(int fd, std::vector<std::string>& arguments, std::string& cwd) {
  std::string magic;
  if (!read_exact(fd, magic, kMagic.size()) || magic != kMagic) return false;
  std::uint32_t count = 0;
  if (!read_u32(fd, count) || count > kMaxArguments) return false;
  std::size_t budget = kMaxMessageBytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string a;
    if (!read_text(fd, a, budget)) return false;
    arguments.push_back(std::move(a));
  }
  return read_text(fd, cwd, budget);
}

// Waits for fd to become readable; false on time-out.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// A later start: reach the running instance, hand over, wait for its answer.
Status hand_over(const sockaddr_un& addr, const std::string& message, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last_error = "no answer";
  for (;;) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return fail(errno_text("socket"));
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      if (!peer_is_this_user(s.fd)) return fail("the running instance belongs to another user");
      if (auto sent = fs::send_all(s.fd, message); !sent) return fail("send: " + sent.error());
      ::shutdown(s.fd, SHUT_WR);
      char ack = 0;
      if (wait_readable(s.fd, timeout) && ::recv(s.fd, &ack, 1, 0) == 1 && ack == kAck) return {};
      return fail("the running instance did not confirm the hand-over");
    }
    // The running instance holds the lock but may not listen yet (it is still starting).
    last_error = errno_text("connect");
    if (std::chrono::steady_clock::now() >= deadline) return fail(last_error);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

struct SingleInstance::Listener {
  Fd lock;
  Fd listen;
  Fd wake;  // an eventfd that release() signals to end the accept loop
  std::filesystem::path socket_path;
  std::thread thread;
  std::mutex mu;
  Handler handler;
  std::vector<std::pair<std::vector<std::string>, std::string>> pending;
  bool released = false;
};

SingleInstance::SingleInstance(std::filesystem::path folder, int lock_fd, int listen_fd)
    : folder_(std::move(folder)), listener_(std::make_unique<Listener>()) {
  listener_->lock.reset(lock_fd);
  listener_->listen.reset(listen_fd);
  listener_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  listener_->socket_path = folder_ / "instance.sock";
  Listener* l = listener_.get();
  listener_->thread = std::thread([this, l] {
    for (;;) {
      pollfd fds[2] = {{l->listen.fd, POLLIN, 0}, {l->wake.fd, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      Fd c(::accept4(l->listen.fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (c.fd < 0) continue;
      // Only this user's own launcher may hand over; a stalled peer is dropped after 2 s.
      if (!peer_is_this_user(c.fd)) continue;
      timeval tv{2, 0};
      ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::vector<std::string> arguments;
      std::string cwd;
      if (!decode(c.fd, arguments, cwd)) continue;
      (void)fs::send_all(c.fd, std::string_view(&kAck, 1));
      c.reset();
      deliver(std::move(arguments), std::move(cwd));
    }
  });
}

SingleInstance::~SingleInstance() { release(); }

Result<SingleInstance::Claim> SingleInstance::claim(std::string_view identifier,
                                                    const std::vector<std::string>& arguments,
                                                    const std::string& working_directory, const Options& options) {
  auto base = runtime_base(options);
  if (!base) return fail(base.error());
  auto folder = private_folder(*base, identifier);
  // A runtime folder whose path is too long for a socket address falls back to the temp folder.
  if (folder && !socket_address(*folder / "instance.sock") && options.runtime_dir.empty()) {
    folder = private_folder("/tmp", identifier);
  }
  if (!folder) return fail(folder.error());
  auto sock_path = *folder / "instance.sock";
  auto addr = socket_address(sock_path);
  if (!addr) return fail(addr.error());

  auto lock_path = *folder / "instance.lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return fail(errno_text(lock_path.string()));

  if (const int err = posix::lock_file(lock.fd, posix::LockWait::NotAtAll); err != 0) {
    if (err != EWOULDBLOCK) return fail(fmt::format("{}: {}", lock_path.string(), fs::os_error_text(err)));
    Claim c;
    c.handed_over = true;
    if (auto sent = hand_over(*addr, encode(arguments, working_directory), options.connect_timeout); !sent) {
      c.handover_error = sent.error();
    }
    return c;
  }

  // The claim is ours: a socket file left by a launcher that died is replaced.
  ::unlink(sock_path.c_str());
  Fd listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listen.fd < 0) return fail(errno_text("socket"));
  if (::bind(listen.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return fail(errno_text(sock_path.string()));
  }
  if (::listen(listen.fd, 16) != 0) return fail(errno_text("listen"));
  Claim c;
  c.guard.reset(new SingleInstance(*folder, lock.release(), listen.release()));
  return c;
}

void SingleInstance::set_handler(Handler handler) {
  std::vector<std::pair<std::vector<std::string>, std::string>> pending;
  Handler h;
  {
    std::lock_guard lk(listener_->mu);
    listener_->handler = std::move(handler);
    pending.swap(listener_->pending);
    h = listener_->handler;
  }
  if (!h) return;
  for (auto& [arguments, cwd] : pending) h(std::move(arguments), std::move(cwd));
}

void SingleInstance::deliver(std::vector<std::string> arguments, std::string working_directory) {
  Handler h;
  {
    std::lock_guard lk(listener_->mu);
    if (!listener_->handler) {
      listener_->pending.emplace_back(std::move(arguments), std::move(working_directory));
      return;
    }
    h = listener_->handler;
  }
  h(std::move(arguments), std::move(working_directory));
}

void SingleInstance::release() {
  auto& l = *listener_;
  {
    std::lock_guard lk(l.mu);
    if (l.released) return;
    l.released = true;
  }
  std::uint64_t one = 1;
  if (l.wake.fd >= 0) (void)::write(l.wake.fd, &one, sizeof one);
  if (l.thread.joinable()) {
    if (l.thread.get_id() == std::this_thread::get_id()) {
      l.thread.detach();
    } else {
      l.thread.join();
    }
  }
  l.listen.reset();
  ::unlink(l.socket_path.c_str());
  l.lock.reset();  // closing the descriptor drops the lock
}

}  // namespace vl::desktop
