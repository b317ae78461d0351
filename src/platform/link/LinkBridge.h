#pragma once
// The desktop bridge for links opened from outside the app: `arstage --open-link URL`
// hands the link to the player already running on the same private data directory, over
// a Unix-domain socket in that directory ("link.sock", mode 0600). Both ends check that
// the other belongs to the same user. The running player delivers each link to the
// engine's LinkReceiver on the main thread, or, while a web view is shown, to that web
// view as its page's script message (the desktop's page cannot call into the player).
//
// One message per connection: the link's text and a line feed; the player answers "ok"
// and a line feed. A link holds no line feed or NUL and is at most 64 KiB.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"

namespace arstage {

class Engine;

class LinkBridge {
 public:
  static constexpr size_t MAX_LINK_BYTES = 64 * 1024;
  static constexpr const char* SOCKET_NAME = "link.sock";

  LinkBridge() = default;
  ~LinkBridge();
  LinkBridge(const LinkBridge&) = delete;
  LinkBridge& operator=(const LinkBridge&) = delete;

  static std::string SocketPath(const std::string& dataDir);
  // Hands the link to a player listening on dataDir; false with the reason when no player
  // of this user listens there (or it did not take the link).
  static bool Send(const std::string& dataDir, const std::string& link, std::string* error = nullptr,
                   int timeoutMs = 3000);

  // Listens on dataDir, polled every frame of the engine. False with the reason when the
  // socket cannot be made (another player listens there, a file that is not our socket is
  // in the way, the path is too long).
  bool Listen(Engine& engine, const std::string& dataDir, std::string* error = nullptr);
  void Close();
  bool Listening() const { return listenFd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  struct Connection {
    int fd = -1;
    std::string bytes;
    double since = 0;
  };
  void Poll();
  void Finish(Connection& c, bool ok);
  Engine* engine_ = nullptr;
  int listenFd_ = -1;
  std::string path_;
  std::vector<Connection> connections_;
  Subscription poll_;
};

}  // namespace arstage
