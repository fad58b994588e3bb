/*
 * Fills a table of function pointers from a shared library opened at run time. The first call of
 * system runs load, which has find look up each symbol, and then starts libcurl. The outcome is
 * kept for the process, so a failure is reported again to later callers and not retried.
 */
#include "platform/net/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace pellowynd {
namespace {

template <typename Function>
bool find(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function != nullptr) return true;
  error = "libcurl lacks ";
  error += name;
  return false;
}

}  // namespace

bool CurlLibrary::load(const char* file, std::string& error) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    error = "libcurl could not be loaded: ";
    error += reason != nullptr ? reason : file;
    return false;
  }
  // The chain stops at the first missing function, so the error names that one.
  return find(library, "curl_global_init", globalInit, error) && find(library, "curl_easy_init", easyInit, error) &&
         find(library, "curl_easy_cleanup", easyCleanup, error) && find(library, "curl_easy_reset", easyReset, error) &&
         find(library, "curl_easy_setopt", easySetopt, error) &&
         find(library, "curl_easy_perform", easyPerform, error) &&
         find(library, "curl_easy_getinfo", easyGetinfo, error) &&
         find(library, "curl_easy_strerror", easyStrerror, error) &&
         find(library, "curl_slist_append", slistAppend, error) &&
         find(library, "curl_slist_free_all", slistFreeAll, error);
}

const CurlLibrary* CurlLibrary::system(std::string& error) {
  static CurlLibrary library;
  static std::string failure;
  static std::once_flag loaded;
  // Concurrent callers wait here until the first has finished, so reading failure below needs no
  // lock.
  std::call_once(loaded, [] {
    if (library.load("libcurl.so.4", failure) && library.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      failure = "libcurl could not start";
  });
  if (!failure.empty()) {
    error = failure;
    return nullptr;
  }
  return &library;
}

}  // namespace pellowynd
