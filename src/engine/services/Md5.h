#pragma once
// MD5 (RFC 1321) of a file's bytes, as 32 lower-case hexadecimal characters.
// Safe to call from any thread; reads the file in blocks, never whole.
#include <atomic>
#include <string>

namespace arstage {

// False (with the reason) when the file cannot be opened or read to its end, or when
// cancel is set while reading; hex is then left empty.
bool Md5OfFile(const std::string& path, std::string& hex, std::string* error = nullptr,
               const std::atomic<bool>* cancel = nullptr);
// MD5 of bytes in memory.
std::string Md5OfBytes(const std::string& bytes);

}  // namespace arstage
