// libcurl found at run time: what a library that is missing or is not libcurl gives, and the
// whole table from the real one.
#include "platform/net/CurlLibrary.h"

#include <gtest/gtest.h>

namespace pellowynd {
namespace {

// Tries each row's file on a fresh CurlLibrary, so no row sees pointers left by another, and
// compares the result and the error text. Only the row expected to load goes on to the function
// table.
TEST(CurlLibrary, LoadsTheRealLibraryAndRefusesOthersWithTheReason) {
  struct Case {
    const char* file;
    bool loads;
    const char* reason;
  };
  // libz opens but has no curl functions, so it gets past the opening that stops the absent file
  // and fails at the symbol lookup.
  for (const Case& c : {Case{"libcurl-absent.so.4", false, "libcurl could not be loaded: libcurl-absent.so.4"},
                        Case{"libz.so.1", false, "libcurl lacks curl_global_init"},
                        Case{"libcurl.so.4", true, ""}}) {
    SCOPED_TRACE(c.file);
    CurlLibrary library;
    std::string error;
    EXPECT_EQ(library.load(c.file, error), c.loads);
    // rfind from position 0 can match only at the start, so more text may follow the reason.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    if (!c.loads) continue;
    // The cast gives differently typed function pointers one type, so one list can hold them.
    for (const void* function :
         {reinterpret_cast<const void*>(library.globalInit), reinterpret_cast<const void*>(library.easyInit),
          reinterpret_cast<const void*>(library.easyCleanup), reinterpret_cast<const void*>(library.easyReset),
          reinterpret_cast<const void*>(library.easySetopt), reinterpret_cast<const void*>(library.easyPerform),
          reinterpret_cast<const void*>(library.easyGetinfo), reinterpret_cast<const void*>(library.easyStrerror),
          reinterpret_cast<const void*>(library.slistAppend), reinterpret_cast<const void*>(library.slistFreeAll)})
      EXPECT_NE(function, nullptr);
    // A real call, which needs no curl handle, shows the pointer leads to the right function.
    EXPECT_STREQ(library.easyStrerror(CURLE_OK), "No error");
  }
}

}  // namespace
}  // namespace pellowynd
