/*
 * Polls for loopback connections on one thread and answers each on a thread of its own: the
 * request head is read, the archive looked up, status and headers chosen from its Behaviour, the
 * hit recorded and the body streamed. One mutex guards the archives, hits, connection threads and
 * open descriptors; it is not held while bytes are sent. Stopping raises a flag, shuts open
 * sockets down and wakes sleeping answers, then joins the acceptor before the connection threads.
 */
#include "archive_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "util/text.h"

namespace vl::test {

namespace {

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a closed peer an error
// return instead of a SIGPIPE that would end the test process. On false, some bytes may already
// have gone out.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The first byte of "bytes=N-" or "bytes=N-M"; none for anything else.
std::optional<std::uint64_t> range_start(std::string_view v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  auto dash = v.find('-');
  // A dash in first place is the suffix form, as in "bytes=-500"; it counts as no range.
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + dash, n);
  // Every character before the dash must be a digit that was consumed, and the number must fit 64
  // bits. What follows the dash is not read: "bytes=100-199" gives 100, and the answer runs to the
  // archive's end.
  if (ec != std::errc() || p != v.data() + dash) return std::nullopt;
  return n;
}
}  // namespace

struct ArchiveServer::Impl {
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;

  // Guards archives, hits, connections and open_fds. The stopping flag is atomic so that loops can
  // read it without the lock, but it is set under the lock so that pause() cannot miss the
  // wake-up.
  mutable std::mutex mu;
  std::condition_variable wake;
  std::atomic<bool> stopping{false};
  std::once_flag stopped;
  struct Archive {
    // Shared, so an answer in progress keeps its bytes alive when serve() replaces the entry.
    std::shared_ptr<const std::string> bytes;
    Behaviour behaviour;
  };
  std::map<std::string, Archive, std::less<>> archives;
  std::vector<Hit> hits;
  std::vector<std::thread> connections;
  std::set<int> open_fds;

  // Sleeps, but wakes up when the server stops. False when it stops.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    wake.wait_for(lk, d, [&] { return stopping.load(); });
    return !stopping;
  }

  void accept_loop() {
    for (;;) {
      pollfd p{listen_fd, POLLIN, 0};
      // The timeout bounds how long the loop takes to notice stopping, since stop() does not touch
      // the listening socket until this thread has ended.
      int rc = ::poll(&p, 1, 100);
      if (stopping) return;
      if (rc <= 0) continue;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lk(mu);
      // Checked again under the lock that stop() holds while it walks open_fds: a connection
      // accepted meanwhile is either in the set and shut down there, or closed here.
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      connections.emplace_back([this, fd] { serve_connection(fd); });
    }
  }

  void serve_connection(int fd) {
    handle(fd);
    // Erasing and closing under one lock keeps stop() from shutting down a descriptor number that
    // has already been closed and reused.
    std::lock_guard lk(mu);
    open_fds.erase(fd);
    ::close(fd);
  }

  void handle(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      // The size is checked before each read, so a head can reach 65536 + 4096 bytes before the
      // connection ends without an answer.
      if (head.size() > 65536) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    auto line_end = head.find("\r\n");
    std::string_view request_line(head.data(), line_end);
    auto sp1 = request_line.find(' ');
    // When no first space was found, sp1 + 1 wraps to 0 and this search fails as well, so the
    // check below covers both.
    auto sp2 = request_line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return;
    std::string method(request_line.substr(0, sp1));
    std::string path(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    // The query is dropped, so lookups and recorded hits use the bare path.
    path = path.substr(0, path.find('?'));
    std::optional<std::string> range;
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      // An empty line ends the headers. When Range is repeated, the last one wins.
      if (end == std::string::npos || end == pos) break;
      std::string_view line(head.data() + pos, end - pos);
      auto colon = line.find(':');
      if (colon != std::string_view::npos && ascii_iequals(line.substr(0, colon), "range")) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        range = std::string(value);
      }
      pos = end + 2;
    }

    Archive archive;
    bool found = false;
    {
      // The entry is copied, so a behaviour changed during this answer applies only to later
      // requests.
      std::lock_guard lk(mu);
      if (auto it = archives.find(path); it != archives.end()) {
        archive = it->second;
        found = true;
      }
    }
    const Behaviour& b = archive.behaviour;
    const std::uint64_t size = found ? archive.bytes->size() : 0;

    int status = 200;
    std::string headers;
    std::uint64_t from = 0, length = 0;
    // The order decides: an unknown path beats a forced status, which beats a range. The first two
    // leave length at 0, so no body is sent and the null bytes of a missing archive are not
    // touched.
    if (!found) {
      status = 404;
    } else if (b.status != 0) {
      status = b.status;
    } else if (auto first = range ? range_start(*range) : std::nullopt; first && b.honour_range) {
      // With 1000 bytes, a start of 999 gets one byte and a start of 1000 gets 416.
      if (*first >= size) {
        status = 416;
        headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
      } else {
        status = 206;
        // Clamped to the size so that the subtraction below cannot wrap. With 1000 bytes, an asked
        // start of 400 and misplaced_start 300, the answer claims 300-999/1000 and sends 700
        // bytes.
        from = std::min<std::uint64_t>(b.misplaced_start.value_or(*first), size);
        length = size - from;
        if (!b.omit_content_range) {
          headers += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                     std::to_string(size) + "\r\n";
        }
        headers += "Content-Length: " + std::to_string(length) + "\r\n";
      }
    } else {
      length = size;
      if (!b.omit_content_length) headers += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (status != 200 && status != 206) headers += "Content-Length: 0\r\n";
    {
      // Recorded before anything is sent, so a client that has seen the answer will find its hit.
      std::lock_guard lk(mu);
      hits.push_back(Hit{path, range, status});
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n" + headers +
                      "Content-Type: application/zip\r\nConnection: close\r\n\r\n";
    if (!send_all(fd, out.data(), out.size())) return;
    if (method == "HEAD" || length == 0) return;

    std::uint64_t limit = length;
    // Only the sending is cut; the headers already announce the full length.
    if (b.drop_after_bytes) limit = std::min(limit, *b.drop_after_bytes);
    std::uint64_t sent = 0;
    const std::size_t piece = b.chunk_bytes > 0 ? b.chunk_bytes : (1u << 20);
    while (sent < limit) {
      if (stopping) return;
      // The last piece is whatever remains: a limit of 300 in pieces of 128 goes out as 128, 128
      // and 44, with pauses between pieces but none after the last.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - sent));
      if (!send_all(fd, archive.bytes->data() + from + sent, n)) return;
      sent += n;
      if (b.chunk_interval.count() > 0 && sent < limit && !pause(b.chunk_interval)) return;
    }
    if (b.drop_after_bytes && sent < length) {
      // Let the bytes leave before the connection ends short of the announced length.
      ::shutdown(fd, SHUT_WR);
      pause(std::chrono::milliseconds(50));
    }
  }
};

