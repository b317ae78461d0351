// The web player's files beside the API: a folder served at the server's root.
#pragma once
#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace arstage::refserver {

// Answers GET relPath below root ("" or a folder: its index.html). Every answer carries
// the headers that make the page cross-origin isolated, which a threaded WebAssembly
// program needs for its shared memory. A file with a FILE.gz beside it is sent
// compressed to a client that accepts gzip. Paths that leave the folder (.., links out
// of it) and anything but regular files answer 404.
void ServeWebFile(const std::filesystem::path& root, const std::string& relPath, const httplib::Request& req,
                  httplib::Response& res);

// The media type a file is sent with, by its extension.
std::string WebFileType(const std::filesystem::path& file);

}  // namespace arstage::refserver
