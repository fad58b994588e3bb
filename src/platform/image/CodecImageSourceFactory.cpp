#include "platform/image/CodecImageSourceFactory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd {
namespace {

bool startsWith(const std::vector<std::uint8_t>& bytes, const char* magic, std::size_t offset = 0) {
  const std::size_t length = std::strlen(magic);
  return bytes.size() >= offset + length && std::memcmp(bytes.data() + offset, magic, length) == 0;
}

std::unique_ptr<ImageSource> openSniffed(image::EncodedBytes bytes) {
  const auto& b = *bytes;
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return image::openGif(std::move(bytes));
  if (startsWith(b, "\x89PNG\r\n\x1a\n")) return image::openPng(std::move(bytes));
  if (startsWith(b, "\xff\xd8\xff")) return image::openJpeg(std::move(bytes));
  if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8)) return image::openWebP(std::move(bytes));
  return nullptr;
}

// Reads a regular file whole, refusing anything larger than the budget before reading it.
std::shared_ptr<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > image::kMaxEncodedBytes) {
    return nullptr;
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes->size()) {
    const ssize_t got = ::read(fd, bytes->data() + filled, bytes->size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return nullptr;
    if (got == 0) break;  // the file shrank while we read it: decode what is there
    filled += static_cast<std::size_t>(got);
  }
  bytes->resize(filled);
  return bytes;
}

}  // namespace

std::unique_ptr<ImageSource> CodecImageSourceFactory::open(const std::filesystem::path& file) const {
  auto bytes = readRegularFile(file);
  if (!bytes) return nullptr;
  return openSniffed(std::move(bytes));
}

std::unique_ptr<ImageSource> CodecImageSourceFactory::open(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() > image::kMaxEncodedBytes) return nullptr;
  return openSniffed(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

}  // namespace pellowynd
