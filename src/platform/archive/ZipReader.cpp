/*
 * Reads zip archives through libzip. OpenFile and OpenMemory each open the archive read-only with
 * consistency checks, then ListEntries fills the entry table once, so a reader that reaches the
 * caller has a complete table. A position in that table is also the libzip index, which is how
 * StreamEntryImpl finds both the declared size and the data. ReadEntry is a streaming call whose
 * sink appends to a vector, so both ways of reading obey the same size checks.
 */
#include "platform/archive/ZipReader.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstring>

namespace arstage {

// The destructor body runs before the members are destroyed, so the archive is discarded while the
// bytes it reads from still exist.
struct ZipReader::Impl {
  zip_t* archive = nullptr;
  std::vector<uint8_t> bytes;  // backing store when opened from memory
  ~Impl() {
    if (archive) zip_discard(archive);
  }
};

namespace {

// The message may belong to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string ErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Adds one item per libzip index without skipping, because StreamEntryImpl uses the same number
// for both. On failure the list may be partly filled; the callers then drop the whole reader.
bool ListEntries(zip_t* za, std::vector<ZipEntryInfo>& out, std::string* error) {
  zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0) {
    SetError(error, "cannot count the archive's entries");
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0) {
      SetError(error, "cannot read entry " + std::to_string(i) + ": " + zip_strerror(za));
      return false;
    }
    ZipEntryInfo info;
    info.name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
    // An unknown size becomes 0, so reading such an entry fails as soon as it yields a byte.
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    info.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    info.isDirectory = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // The Unix mode sits in the upper 16 bits: attributes 0xA1FF0000 give 0xA1FF, octal 120777,
      // which S_ISLNK recognises as a link. Other systems use these bits differently, hence the
      // check on opsys.
      info.unixMode = attributes >> 16;
      info.isSymlink = S_ISLNK(info.unixMode);
    }
    out.push_back(std::move(info));
  }
  return true;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::~ZipReader() = default;

std::unique_ptr<ZipReader> ZipReader::OpenFile(const std::string& path, std::string* error) {
  struct stat st;
  // Refuses an empty file, just as OpenMemory refuses an empty buffer. If stat fails, zip_open
  // goes on to report the reason.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    SetError(error, "not a zip archive: " + path + " is empty");
    return nullptr;
  }
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za) {
    SetError(error, "cannot open zip archive " + path + ": " + ErrorText(code));
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = za;
  std::unique_ptr<ZipReader> reader(new ZipReader(std::move(impl)));
  // Returning here destroys the reader, which also discards the archive.
  if (!ListEntries(za, reader->entries_, error)) return nullptr;
  return reader;
}

std::unique_ptr<ZipReader> ZipReader::OpenMemory(std::span<const uint8_t> bytes, std::string* error) {
  // libzip takes an empty buffer for an empty archive; an empty download is not one.
  if (bytes.empty()) {
    SetError(error, "not a zip archive: no data");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes.assign(bytes.begin(), bytes.end());
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 tells libzip not to free the buffer, which it uses in place. The vector lives in the
  // heap-allocated Impl, so its data stays put when the unique_ptr is moved into the reader.
  zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &zerr);
  if (!src) {
    SetError(error, std::string("cannot read zip bytes: ") + zip_error_strerror(&zerr));
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!za) {
    SetError(error, std::string("not a readable zip archive: ") + zip_error_strerror(&zerr));
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(src);
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_error_fini(&zerr);
  impl->archive = za;
  std::unique_ptr<ZipReader> reader(new ZipReader(std::move(impl)));
  if (!ListEntries(za, reader->entries_, error)) return nullptr;
  return reader;
}

// Checks the running total before handing a chunk to the sink, so the sink never receives bytes
// past either limit. With a declared size of 100000 and maxBytes of 80000, a first chunk of 65536
// is delivered, then the total reaches 100000 and the call fails. A sink must therefore expect
// that data it has already stored may belong to a failed entry.
bool ZipReader::StreamEntryImpl(size_t index, uint64_t maxBytes, bool (*sink)(void*, const uint8_t*, size_t), void* ctx,
                                uint64_t* produced, std::string* error) const {
  if (produced) *produced = 0;
  if (index >= entries_.size()) {
    SetError(error, "no entry " + std::to_string(index));
    return false;
  }
  const ZipEntryInfo& info = entries_[index];
  zip_file_t* zf = zip_fopen_index(impl_->archive, index, 0);
  if (!zf) {
    SetError(error, "cannot open entry \"" + info.name + "\": " + zip_strerror(impl_->archive));
    return false;
  }
  uint64_t total = 0;
  uint8_t buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(zf, buffer, sizeof buffer);
    if (n < 0) {
      // The text comes from the open entry, so it has to be taken before zip_fclose.
      SetError(error, "cannot read entry \"" + info.name + "\": " + zip_file_strerror(zf));
      ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > info.size) {
      SetError(error, "entry \"" + info.name + "\" holds more data than its header declares");
      ok = false;
      break;
    }
    if (total > maxBytes) {
      SetError(error, "entry \"" + info.name + "\" is larger than the allowed " + std::to_string(maxBytes) + " bytes");
      ok = false;
      break;
    }
    if (!sink(ctx, buffer, static_cast<size_t>(n))) {
      SetError(error, "cannot store entry \"" + info.name + "\"");
      ok = false;
      break;
    }
  }
  // Closing reports a CRC mismatch for a damaged entry.
  int closeResult = zip_fclose(zf);
  // Testing ok first keeps an earlier, more exact error from being overwritten.
  if (ok && closeResult != 0) {
    SetError(error, "entry \"" + info.name + "\" is damaged: " + ErrorText(closeResult));
    ok = false;
  }
  // Together with the check in the loop, this makes success mean exactly info.size bytes.
  if (ok && total != info.size) {
    SetError(error, "entry \"" + info.name + "\" is shorter than its header declares");
    ok = false;
  }
  if (produced) *produced = total;
  return ok;
}

bool ZipReader::ReadEntry(size_t index, std::vector<uint8_t>& out, uint64_t maxBytes, std::string* error) const {
  out.clear();
  // Reserves only when the declared size fits the limit, so a header cannot ask for more memory
  // than the caller allows. A bad index is left for StreamEntry to report. After a failure, out
  // may hold the chunks that came before it.
  if (index < entries_.size() && entries_[index].size <= maxBytes) out.reserve(entries_[index].size);
  return StreamEntry(
      index, maxBytes,
      [&out](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
      },
      nullptr, error);
}

}  // namespace arstage