ArchiveServer::ArchiveServer() : impl_(std::make_unique<Impl>()) {
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listen_fd < 0) throw std::runtime_error("archive server: no socket");
  int one = 1;
  ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which is read back below.
  addr.sin_port = 0;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0) {
    ::close(impl_->listen_fd);
    throw std::runtime_error("archive server: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  // Started last, once the socket listens and the port is known. The port does not change
  // afterwards, so it is read without the lock.
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

ArchiveServer::~ArchiveServer() { stop(); }

void ArchiveServer::stop() {
  std::call_once(impl_->stopped, [this] {
    {
      std::lock_guard lk(impl_->mu);
      impl_->stopping = true;
      // Shutdown makes blocked reads and sends return, while closing stays with the thread that
      // owns the descriptor.
      for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->wake.notify_all();
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lk(impl_->mu);
      // The threads are taken out so that they are joined without the lock, which each needs in
      // order to finish. The acceptor has ended by now, so none can be added.
      threads.swap(impl_->connections);
    }
    for (auto& t : threads) t.join();
    ::close(impl_->listen_fd);
  });
}

void ArchiveServer::serve(std::string path, std::string bytes, Behaviour behaviour) {
  std::lock_guard lk(impl_->mu);
  impl_->archives.insert_or_assign(std::move(path),
                                   Impl::Archive{std::make_shared<const std::string>(std::move(bytes)), behaviour});
}

void ArchiveServer::set_behaviour(const std::string& path, Behaviour behaviour) {
  std::lock_guard lk(impl_->mu);
  // A path that is not served is ignored.
  if (auto it = impl_->archives.find(path); it != impl_->archives.end()) it->second.behaviour = behaviour;
}

int ArchiveServer::port() const { return impl_->port; }
std::string ArchiveServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::vector<ArchiveServer::Hit> ArchiveServer::hits() const {
  std::lock_guard lk(impl_->mu);
  return impl_->hits;
}

std::size_t ArchiveServer::count(std::string_view path) const {
  std::lock_guard lk(impl_->mu);
  // Counts requests whatever their status, 404 included.
  return static_cast<std::size_t>(
      std::count_if(impl_->hits.begin(), impl_->hits.end(), [&](const Hit& h) { return h.path == path; }));
}

void ArchiveServer::clear_hits() {
  std::lock_guard lk(impl_->mu);
  impl_->hits.clear();
}

}  // namespace vl::test
