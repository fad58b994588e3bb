/*
 * Turns bytes or text into SHA-256 or MD5 hex strings. The public overloads only pick the
 * algorithm and pass pointer and size to digestHex, which hashes in one OpenSSL call.
 */
#include "assets/Digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace pellowynd {
namespace {

std::string digestHex(const EVP_MD* algorithm, const void* data, std::size_t size) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL returns 1 on success and sets length to the bytes written: 32 for SHA-256, giving 64
  // digits.
  if (EVP_Digest(data, size, out, &length, algorithm, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0xaf becomes "a", then "f".
    hex.push_back(kDigits[out[i] >> 4]);
    hex.push_back(kDigits[out[i] & 0x0f]);
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  return digestHex(EVP_sha256(), bytes.data(), bytes.size());
}
std::string sha256Hex(std::string_view text) {
  return digestHex(EVP_sha256(), text.data(), text.size());
}
std::string md5Hex(std::span<const std::uint8_t> bytes) {
  return digestHex(EVP_md5(), bytes.data(), bytes.size());
}
std::string md5Hex(std::string_view text) {
  return digestHex(EVP_md5(), text.data(), text.size());
}

}  // namespace pellowynd
