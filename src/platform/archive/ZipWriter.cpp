/*
 * Builds a zip archive in memory with libzip and hands back its bytes. The Add methods only
 * register entries; the data is read when Finish closes the archive, so the payloads are kept in
 * Impl until then. Finish ends the writer's use: after a successful close, further Add calls
 * return false and another Finish returns nothing. If the constructor cannot create the archive,
 * it stores the error and the other methods fail in the same way.
 */
#include "platform/archive/ZipWriter.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <deque>

namespace arstage {

struct ZipWriter::Impl {
  zip_source_t* source = nullptr;  // the growing archive, in memory
  zip_t* archive = nullptr;
  std::deque<std::vector<uint8_t>> payloads;  // kept alive until the archive is written
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {
  zip_error_t err;
  zip_error_init(&err);
  impl_->source = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (impl_->source) {
    zip_source_keep(impl_->source);  // we read the bytes back after zip_close
    impl_->archive = zip_open_from_source(impl_->source, ZIP_TRUNCATE, &err);
  }
  if (!impl_->archive) error_ = zip_error_strerror(&err);
  zip_error_fini(&err);
}

// Discards an archive that was never closed successfully, then drops the extra source reference
// taken in the constructor.
ZipWriter::~ZipWriter() {
  if (impl_->archive) zip_discard(impl_->archive);
  if (impl_->source) zip_source_free(impl_->source);
}

bool ZipWriter::AddFile(const std::string& name, std::vector<uint8_t> data, bool compress) {
  if (!impl_->archive) return false;
  impl_->payloads.push_back(std::move(data));
  const auto& bytes = impl_->payloads.back();
  // An empty vector may have a null data pointer, so empty files point at this byte with length 0.
  static const uint8_t kEmpty = 0;
  zip_source_t* src = zip_source_buffer(impl_->archive, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(), 0);
  if (!src) {
    error_ = zip_strerror(impl_->archive);
    return false;
  }
  // With the overwrite flag, adding a name twice replaces the earlier entry. Once this succeeds
  // the archive owns src; on failure it must be freed here.
  zip_int64_t index = zip_file_add(impl_->archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    error_ = zip_strerror(impl_->archive);
    zip_source_free(src);
    return false;
  }
  zip_set_file_compression(impl_->archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                           compress ? 9 : 0);
  return true;
}

bool ZipWriter::AddFile(const std::string& name, const std::string& text, bool compress) {
  return AddFile(name, std::vector<uint8_t>(text.begin(), text.end()), compress);
}

bool ZipWriter::AddDirectory(const std::string& name) {
  if (!impl_->archive) return false;
  if (zip_dir_add(impl_->archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
    error_ = zip_strerror(impl_->archive);
    return false;
  }
  return true;
}

// Stores the target path as the entry's uncompressed content, then marks the entry as a link
// through its attributes. The mode goes in the upper 16 bits: octal 120777 is 0xA1FF, shifted to
// 0xA1FF0000.
bool ZipWriter::AddSymlink(const std::string& name, const std::string& target) {
  if (!AddFile(name, target, false)) return false;
  zip_int64_t index = zip_name_locate(impl_->archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return false;
  zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16;
  if (zip_file_set_external_attributes(impl_->archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       attributes) != 0) {
    error_ = zip_strerror(impl_->archive);
    return false;
  }
  return true;
}

std::vector<uint8_t> ZipWriter::Finish() {
  std::vector<uint8_t> out;
  if (!impl_->archive) return out;
  if (zip_close(impl_->archive) != 0) {
    error_ = zip_strerror(impl_->archive);
    return out;
  }
  // A successful zip_close has freed the archive, so the destructor must not discard it again. The
  // source survives through the reference kept in the constructor.
  impl_->archive = nullptr;
  zip_source_t* src = impl_->source;
  if (zip_source_open(src) != 0) {
    error_ = "cannot read the written archive";
    return out;
  }
  zip_source_seek(src, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    zip_int64_t got = zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    // A short read gives an empty result instead of a truncated archive.
    if (got != size) out.clear();
  }
  zip_source_close(src);
  return out;
}

}  // namespace arstage
