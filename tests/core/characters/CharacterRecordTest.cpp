/*
 * Checks the JSON form of character records, singly through toJson and fromJson and as whole
 * arrays through the document functions. Reading is strict about the five required keys and the
 * exact source text, but lets the two artwork paths be absent or null. Failures come back as
 * results, and one bad record makes the whole list fail. Many cases start from vornRecord, which
 * has every field filled, and spoil one thing at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/characters/CharacterRecord.h"

namespace pellowynd {
namespace {

using nlohmann::json;

CharacterRecord vornRecord() {
  return {"vorn-7",
          "Mira",
          "First Light",
          CharacterSource::vorn,
          "https://artwork.example/stickers/mira.png",
          "https://artwork.example/backgrounds/wallpapers/mira.jpg",
          "Studio North"};
}

TEST(CharacterRecord, RoundTripsWithAndWithoutArtworkPaths) {
  CharacterRecord custom{"0f3c",       "Pip",        "Custom",       CharacterSource::custom,
                         std::nullopt, std::nullopt, "User supplied"};
  for (const CharacterRecord& record : {vornRecord(), custom}) {
    const auto text = encodeCharacterRecordDocument({record});
    ASSERT_TRUE(text.ok());
    const auto decoded = decodeCharacterRecordDocument(text.value());
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    ASSERT_EQ(decoded.value().size(), 1U);
    EXPECT_EQ(decoded.value()[0], record);
  }
  // Absent paths are left out, never written as null.
  EXPECT_EQ(
      custom.toJson().dump(),
      R"({"id":"0f3c","displayName":"Pip","series":"Custom","source":"custom","attribution":"User supplied"})");
}

TEST(CharacterRecord, MissingOrNullArtworkPathsReadAsNone) {
  const auto record = CharacterRecord::fromJson(json::parse(
      R"({"id":"a","displayName":"A","series":"S","source":"vorn","stickerPath":null,"attribution":"x","extra":1})"));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value().stickerPath, std::nullopt);
  EXPECT_EQ(record.value().wallpaperPath, std::nullopt);
}

TEST(CharacterRecord, RejectsMissingNullOrMistypedRequiredKeysAndUnknownSources) {
  // Going through text turns the key-ordered output of toJson into a plain json, the type of the
  // copies made below.
  const json good = json::parse(vornRecord().toJson().dump());
  ASSERT_TRUE(CharacterRecord::fromJson(good).ok());
  for (const char* key : {"id", "displayName", "series", "source", "attribution"}) {
    // Each variant is a fresh copy of the accepted record, so a rejection can come only from the
    // one key changed in it.
    json missing = good;
    missing.erase(key);
    EXPECT_FALSE(CharacterRecord::fromJson(missing).ok()) << "missing " << key;
    json null = good;
    null[key] = nullptr;
    EXPECT_FALSE(CharacterRecord::fromJson(null).ok()) << "null " << key;
    json number = good;
    number[key] = 3;
    EXPECT_FALSE(CharacterRecord::fromJson(number).ok()) << "number " << key;
  }
  for (const char* source : {"Custom", "VORN", "", "all"}) {
    json wrong = good;
    wrong["source"] = source;
    EXPECT_FALSE(CharacterRecord::fromJson(wrong).ok()) << source;
  }
  json mistypedPath = good;
  // An artwork path may be left out, but one that is present with another type rejects the record
  // instead of reading as none.
  mistypedPath["wallpaperPath"] = json::array();
  EXPECT_FALSE(CharacterRecord::fromJson(mistypedPath).ok());
  EXPECT_FALSE(CharacterRecord::fromJson(json::array()).ok());
}

TEST(CharacterRecord, DecodesFromAnOrderedDocumentMember) {
  nlohmann::ordered_json catalog = {{"version", 1}, {"characters", nlohmann::ordered_json::array()}};
  catalog["characters"].push_back(vornRecord().toJson());
  const auto records = decodeCharacterRecords(catalog["characters"]);
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(records.value(), std::vector<CharacterRecord>{vornRecord()});
  catalog["characters"][0].erase("series");
  EXPECT_FALSE(decodeCharacterRecords(catalog["characters"]).ok());
  EXPECT_FALSE(decodeCharacterRecords(catalog["version"]).ok());
}

TEST(CharacterRecord, OneRejectedRecordRejectsTheDocument) {
  const std::string good = vornRecord().toJson().dump();
  EXPECT_TRUE(decodeCharacterRecordDocument("[" + good + "," + good + "]").ok());
  EXPECT_EQ(decodeCharacterRecordDocument("[]").value().size(), 0U);
  // The first text pairs a good record with one that lacks attribution. The plain literals are
  // wrapped in std::string because the list's element type is deduced and has to be the same for
  // each entry.
  for (const std::string& bad :
       {"[" + good + R"(,{"id":"b","displayName":"B","series":"S","source":"vorn"}])", std::string("{}"),
        "[" + good, std::string("not json")}) {
    EXPECT_FALSE(decodeCharacterRecordDocument(bad).ok()) << bad;
  }
}

TEST(CharacterRecord, TextThatIsNotUtf8FailsToEncodeInsteadOfThrowing) {
  CharacterRecord record = vornRecord();
  // The byte 0xff never occurs in UTF-8, and nlohmann's dump throws on such text by default, so
  // the encoder has to turn that into a failed result. The space after the escape matters: a hex
  // escape takes in every hex digit that follows, and the b of byte is one.
  record.displayName = "bad \xff byte";
  EXPECT_FALSE(encodeCharacterRecordDocument({record}).ok());
}

}  // namespace
}  // namespace pellowynd
