/*
 * Two short inputs are hashed and compared with the well-known SHA-256 and MD5 test values, which
 * also pins the output to lower-case hex without separators.
 */
#include <gtest/gtest.h>

#include "assets/Digest.h"

namespace pellowynd {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(sha256Hex(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(md5Hex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace pellowynd
