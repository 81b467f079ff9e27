// Run-time loading of the ZIP library for the compression component, and the one archive it
// makes: a single deflated entry built in memory.
#include "portal/request/zip_master.h"

#include <dlfcn.h>
#include <zip.h>

#include <cstdio>

#include "platform/sys/present_pages.h"

namespace tarvelo {

namespace {

// The library's functions the archive needs, looked up in the loaded library (the header gives
// only their types; the library is never linked).
struct ZipFunctions {
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_code_zip) error_code_zip;
  decltype(&::zip_get_error) get_error;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_keep) source_keep;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_source_open) source_open;
  decltype(&::zip_source_close) source_close;
  decltype(&::zip_source_seek) source_seek;
  decltype(&::zip_source_tell) source_tell;
  decltype(&::zip_source_read) source_read;
  decltype(&::zip_source_error) source_error;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_file_add) file_add;
  decltype(&::zip_set_file_compression) set_file_compression;
  decltype(&::zip_close) close;
  decltype(&::zip_discard) discard;
};

template <typename Fn>
bool Find(const TZipMaster& zip, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(zip.Symbol(name));
  return *out != nullptr;
}

bool FindAll(const TZipMaster& zip, ZipFunctions* f) {
  return Find(zip, "zip_error_init", &f->error_init) &&
         Find(zip, "zip_error_fini", &f->error_fini) &&
         Find(zip, "zip_error_code_zip", &f->error_code_zip) &&
         Find(zip, "zip_get_error", &f->get_error) &&
         Find(zip, "zip_source_buffer_create", &f->source_buffer_create) &&
         Find(zip, "zip_source_keep", &f->source_keep) &&
         Find(zip, "zip_source_free", &f->source_free) &&
         Find(zip, "zip_source_open", &f->source_open) &&
         Find(zip, "zip_source_close", &f->source_close) &&
         Find(zip, "zip_source_seek", &f->source_seek) &&
         Find(zip, "zip_source_tell", &f->source_tell) &&
         Find(zip, "zip_source_read", &f->source_read) &&
         Find(zip, "zip_source_error", &f->source_error) &&
         Find(zip, "zip_open_from_source", &f->open_from_source) &&
         Find(zip, "zip_file_add", &f->file_add) &&
         Find(zip, "zip_set_file_compression", &f->set_file_compression) &&
         Find(zip, "zip_close", &f->close) && Find(zip, "zip_discard", &f->discard);
}

// ErrorOwner: a zip_error_t that is finished when it goes.
class ErrorOwner {
 public:
  explicit ErrorOwner(const ZipFunctions& f) : f_(f) { f_.error_init(&error_); }
  ~ErrorOwner() { f_.error_fini(&error_); }
  ErrorOwner(const ErrorOwner&) = delete;
  ErrorOwner& operator=(const ErrorOwner&) = delete;
  zip_error_t* get() { return &error_; }

 private:
  const ZipFunctions& f_;
  zip_error_t error_;
};

// SourceOwner: one reference to a zip_source_t, dropped when it goes.
class SourceOwner {
 public:
  SourceOwner(const ZipFunctions& f, zip_source_t* source) : f_(f), source_(source) {}
  ~SourceOwner() {
    if (source_ != nullptr) f_.source_free(source_);
  }
  SourceOwner(const SourceOwner&) = delete;
  SourceOwner& operator=(const SourceOwner&) = delete;
  zip_source_t* get() const { return source_; }
  zip_source_t* release() {
    zip_source_t* source = source_;
    source_ = nullptr;
    return source;
  }

 private:
  const ZipFunctions& f_;
  zip_source_t* source_;
};

int Fail(const ZipFunctions& f, zip_error_t* error) {
  const int code = f.error_code_zip(error);
  return code != 0 ? code : ZIP_ER_INTERNAL;
}

}  // namespace

TZipMaster::~TZipMaster() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool TZipMaster::LoadDll() {
  if (handle_ != nullptr) return true;
  // A bare soname only: the system's library path decides, as for any system library.
  if (DllName.empty() || DllName.find('/') != std::string::npos) return false;
  handle_ = ::dlopen(DllName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* TZipMaster::Symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

int TZipMaster::AddStreamToMemoryArchive(std::string_view bytes, const std::string& entryName,
                                         std::string* archive) const {
  ZipFunctions f{};
  if (!FindAll(*this, &f)) return -1;
  ErrorOwner error(f);
  // The archive is written into this growing buffer; the entry reads the caller's bytes.
  SourceOwner target(f, f.source_buffer_create(nullptr, 0, 0, error.get()));
  if (target.get() == nullptr) return Fail(f, error.get());
  f.source_keep(target.get());  // zip_close/zip_discard drop one reference, ours stays
  zip_t* zip = f.open_from_source(target.get(), ZIP_CREATE | ZIP_TRUNCATE, error.get());
  if (zip == nullptr) {
    f.source_free(target.get());  // the reference zip_open_from_source did not take
    return Fail(f, error.get());
  }
  SourceOwner entry(f, f.source_buffer_create(bytes.data(), bytes.size(), 0, error.get()));
  if (entry.get() == nullptr) {
    f.discard(zip);
    return Fail(f, error.get());
  }
  const zip_int64_t index = f.file_add(zip, entryName.c_str(), entry.get(), ZIP_FL_ENC_GUESS);
  if (index < 0) {
    const int code = Fail(f, f.get_error(zip));
    f.discard(zip);
    return code;
  }
  entry.release();  // the archive owns it now
  if (f.set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0 ||
      f.close(zip) != 0) {
    const int code = Fail(f, f.get_error(zip));
    f.discard(zip);
    return code;
  }
  zip_source_t* written = target.get();
  if (f.source_open(written) != 0) return Fail(f, f.source_error(written));
  zip_int64_t size = -1;
  if (f.source_seek(written, 0, SEEK_END) == 0) size = f.source_tell(written);
  if (size < 0 || f.source_seek(written, 0, SEEK_SET) != 0) {
    const int code = Fail(f, f.source_error(written));
    f.source_close(written);
    return code;
  }
  // Read through a small buffer into the archive's own pages, made present at once, rather
  // than zero-filled first and then overwritten.
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  platform::AdviseHugePages(out.data(), out.capacity());
  platform::MakePresent(out.data(), out.capacity());
  char piece[16 * 1024];
  zip_int64_t read = 0;
  while (static_cast<zip_uint64_t>(read) < static_cast<zip_uint64_t>(size)) {
    const zip_int64_t n = f.source_read(written, piece, sizeof piece);
    if (n <= 0) break;
    out.append(piece, static_cast<std::size_t>(n));
    read += n;
  }
  f.source_close(written);
  if (read != size) return Fail(f, f.source_error(written));
  *archive = std::move(out);
  return 0;
}

}  // namespace tarvelo
