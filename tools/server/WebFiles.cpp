#include "WebFiles.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace arstage::refserver {

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const fs::path& file, std::string* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// "gzip" among the accepted encodings, with a q above 0 when one is given.
bool AcceptsGzip(const httplib::Request& req) {
  const std::string accepted = req.get_header_value("Accept-Encoding");
  size_t start = 0;
  while (start <= accepted.size()) {
    size_t end = accepted.find(',', start);
    if (end == std::string::npos) end = accepted.size();
    std::string item = accepted.substr(start, end - start);
    item.erase(0, item.find_first_not_of(" \t"));
    if (item.compare(0, 4, "gzip") == 0 && (item.size() == 4 || item[4] == ';' || item[4] == ' ')) {
      const size_t q = item.find("q=");
      return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
    }
    start = end + 1;
  }
  return false;
}

// root/relPath when it names a regular file inside root (after links), else empty.
fs::path Resolve(const fs::path& root, const std::string& relPath) {
  std::string rel = relPath;
  if (rel.empty() || rel.back() == '/') rel += "index.html";
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos || rel.front() == '/') return {};
  for (const auto& part : fs::path(rel))
    if (part == ".." || part == ".") return {};
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return {};
  const fs::path file = fs::canonical(base / rel, ec);
  if (ec || !fs::is_regular_file(file, ec)) return {};
  // Inside the folder even after following links.
  const auto [rootEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (rootEnd != base.end()) return {};
  return file;
}

}  // namespace

std::string WebFileType(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".json") return "application/json; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".otf") return "font/otf";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".ttc") return "font/collection";
  if (ext == ".pem" || ext == ".crt") return "application/x-x509-ca-cert";
  return "application/octet-stream";
}

void ServeWebFile(const fs::path& root, const std::string& relPath, const httplib::Request& req,
                  httplib::Response& res) {
  // The page and every worker, script and file it loads: shared memory needs isolation.
  res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  // A rebuilt page is picked up at the next load.
  res.set_header("Cache-Control", "no-cache");
  const fs::path file = Resolve(root, relPath);
  if (file.empty()) {
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
    return;
  }
  std::string body;
  fs::path gz = file;
  gz += ".gz";
  std::error_code ec;
  const bool compressed = AcceptsGzip(req) && fs::is_regular_file(gz, ec) && ReadWhole(gz, &body);
  if (!compressed && !ReadWhole(file, &body)) {
    res.status = 500;
    res.set_content("cannot read the file\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_header("Vary", "Accept-Encoding");
  if (compressed) res.set_header("Content-Encoding", "gzip");
  res.status = 200;
  // Through a provider of known length: the library would otherwise gzip text bodies by
  // itself (a stored copy a second time, and against a client's q=0).
  auto bytes = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(bytes->size(), WebFileType(file),
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes->data() + offset, length);
                           });
}

}  // namespace arstage::refserver
