/*
 * Reads a catalog's JSON in one pass and hands entries to a sink as they end, without building a
 * document tree. A stack of frames records where the scan stands; with the latest key it decides
 * what the next value means. Duplicate keys act as in a parsed document: the last one wins, even
 * for the asset array itself. Broken rules are noted while the scan goes on, and the final result
 * picks which one to report. Because entries go out early, the sink's content counts only after
 * the decoder has reported success.
 */
#include "assets/ZAVINormalizedCatalogDecoder.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace pellowynd {
namespace {

using nlohmann::json;

// What an entry's member held, the last time its key came.
enum class Held { absent, value, wrongType, nonString };

// The text is valid only while held is value. A later duplicate of another type changes held and
// leaves the old text standing.
struct TextField {
  Held held = Held::absent;
  std::string text;
};

struct ListField {
  Held held = Held::absent;
  std::vector<std::string> texts;
};

struct EntryFields {
  TextField id, relativePath, audioRelativePath, attribution;
  ListField categories, characters;
};

// A null was recorded as absent during the scan, so it is reported as a missing key, not as a
// wrong type.
std::optional<std::string> requiredTextError(const TextField& field, const char* key) {
  if (field.held == Held::absent) return std::string("missing key \"") + key + "\"";
  if (field.held != Held::value) return std::string("key \"") + key + "\" is not a string";
  return std::nullopt;
}

std::optional<std::string> optionalTextError(const TextField& field, const char* key) {
  if (field.held == Held::absent || field.held == Held::value) return std::nullopt;
  return std::string("key \"") + key + "\" is not a string";
}

std::optional<std::string> listError(const ListField& field, const char* key) {
  switch (field.held) {
    case Held::absent:
      return std::string("missing key \"") + key + "\"";
    case Held::wrongType:
      return std::string("key \"") + key + "\" is not an array";
    case Held::nonString:
      return std::string("key \"") + key + "\" holds a non-string";
    case Held::value:
      break;
  }
  return std::nullopt;
}

// The first rule the entry breaks, in the order a document read checks them.
std::optional<std::string> entryError(const EntryFields& e) {
  if (auto error = requiredTextError(e.id, "id")) return error;
  if (auto error = requiredTextError(e.relativePath, "relativePath")) return error;
  if (auto error = optionalTextError(e.audioRelativePath, "audioRelativePath")) return error;
  if (auto error = listError(e.categories, "categories")) return error;
  if (auto error = listError(e.characters, "characters")) return error;
  return optionalTextError(e.attribution, "attribution");
}

// Moves the text out, so it can be called once per field. A missing or null member becomes
// nullopt, while an empty string stays a present value.
std::optional<std::string> takeOptional(TextField& field) {
  if (field.held != Held::value) return std::nullopt;
  return std::move(field.text);
}

// Each start of an object or array pushes exactly one frame and each end pops one. Values of no
// interest get a skip frame, which makes everything nested in them skipped too.
class CatalogHandler final : public nlohmann::json_sax<json> {
 public:
  explicit CatalogHandler(ZAVINormalizedCatalogDecoder::Sink& sink) : sink_(sink) {}

  bool null() override { return scalar(Kind::null, nullptr); }
  bool boolean(bool) override { return scalar(Kind::other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Kind::other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other, nullptr); }
  bool string(string_t& value) override { return scalar(Kind::string, &value); }
  bool binary(binary_t&) override { return scalar(Kind::other, nullptr); }

