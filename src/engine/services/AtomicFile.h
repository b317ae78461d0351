#pragma once
#include <string>
#include <string_view>

namespace arstage {
// Replaces path with data so that a reader sees either the old file or the whole new one:
// write a temporary file beside it, flush it to disk, rename it over the old one, flush
// the folder (so that the rename itself survives a power cut).
// Returns false (and leaves the old file alone, with no temporary left) on any failure;
// error receives the reason.
bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);
// Flushes the folder holding path to disk (after a rename or a delete in it).
bool SyncFolderOf(const std::string& path, std::string* error = nullptr);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);
}  // namespace arstage
