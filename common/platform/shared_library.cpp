/*
 * Wraps dlopen, dlsym and dlclose, copying a failure's text into a per-thread string at once
 * because dlerror forgets its message when read.
 */
#include "common/platform/shared_library.h"

#include <dlfcn.h>

namespace bo::platform {
namespace {

thread_local std::string g_last_error;

void remember_error() {
  const char* text = dlerror();
  g_last_error = text ? text : "";
}

}  // namespace

uint64_t load_library(const std::string& utf8_path) {
  void* handle = dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    remember_error();
    return 0;
  }
  g_last_error.clear();
  return reinterpret_cast<uint64_t>(handle);
}

void* library_symbol(uint64_t handle, const char* name) {
  if (!handle || !name) return nullptr;
  // Discards an older error so that remember_error reports this lookup. A symbol whose address
  // really is null then leaves an empty text.
  dlerror();
  void* address = dlsym(reinterpret_cast<void*>(handle), name);
  if (!address) remember_error();
  return address;
}

int unload_library(uint64_t handle) {
  if (!handle) return -1;
  if (dlclose(reinterpret_cast<void*>(handle)) != 0) {
    remember_error();
    return -1;
  }
  return 0;
}

std::string library_error() { return g_last_error; }

}  // namespace bo::platform
