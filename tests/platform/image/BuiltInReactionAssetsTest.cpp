/*
 * Checks the reaction pictures kept in the source tree: every listed category's folder decodes
 * within fixed limits, and the generator, run into a temporary folder, gives the same files byte
 * for byte. Both tests read the same folder, so a changed picture has to satisfy the decoder and
 * match the generator's output.
 */
#include <gtest/gtest.h>

#include <map>

#include "ReactionArt.h"
#include "core/images/AnimatedImageSequence.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;

const fs::path kAssets = fs::path(PELLOWYND_SOURCE_DIR) / "resources" / "ZAVI";

// Every category the reaction engine's policy table asks for, in canonical form.
const char* const kCategories[] = {
    "welcoming",         "happy",     "motivation",     "acknowledgement", "status",
    "celebration",       "thumbs-up", "disappointment", "frustration",     "pouting",
    "patiently-waiting", "tired",     "alert",          "shocked",         "bored",
};

TEST(BuiltInReactionAssetsTest, EveryCategoryHasAnAnimatedGifThatDecodes) {
  const CodecImageSourceFactory codecs;
  for (const char* category : kCategories) {
    SCOPED_TRACE(category);
    int animated = 0;
    ASSERT_TRUE(fs::is_directory(kAssets / category));
    for (const auto& entry : fs::directory_iterator(kAssets / category)) {
      EXPECT_LT(entry.file_size(), 300u * 1024u);
      auto sequence = AnimatedImageSequence::decode(codecs, entry.path());
      ASSERT_TRUE(sequence.ok()) << entry.path();
      EXPECT_EQ(sequence.value().size, (Size{128, 128}));
      // A still GIF or another format can pass the checks above but does not count towards the one
      // animation a category needs.
      if (entry.path().extension() == ".gif" && sequence.value().frames.size() > 1) ++animated;
    }
    EXPECT_GE(animated, 1);
  }
}

std::map<fs::path, std::string> filesBelow(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Keyed by the path below root, so trees in different places compare: root/happy/a.gif becomes
    // happy/a.gif.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root)] = testing::readFile(entry.path());
  }
  return files;
}

TEST(BuiltInReactionAssetsTest, TheGeneratorRemakesTheCommittedFiles) {
  testing::TempDir dir;
  tools::writeReactionAssets(dir.path());
  const auto made = filesBelow(dir.path());
  const auto committed = filesBelow(kAssets);
  // With equal counts, finding every made path among the committed ones also rules out extra
  // committed files.
  ASSERT_EQ(made.size(), committed.size());
  for (const auto& [path, bytes] : made) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(committed.contains(path));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the binary contents.
    EXPECT_TRUE(committed.at(path) == bytes);
  }
}

}  // namespace
}  // namespace pellowynd
