// The slow path of a lazy library's stubs (cmake/LazyLibraries.cmake): the library is
// loaded on the first call into it, and each function's slot filled on its first call.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Laid out by the generated stubs (one per library).
struct LazyLibrary {
  const char* soname;
  const char* names;  // the functions' names, each ended by a NUL, in slot order
  void** slots;
  unsigned long count;
  void* handle;
};

std::mutex& LoadMutex() {
  static std::mutex m;
  return m;
}

// Without the library the call cannot be made, and a stub cannot tell its caller: one
// clear line and a failing exit (the libraries are dependencies of the package).
[[noreturn]] void Fail(const char* what, const char* name, const char* detail) {
  std::fprintf(stderr, "%s: %s %s%s%s\n", program_invocation_short_name, what, name, detail ? ": " : "",
               detail ? detail : "");
  std::fflush(stderr);
  _exit(127);
}

void* Load(LazyLibrary* lib) {
  std::lock_guard<std::mutex> lock(LoadMutex());
  if (!lib->handle) {
    lib->handle = dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) Fail("cannot load", lib->soname, dlerror());
  }
  return lib->handle;
}

}  // namespace

extern "C" __attribute__((visibility("hidden"))) void* arstage_lazy_resolve(void* library, unsigned index) {
  auto* lib = static_cast<LazyLibrary*>(library);
  void* handle = Load(lib);
  const char* name = lib->names;
  for (unsigned i = 0; i < index; ++i) name += std::strlen(name) + 1;
  void* fn = dlsym(handle, name);
  if (!fn) Fail("cannot find", name, lib->soname);
  __atomic_store_n(&lib->slots[index], fn, __ATOMIC_RELEASE);
  return fn;
}