  bool start_object(std::size_t) override {
    switch (slot()) {
      case Slot::root:
        rootIsObject_ = true;
        frames_.push_back(Frame::root);
        return true;
      case Slot::entry:
        // Starts from blank fields; otherwise a key missing in this entry would seem present from
        // the one before.
        entry_ = EntryFields{};
        frames_.push_back(Frame::entry);
        return true;
      case Slot::assets:
        // An "assets" member that is an object still overrides an earlier array, so the flag and
        // the entries collected so far are given up.
        assetsArray_ = false;
        dropEntries();
        break;
      case Slot::entryWithError:
        break;
      case Slot::text:
        textField_->held = Held::wrongType;
        break;
      case Slot::list:
        listField_->held = Held::wrongType;
        break;
      case Slot::listElement:
        listField_->held = Held::nonString;
        break;
      case Slot::skip:
        break;
    }
    return startSkip();
  }

  bool start_array(std::size_t) override {
    switch (slot()) {
      case Slot::assets:
        assetsArray_ = true;
        dropEntries();
        frames_.push_back(Frame::assets);
        return true;
      case Slot::list:
        listField_->held = Held::value;
        // A repeated list key starts over: after "categories": ["a"] and then "categories": ["b"]
        // only "b" is left.
        listField_->texts.clear();
        frames_.push_back(Frame::list);
        return true;
      case Slot::entry:
        // Only the first error is kept; later entries are skipped once it is set.
        if (!error_) error_ = "a catalog entry is not an object";
        break;
      case Slot::text:
        textField_->held = Held::wrongType;
        break;
      case Slot::listElement:
        listField_->held = Held::nonString;
        break;
      // A root array is skipped whole. rootIsObject_ stays false, and result() reports that.
      case Slot::root:
      case Slot::entryWithError:
      case Slot::skip:
        break;
    }
    return startSkip();
  }

  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }

  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    syntaxError_ = error.what();
    // Returning false ends the parse; the message waits in syntaxError_ for result().
    return false;
  }

  // The checks go from the whole to the detail, so a syntax error hides a bad entry found before
  // it. The messages are moved out, so this is called once, after the parse.
  Status<std::string> result() {
    if (syntaxError_) return fail(std::move(*syntaxError_));
    if (!rootIsObject_) return fail(std::string("the catalog is not a JSON object"));
    if (!assetsArray_) return fail(std::string("the catalog has no asset array"));
    if (error_) return fail(std::move(*error_));
    return Unit{};
  }

 private:
  enum class Frame { root, assets, entry, list, skip };
  enum class Slot { root, assets, entry, entryWithError, text, list, listElement, skip };
  enum class Kind { null, string, other };

  // What the next value is, from where the scan stands.
  Slot slot() {
    // An empty stack means that the value is the document itself.
    if (frames_.empty()) return Slot::root;
    switch (frames_.back()) {
      case Frame::root:
        // The key is compared at the root level alone, so an "assets" key nested elsewhere has no
        // effect.
        return key_ == "assets" ? Slot::assets : Slot::skip;
      case Frame::assets:
        return error_ ? Slot::entryWithError : Slot::entry;
      case Frame::entry:
        return entrySlot();
      case Frame::list:
        return Slot::listElement;
      case Frame::skip:
        return Slot::skip;
    }
    return Slot::skip;
  }

  // Besides naming the slot, this points textField_ or listField_ at the member of entry_ that the
  // handlers then write to. listField_ stays set while the list's elements arrive, because slot()
  // does not come here inside a list. The pointers stay valid across entries, as entry_ is
  // assigned in place.
  Slot entrySlot() {
    textField_ = nullptr;
    if (key_ == "id") textField_ = &entry_.id;
    if (key_ == "relativePath") textField_ = &entry_.relativePath;
    if (key_ == "audioRelativePath") textField_ = &entry_.audioRelativePath;
    if (key_ == "attribution") textField_ = &entry_.attribution;
    if (textField_ != nullptr) return Slot::text;
    listField_ = nullptr;
    if (key_ == "categories") listField_ = &entry_.categories;
    if (key_ == "characters") listField_ = &entry_.characters;
    return listField_ != nullptr ? Slot::list : Slot::skip;
  }

  bool scalar(Kind kind, string_t* value) {
    switch (slot()) {
      case Slot::root:
        break;  // a document that is no object
      case Slot::assets:
        // A null member counts as a missing one; either way there is no array.
        assetsArray_ = false;
        dropEntries();
        break;
      case Slot::entry:
        if (!error_) error_ = "a catalog entry is not an object";
        break;
      case Slot::text:
        if (kind == Kind::null) {
          // Null overrides an earlier value: "id": "a" followed by "id": null ends as a missing
          // key.
          textField_->held = Held::absent;
        } else if (kind == Kind::string) {
          textField_->held = Held::value;
          textField_->text = std::move(*value);
        } else {
          textField_->held = Held::wrongType;
        }
        break;
      case Slot::list:
        listField_->held = kind == Kind::null ? Held::absent : Held::wrongType;
        break;
      case Slot::listElement:
        if (kind == Kind::string) {
          // Once an element was no string the list stays marked: for [1, "a"] the "a" is dropped
          // and held remains nonString.
          if (listField_->held == Held::value) listField_->texts.push_back(std::move(*value));
        } else {
          listField_->held = Held::nonString;
        }
        break;
      case Slot::entryWithError:
      case Slot::skip:
        break;
    }
    return true;
  }

  bool startSkip() {
    frames_.push_back(Frame::skip);
    return true;
  }

  bool end() {
    const Frame ended = frames_.back();
    frames_.pop_back();
    if (ended == Frame::entry && !error_) {
      // The rules are checked when the entry closes, because until then a later duplicate key can
      // still repair or spoil a field.
      if (auto error = entryError(entry_)) {
        error_ = std::move(error);
        // One bad entry fails the catalog, so the entries already handed over are withdrawn.
        sink_.clear();
      } else {
        sink_.add(ZAVINormalizedAsset{
            std::move(entry_.id.text), std::move(entry_.relativePath.text), takeOptional(entry_.audioRelativePath),
            std::move(entry_.categories.texts), std::move(entry_.characters.texts),
            takeOptional(entry_.attribution)});
      }
    }
    return true;
  }

  // A later "assets" member replaces an earlier one, as in a document.
  void dropEntries() {
    sink_.clear();
    // The error belonged to the replaced array: {"assets": [1], "assets": []} decodes to a catalog
    // without entries.
    error_.reset();
  }

  std::vector<Frame> frames_;
  std::string key_;
  bool rootIsObject_ = false;
  bool assetsArray_ = false;
  EntryFields entry_;
  TextField* textField_ = nullptr;
  ListField* listField_ = nullptr;
  ZAVINormalizedCatalogDecoder::Sink& sink_;
  std::optional<std::string> error_;  // the first entry that breaks a rule
  std::optional<std::string> syntaxError_;
};

}  // namespace

// The return value of sax_parse is not needed, since the handler has kept the syntax error. JSON
// exceptions become the error text, while an exception of another kind, such as one from the sink,
// passes through to the caller. Text after the root value is a syntax error.
Status<std::string> ZAVINormalizedCatalogDecoder::decodeInto(std::string_view text, Sink& sink) {
  CatalogHandler handler(sink);
  try {
    json::sax_parse(text.begin(), text.end(), &handler);
  } catch (const json::exception& error) {
    return fail(std::string(error.what()));
  }
  return handler.result();
}

Result<ZAVINormalizedCatalog, std::string> ZAVINormalizedCatalogDecoder::decode(std::string_view text) {
  struct Entries final : Sink {
    ZAVINormalizedCatalog catalog;
    void add(ZAVINormalizedAsset&& asset) override { catalog.assets.push_back(std::move(asset)); }
    void clear() override { catalog.assets.clear(); }
  } entries;
  if (auto decoded = decodeInto(text, entries); !decoded) return fail(decoded.error());
  // The move is written out because a member of a local object is not moved implicitly on return,
  // and the whole catalog would be copied.
  return std::move(entries.catalog);
}

}  // namespace pellowynd
