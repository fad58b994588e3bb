#pragma once

#include <curl/curl.h>

#include <string>

namespace pellowynd {

// The libcurl functions the HTTPS client calls, found in the shared library at run time. libcurl
// and the libraries it brings (its TLS, SSH, LDAP and HTTP/2 stacks) take several mebibytes of
// a process; most runs of the tray program download nothing, so they are loaded at the first
// download instead of at the start.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;

  // Loads `file` (never unloaded) and finds every function above. False, with the reason in
  // `error`, when the library cannot be loaded or lacks one of them; the table is then unusable.
  bool load(const char* file, std::string& error);

  // The system's libcurl, loaded and started (curl_global_init) by the first caller, from any
  // thread; null when that failed, with the reason in `error` each time.
  static const CurlLibrary* system(std::string& error);
};

}  // namespace pellowynd
