/*
 * Passes a link from a second process to the running player over a local socket, with the sending
 * and the receiving end side by side. Send blocks its caller: it looks at what sits on the path,
 * connects, checks the listener's user, writes the link and waits for the answer. Listen claims
 * the path and hooks Poll to the engine's pre-update event; Poll then accepts, reads without
 * blocking and hands each decided connection to Finish, which answers, closes and delivers.
 */
#include "platform/link/LinkBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/services/LinkReceiver.h"
#include "platform/desktop/DesktopWebView.h"

namespace arstage {

namespace {
// Counted from the accept, not from the last byte received, so a slow trickle does not extend it.
constexpr double kReadTimeoutSeconds = 2.0;
constexpr size_t kMaxPending = 8;

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool MakeAddress(const std::string& path, sockaddr_un& addr, std::string* error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating NUL needs a byte too, hence >=: with Linux's 108-byte sun_path, the longest
  // path that fits has 107 bytes.
  if (path.size() >= sizeof addr.sun_path) return Fail(error, "the socket path is too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The peer of a connected socket is this user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel reports these credentials, not the peer itself. A failed query counts as a
  // different user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

// What sits at the socket's path: nothing, our socket, or something else.
enum class AtPath { Nothing, OurSocket, Other };
AtPath Inspect(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symbolic link, so one at this path counts as Other. So does any error
  // except a missing file: Listen unlinks only what is known to be our socket.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? AtPath::Nothing : AtPath::Other;
  if (S_ISSOCK(st.st_mode) && st.st_uid == getuid()) return AtPath::OurSocket;
  return AtPath::Other;
}

int Connect(const std::string& path, std::string* error) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr, error)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail(error, std::string("socket: ") + std::strerror(errno));
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Fail(error, std::string("no player listens on ") + path + ": " + std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// Carries on after a partial send. MSG_NOSIGNAL turns a vanished peer into an error return;
// without it SIGPIPE would by default end the process.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

std::string LinkBridge::SocketPath(const std::string& dataDir) {
  std::error_code ec;
  // Sender and player must arrive at the same path, so a relative directory is resolved against
  // the working directory; if that fails it is used as given.
  std::filesystem::path dir = std::filesystem::absolute(dataDir, ec);
  if (ec) dir = dataDir;
  return (dir / SOCKET_NAME).string();
}

bool LinkBridge::Send(const std::string& dataDir, const std::string& link, std::string* error, int timeoutMs) {
  if (link.empty()) return Fail(error, "the link is empty");
  if (link.size() > MAX_LINK_BYTES) return Fail(error, "the link is longer than 64 KiB");
  // The receiver cuts at the first line feed, so "a\nb" would arrive as just "a".
  if (link.find('\n') != std::string::npos || link.find('\0') != std::string::npos)
    return Fail(error, "the link holds a line feed or a NUL");
  const std::string path = SocketPath(dataDir);
  AtPath at = Inspect(path);
  if (at == AtPath::Nothing) return Fail(error, "no player listens on " + path);
  if (at == AtPath::Other) return Fail(error, path + " is not a player's socket of this user");
  int fd = Connect(path, error);
  if (fd < 0) return false;
  bool ok = false;
  // Inspect saw only the file's owner; this checks the process behind the socket, before any byte
  // of the link is written.
  if (!SameUser(fd)) {
    Fail(error, "the socket's listener is another user");
  } else if (!WriteAll(fd, link + "\n")) {
    Fail(error, std::string("sending the link failed: ") + std::strerror(errno));
  } else {
    // Ends the sending direction only: the player sees the end of the message while the answer can
    // still come back.
    shutdown(fd, SHUT_WR);
    std::string reply;
    pollfd p{fd, POLLIN, 0};
    while (reply.size() < 16) {
      // The timeout applies to each wait, not to the whole exchange. Running out of time or a
      // close without an answer leaves the reply short of "ok\n" and so fails.
      int r = ::poll(&p, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[16];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
      if (reply.find('\n') != std::string::npos) break;
    }
    ok = reply == "ok\n";
    if (!ok) Fail(error, "the running player did not take the link");
  }
  close(fd);
  return ok;
}

LinkBridge::~LinkBridge() { Close(); }

bool LinkBridge::Listen(Engine& engine, const std::string& dataDir, std::string* error) {
  Close();
  const std::string path = SocketPath(dataDir);
  sockaddr_un addr;
  if (!MakeAddress(path, addr, error)) return false;
  switch (Inspect(path)) {
    case AtPath::Nothing:
      break;
    case AtPath::Other:
      return Fail(error, path + " is in the way and is not this user's socket");
    case AtPath::OurSocket: {
      std::string ignored;
      // A socket file outlives its process and would make bind fail. Connecting tells a live
      // listener from a leftover; the probe sends nothing and is closed at once.
      int probe = Connect(path, &ignored);
      if (probe >= 0) {
        close(probe);
        return Fail(error, "another player already listens on " + path);
      }
      // Left behind by a player that ended without closing it.
      if (unlink(path.c_str()) != 0) return Fail(error, "cannot remove the stale socket " + path);
      break;
    }
  }
  // Non-blocking, so that accept4 in Poll returns when nobody is waiting instead of holding up the
  // frame.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
  // Owner-only from the moment it exists.
  mode_t old = umask(0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (bound != 0 || listen(fd, 4) != 0) {
    // The text is built before close, which may overwrite errno.
    std::string why = std::string("cannot listen on ") + path + ": " + std::strerror(errno);
    close(fd);
    return Fail(error, why);
  }
  chmod(path.c_str(), 0600);
  // Set only once everything has succeeded: after a failed Listen, Close finds no descriptor and
  // leaves another player's socket file alone.
  listenFd_ = fd;
  path_ = path;
  engine_ = &engine;
  poll_ = Subscription(engine.onPreUpdate(), [this] { Poll(); });
  Debug::Log("Links are taken on " + path);
  return true;
}

void LinkBridge::Close() {
  poll_.Reset();
  for (auto& c : connections_)
    if (c.fd >= 0) close(c.fd);
  connections_.clear();
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    // Only our own socket goes.
    if (Inspect(path_) == AtPath::OurSocket) unlink(path_.c_str());
  }
  path_.clear();
  engine_ = nullptr;
}

// A refused connection is closed without an answer, which Send reports as not taken. An accepted
// one is answered and closed before delivery, so the sender does not wait for the link's handler.
void LinkBridge::Finish(Connection& c, bool ok) {
  if (c.fd < 0) return;
  if (ok) {
    WriteAll(c.fd, "ok\n");
    std::string link = c.bytes.substr(0, c.bytes.find('\n'));
    close(c.fd);
    c.fd = -1;
    // While a web view is shown its page is what talks to the app: the text is the page's
    // script message (which the web-view screen passes on as a link).
    if (engine_ && !DesktopWebView::DeliverScriptMessage(link)) LinkReceiver::Of(engine_->services()).Deliver(link);
    return;
  }
  close(c.fd);
  c.fd = -1;
}

void LinkBridge::Poll() {
  if (listenFd_ < 0) return;
  // Further connections stay in the listen backlog until a later Poll has free slots.
  while (connections_.size() < kMaxPending) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    if (!SameUser(fd)) {
      Debug::LogWarning("Link bridge: a connection from another user was refused");
      close(fd);
      continue;
    }
    connections_.push_back({fd, {}, Now()});
  }
  // Finishing a connection may deliver a link, and its handler may change screens: work
  // on the connections taken so far.
  for (size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = connections_[i];
    char buf[4096];
    bool closed = false;
    while (true) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.bytes.append(buf, static_cast<size_t>(n));
        // The one extra byte is the line feed: 65536 link bytes plus it make 65537, which still
        // passes, while 65537 bytes without one are refused below.
        if (c.bytes.size() > MAX_LINK_BYTES + 1) break;
        continue;
      }
      if (n == 0) closed = true;
      break;
    }
    size_t lf = c.bytes.find('\n');
    if (c.bytes.size() > MAX_LINK_BYTES + 1 || (lf == std::string::npos && c.bytes.size() > MAX_LINK_BYTES)) {
      Debug::LogWarning("Link bridge: a link longer than 64 KiB was refused");
      Finish(c, false);
    } else if (lf != std::string::npos) {
      std::string link = c.bytes.substr(0, lf);
      bool clean = !link.empty() && link.find('\0') == std::string::npos;
      if (!clean) Debug::LogWarning("Link bridge: an empty or malformed link was refused");
      Finish(c, clean);
    } else if (closed || Now() - c.since > kReadTimeoutSeconds) {
      Debug::LogWarning("Link bridge: a connection ended without a whole link");
      Finish(c, false);
    }
  }
  // Finish only marks an entry with -1; erasing after the loop keeps its indexes and references
  // valid.
  std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
}

}  // namespace arstage
