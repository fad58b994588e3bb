// The streaming catalog reader against a reader of the whole document: for every text, both
// accept the same catalog or refuse it with the same message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assets/ZAVINormalizedCatalogDecoder.h"

namespace pellowynd {
namespace {

using nlohmann::json;

// The rules as a document read applies them.
Result<ZAVINormalizedCatalog, std::string> decodeDocument(std::string_view text) {
  // Carries a rule violation out of the nested lambdas below. It is thrown and caught inside
  // decodeDocument, so callers see the message as an ordinary failed Result and never as an
  // exception.
  struct Refused {
    std::string message;
  };
  // Folds an explicit null into an absent key, so {"id":null} and {} give the same "missing key"
  // message. The pointer leads into the parsed document and is valid only while that document
  // lives.
  const auto member = [](const json& object, const char* key) -> const json* {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
  };
  // Being optional excuses absence or null, not a wrong type: "attribution":false is refused
  // although the key may be left out.
  const auto text_ = [&](const json& object, const char* key, bool required) -> std::optional<std::string> {
    const json* value = member(object, key);
    if (value == nullptr) {
      if (required) throw Refused{std::string("missing key \"") + key + "\""};
      return std::nullopt;
    }
    if (!value->is_string()) throw Refused{std::string("key \"") + key + "\" is not a string"};
    return value->get<std::string>();
  };
  // There is no optional form here, so an absent list is refused while an empty one is accepted. A
  // bad element stops the loop at once, and the message names the key but not the position:
  // ["a",2] gives "holds a non-string".
  const auto list = [&](const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) throw Refused{std::string("missing key \"") + key + "\""};
    if (!value->is_array()) throw Refused{std::string("key \"") + key + "\" is not an array"};
    std::vector<std::string> out;
    for (const auto& element : *value) {
      if (!element.is_string()) throw Refused{std::string("key \"") + key + "\" holds a non-string"};
      out.push_back(element.get<std::string>());
    }
    return out;
  };
  try {
    // The parse reads the whole text before any rule is applied, so malformed text is reported as
    // a syntax error even if an earlier entry also breaks a rule. A repeated key keeps its last
    // value in the parsed object, and the rules therefore see only that one.
    const json document = json::parse(text);
    if (!document.is_object()) return fail(std::string("the catalog is not a JSON object"));
    const json* assets = member(document, "assets");
    // A missing, null or wrongly typed list shares one message, unlike the keys inside an entry,
    // which tell these cases apart.
    if (assets == nullptr || !assets->is_array()) return fail(std::string("the catalog has no asset array"));
    ZAVINormalizedCatalog catalog;
    for (const auto& element : *assets) {
      // Entries are judged in order and the first bad one ends the read. For [entry, "x",
      // {"id":5}] the message is about "x", and the numeric id after it is never reached.
      if (!element.is_object()) return fail(std::string("a catalog entry is not an object"));
      ZAVINormalizedAsset asset;
      // The order of these six reads decides which message an entry with several faults gives, so
      // changing it changes what the streaming reader is held to. The dereference always finds a
      // value, because a required key that is absent throws instead of returning nullopt.
      asset.id = *text_(element, "id", true);
      asset.relativePath = *text_(element, "relativePath", true);
      asset.audioRelativePath = text_(element, "audioRelativePath", false);
      asset.categories = list(element, "categories");
      asset.characters = list(element, "characters");
      asset.attribution = text_(element, "attribution", false);
      catalog.assets.push_back(std::move(asset));
    }
    return catalog;
  } catch (const Refused& refused) {
    return fail(refused.message);
  } catch (const json::exception& error) {
    // The library's own wording is passed on unchanged, so the streaming reader has to report
    // syntax errors with exactly the same text, including any position in it.
    return fail(std::string(error.what()));
  }
}

TEST(ZAVINormalizedCatalogDecoder, AcceptsAndRefusesWhatADocumentReadDoes) {
  // The entry's members come without braces so that a case can put further keys before or after
  // them. Adding ,"id":"last" at the end makes a repeated key whose later value wins, while "id":1
  // in front is overridden by the valid "a".
  const std::string entry = R"("id":"a","relativePath":"v/a.gif","categories":["Happy"],"characters":[])";
  const std::string texts[] = {
      // accepted
      R"({"assets":[]})",
      "{\"assets\":[{" + entry + "}]}",
      "{\"assets\":[{" + entry + R"(,"audioRelativePath":"s/a.wav","attribution":"someone"}]})",
      "{\"assets\":[{" + entry + R"(,"audioRelativePath":null,"attribution":null}]})",
      "{\"assets\":[{" + entry + R"(,"extra":{"deep":[1,{"id":5}],"x":null},"more":[[["id"]]]}]})",
      R"({"version":3,"other":{"assets":7},"assets":[{"id":"b","relativePath":"r","categories":[],"characters":["Hero","hero"]}]})",
      "{\"assets\":[{" + entry + R"(,"id":"last"}]})",                           // the last key counts
      "{\"assets\":[{" + entry + R"(,"categories":["x","y"]}]})",                // a repeated list
      "{\"assets\":7,\"assets\":[{" + entry + "}]}",                             // a repeated catalog
      "{\"assets\":[{" + entry + "},{" + entry + "}],\"assets\":[]}",
      "{\"assets\":[{\"id\":1," + entry + "}]}",
      " \n{\"assets\":[{" + entry + "}]}\n ",
      // refused by the rules
      R"([])",
      R"("assets")",
      R"({})",
      R"({"assets":null})",
      R"({"assets":{"id":"a"}})",
      R"({"assets":[1]})",
      R"({"assets":[[]]})",
      "{\"assets\":[{" + entry + "},\"x\",{\"id\":5}]}",
      R"({"assets":[{"relativePath":"r","categories":[],"characters":[]}]})",
      R"({"assets":[{"id":null,"relativePath":"r","categories":[],"characters":[]}]})",
      R"({"assets":[{"id":["a"],"relativePath":"r","categories":[],"characters":[]}]})",
      R"({"assets":[{"id":"a","relativePath":{},"categories":[],"characters":[]}]})",
      R"({"assets":[{"id":"a","relativePath":"r","categories":[]}]})",
      R"({"assets":[{"id":"a","relativePath":"r","categories":"Happy","characters":[]}]})",
      R"({"assets":[{"id":"a","relativePath":"r","categories":[],"characters":["a",2]}]})",
      R"({"assets":[{"id":"a","relativePath":"r","categories":[["a"]],"characters":[]}]})",
      R"({"assets":[{"id":"a","relativePath":"r","categories":[],"characters":[],"audioRelativePath":3}]})",
      R"({"assets":[{"id":"a","relativePath":"r","categories":[],"characters":[],"attribution":false}]})",
      "{\"assets\":[{" + entry + R"(,"id":7}]})",  // the last key counts here too
      "{\"assets\":[{" + entry + "}],\"assets\":\"none\"}",
      // refused as text
      "",
      R"({"assets":[)",
      "{\"assets\":[{" + entry + "}]} trailing",
      R"({"assets":[{"id":"a\u00"}]})",
      R"({"assets":[],})",
  };
  // No case states whether it should pass: the grouping in the table is for the reader, and the
  // document read is the only measure. ASSERT_EQ comes first because value() and error() are read
  // according to the document's outcome and both results must be on the same side.
  for (const std::string& text : texts) {
    const auto streamed = ZAVINormalizedCatalogDecoder::decode(text);
    const auto document = decodeDocument(text);
    ASSERT_EQ(streamed.ok(), document.ok()) << text;
    if (document.ok()) {
      EXPECT_EQ(streamed.value(), document.value()) << text;
    } else {
      EXPECT_EQ(streamed.error(), document.error()) << text;
    }
  }
}

}  // namespace
}  // namespace pellowynd
