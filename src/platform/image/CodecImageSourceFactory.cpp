/*
 * Turns a file or a block of bytes into an image source by matching the leading bytes against
 * known signatures. Both routes cap the encoded size, put the bytes in a shared vector and end in
 * openSniffed, which hands that vector to the matching decoder. An unreadable or oversized input,
 * an unknown signature and a failed allocation all come back as null.
 */
#include "platform/image/CodecImageSourceFactory.h"

#include <cstring>
#include <new>

#include "core/support/RegularFile.h"
#include "platform/image/Codecs.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd {
namespace {

// The length check comes first, so a short or empty input never lets memcmp read past the end.
// strlen measures the magic, which therefore must not contain a zero byte.
bool startsWith(const std::vector<std::uint8_t>& bytes, const char* magic, std::size_t offset = 0) {
  const std::size_t length = std::strlen(magic);
  return bytes.size() >= offset + length && std::memcmp(bytes.data() + offset, magic, length) == 0;
}

// Running out of memory while reading a file's layout refuses the file.
std::unique_ptr<ImageSource> openSniffed(image::EncodedBytes bytes, std::optional<Size> box) try {
  const auto& b = *bytes;
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return image::openGif(std::move(bytes), box);
  if (startsWith(b, "\x89PNG\r\n\x1a\n")) return image::openPng(std::move(bytes), box);
  if (startsWith(b, "\xff\xd8\xff")) return image::openJpeg(std::move(bytes), box);
  // RIFF is a container for other formats too; bytes 4 to 7 hold its size, so the format name is
  // compared at offset 8.
  if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8)) return image::openWebP(std::move(bytes), box);
  return nullptr;
} catch (const std::bad_alloc&) {
  return nullptr;
}

std::unique_ptr<ImageSource> openFile(const std::filesystem::path& file, std::optional<Size> box) {
  // Only a regular file is read, and one larger than the budget is refused before reading.
  auto read = readRegularFileUpTo(file, static_cast<std::int64_t>(image::kMaxEncodedBytes));
  if (!read) return nullptr;
  try {
    // The shared vector is allocated before openSniffed is entered, outside the reach of its
    // handler, hence the handler here.
    return openSniffed(std::make_shared<std::vector<std::uint8_t>>(std::move(read).value()), box);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<ImageSource> CodecImageSourceFactory::open(const std::filesystem::path& file) const {
  return openFile(file, std::nullopt);
}

std::unique_ptr<ImageSource> CodecImageSourceFactory::open(const std::filesystem::path& file,
                                                           Size largestPixelSize) const {
  return openFile(file, largestPixelSize);
}

std::unique_ptr<ImageSource> CodecImageSourceFactory::open(std::span<const std::uint8_t> bytes) const {
  return open(bytes, std::nullopt);
}

std::unique_ptr<ImageSource> CodecImageSourceFactory::open(std::span<const std::uint8_t> bytes,
                                                           std::optional<Size> largestPixelSize) const {
  // Checked before the copy below, so an oversized input costs no memory; exactly the limit is
  // still accepted.
  if (bytes.size() > image::kMaxEncodedBytes) return nullptr;
  try {
    // Copied because the source may outlive the memory the caller's span points to.
    return openSniffed(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()),
                       largestPixelSize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace pellowynd
