/*
 * Turns a local file address into a request whose state is shared by the caller, the worker's job
 * and the queued completion. Both failure and success are published through the main-thread queue,
 * so the request's fields change on that thread alone.
 */
#include "engine/FileLoader.h"

#include <fstream>
#include <iterator>

#include "engine/Engine.h"
#include "engine/WorkerPool.h"

namespace arstage {

FileRequest FileRequest::Get(const std::string& url) {
  FileRequest r;
  auto state = r.state_;
  std::shared_ptr<MainThreadQueue> main = Engine::Current()->MainQueue();
  const std::string prefix = "file://";
  if (url.rfind(prefix, 0) != 0 || url.size() <= prefix.size() || url[prefix.size()] != '/') {
    main->Post([state, url] {
      state->error = "not a local file address: " + url;
      state->done = true;
    });
    return r;
  }
  std::string path = url.substr(prefix.size());
  // The worker only touches its own buffer; the result is published on the main thread.
  const bool queued = Engine::Current()->workers().Submit([main, state, path] {
    auto result = std::make_shared<State>();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      result->error = "cannot open " + path;
    } else {
      result->bytes.assign(std::istreambuf_iterator<char>(in), {});
      if (in.bad())
        result->error = "cannot read " + path;
      else
        result->ok = true;
    }
    main->Post([state, result] {
      state->ok = result->ok;
      state->error = std::move(result->error);
      state->bytes = std::move(result->bytes);
      // Set after the other fields, since a waiting routine takes it as the signal that they are
      // filled in.
      state->done = true;
    });
  });
  if (!queued)
    main->Post([state, path] {
      state->error = "cannot read " + path + ": no worker is free";
      state->done = true;
    });
  return r;
}

}  // namespace arstage
