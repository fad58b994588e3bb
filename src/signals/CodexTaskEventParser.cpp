#include "signals/CodexTaskEventParser.h"

#include <locale.h>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signals/Utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pellowynd {
namespace {

using Error = CodexTaskObservationError;

constexpr std::array<std::string_view, 8> kContentKeys = {
    "content", "message", "text", "text_elements", "arguments", "output", "summary", "encrypted_content"};
constexpr std::array<std::string_view, 5> kContentEventTypes = {
    "agent_message", "user_message", "assistant_message", "response", "response_item"};
constexpr std::array<std::string_view, 5> kTaskStartedKeys = {
    "type", "turn_id", "started_at", "collaboration_mode_kind", "model_context_window"};
constexpr std::array<std::string_view, 6> kTaskCompleteKeys = {
    "type", "turn_id", "completed_at", "duration_ms", "time_to_first_token_ms", "last_agent_message"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view name) {
  for (std::string_view member : set) {
    if (member == name) return true;
  }
  return false;
}

bool isWhitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::size_t kNoQuote = static_cast<std::size_t>(-1);

// The rest of a string token byte by byte: `carry` says the first byte is escaped.
std::size_t closingQuoteScalar(const char* data, std::size_t pos, std::size_t size, bool carry) {
  if (carry) {
    if (pos >= size) return kNoQuote;
    ++pos;
  }
  while (pos < size) {
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c == '"') return pos;
    if (c == '\\') {
      pos += 2;  // the escaped byte is part of the string, whatever it is
      continue;
    }
    if (c < 32) return kNoQuote;
    ++pos;
  }
  return kNoQuote;
}

#if defined(__x86_64__)
// Which bytes of a 64-byte block a backslash escapes, without a branch per backslash: runs of
// backslashes escape every other byte, and an odd run escapes the byte after it. `carry` is
// set when the block's last backslash escapes the first byte of the next block.
inline std::uint64_t escapedBytes(std::uint64_t backslash, std::uint64_t& carry) {
  constexpr std::uint64_t even = 0x5555555555555555ULL;
  const std::uint64_t escapedFirst = carry;
  backslash &= ~escapedFirst;
  const std::uint64_t followsEscape = (backslash << 1) | escapedFirst;
  const std::uint64_t oddStarts = backslash & ~even & ~followsEscape;
  std::uint64_t evenStarts;
  carry = __builtin_add_overflow(oddStarts, backslash, &evenStarts) ? 1 : 0;
  return (even ^ (evenStarts << 1)) & followsEscape;
}

// The masks of one 64-byte block: quotes, backslashes and control bytes.
struct BlockMasks {
  std::uint64_t quote;
  std::uint64_t backslash;
  std::uint64_t control;
};

inline int firstUnescaped(const BlockMasks& masks, std::uint64_t& carry) {
  const std::uint64_t escaped = escapedBytes(masks.backslash, carry);
  const std::uint64_t special = (masks.quote | masks.control) & ~escaped;
  if (special == 0) return -1;
  const int at = __builtin_ctzll(special);
  return ((masks.quote >> at) & 1) != 0 ? at : -2;
}

std::uint64_t movemask16(__m128i bytes) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(bytes));
}

BlockMasks masksSse2(const char* block) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(31);
  BlockMasks masks{0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    masks.quote |= movemask16(_mm_cmpeq_epi8(bytes, quote)) << (16 * part);
    masks.backslash |= movemask16(_mm_cmpeq_epi8(bytes, backslash)) << (16 * part);
    masks.control |= movemask16(_mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes)) << (16 * part);
  }
  return masks;
}

__attribute__((target("avx2"))) std::uint64_t movemask64(__m256i low, __m256i high) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

[[maybe_unused]] __attribute__((target("avx2"))) BlockMasks masksAvx2(const char* block) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(31);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  return BlockMasks{movemask64(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote)),
                    movemask64(_mm256_cmpeq_epi8(low, backslash), _mm256_cmpeq_epi8(high, backslash)),
                    movemask64(_mm256_cmpeq_epi8(_mm256_min_epu8(low, control), low),
                               _mm256_cmpeq_epi8(_mm256_min_epu8(high, control), high))};
}

template <BlockMasks (*Masks)(const char*)>
std::size_t closingQuoteBlocks(const char* data, std::size_t pos, std::size_t size) {
  std::uint64_t carry = 0;
  while (pos + 64 <= size) {
    const int at = firstUnescaped(Masks(data + pos), carry);
    if (at >= 0) return pos + static_cast<std::size_t>(at);
    if (at == -2) return kNoQuote;
    pos += 64;
  }
  return closingQuoteScalar(data, pos, size, carry != 0);
}
#endif

// The closing quote of the string whose body starts at `pos`, or kNoQuote when the line ends
// first or an unescaped control byte comes. Long content strings are the bulk of a rollout
// file, so this looks at a whole block of bytes per step where the processor allows.
std::size_t findClosingQuote(const char* data, std::size_t pos, std::size_t size) {
#if defined(__x86_64__) && defined(PELLOWYND_ROLLOUT_SCAN_SSE2)
  return closingQuoteBlocks<masksSse2>(data, pos, size);  // a test build of the older path
#elif defined(__x86_64__)
  static const auto scan =
      __builtin_cpu_supports("avx2") ? closingQuoteBlocks<masksAvx2> : closingQuoteBlocks<masksSse2>;
  return scan(data, pos, size);
#else
  return closingQuoteScalar(data, pos, size, false);
#endif
}

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readHex4(const unsigned char* s, std::size_t pos, std::size_t end, char32_t& out) {
  if (end - pos < 4) return false;
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = hexDigit(s[pos + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<char32_t>(digit);
  }
  out = value;
  return true;
}

// ---- scalars --------------------------------------------------------------------------------

// White space and line breaks in the Unicode sense (general category Z, the ASCII controls
// 9 to 13 and U+0085).
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

locale_t cLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The C-locale text-to-double conversion must accept the whole text: decimal, hexadecimal
// floating point, infinity and NaN forms, with an optional sign.
bool isNumber(std::string_view text) {
  if (text.empty()) return false;
  // Plain integers are by far the most common scalars: no conversion needed for them.
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i < text.size()) {
    std::size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == text.size()) return true;
  }
  std::array<char, 64> small;
  std::string large;
  const char* begin;
  if (text.size() < small.size()) {
    std::memcpy(small.data(), text.data(), text.size());
    small[text.size()] = '\0';
    begin = small.data();
  } else {
    large.assign(text);
    begin = large.c_str();
  }
  char* end = nullptr;
  (void)::strtod_l(begin, &end, cLocale());
  return end == begin + text.size() && end != begin;
}

bool isValidScalarText(std::string_view ascii) {
  return ascii == "true" || ascii == "false" || ascii == "null" || isNumber(ascii);
}

// A scalar's text is every byte up to the next delimiter; it is read as UTF-8 (invalid bytes
// replaced), trimmed of Unicode white space, and must then be a literal or a number.
bool isValidScalar(std::string_view raw) {
  bool ascii = true;
  for (char c : raw) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && isUnicodeSpace(static_cast<unsigned char>(raw[begin]))) ++begin;
    while (end > begin && isUnicodeSpace(static_cast<unsigned char>(raw[end - 1]))) --end;
    return isValidScalarText(raw.substr(begin, end - begin));
  }
  std::vector<char32_t> chars;
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  for (std::size_t pos = 0; pos < raw.size();) {
    char32_t c;
    const std::size_t used = utf8::decode(bytes, pos, raw.size(), c);
    if (used == 0) {
      chars.push_back(0xFFFD);
      ++pos;
    } else {
      chars.push_back(c);
      pos += used;
    }
  }
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && isUnicodeSpace(chars[begin])) ++begin;
  while (end > begin && isUnicodeSpace(chars[end - 1])) --end;
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (chars[i] >= 0x80) return false;  // no literal or number holds such a character
    text.push_back(static_cast<char>(chars[i]));
  }
  return isValidScalarText(text);
}

}  // namespace

// ---- cursor ---------------------------------------------------------------------------------

struct CodexTaskEventParser::Cursor {
  const char* data;
  std::size_t size;
  std::size_t pos = 0;
  bool strict;  // also: the names inside skipped values are decoded (strict) or only scanned
  Error error = Error::malformedEnvelope;
  std::string nameStorage;  // decoded text of a name that needed unescaping

  bool atEnd() const { return pos >= size; }
  unsigned char peek() const { return static_cast<unsigned char>(data[pos]); }
  bool fail(Error why) {
    error = why;
    return false;
  }
  bool malformed() { return fail(Error::malformedEnvelope); }
  bool expect(char c) {
    if (atEnd() || data[pos] != c) return malformed();
    ++pos;
    return true;
  }
  // Reads a string token and decodes it as a member name or type value.
  bool readText(std::string_view& text) {
    std::string_view token;
    if (!scanString(*this, token)) return false;
    if (!decodeString(token, nameStorage, text)) return malformed();
    return true;
  }
  // A "type" value. Strict requires a string; lenient skips any other value unread and gives
  // the empty text, which no rule matches.
  bool readTypeValue(std::optional<std::string>& type) {
    skipWhitespace(*this);
    if (!strict && (atEnd() || peek() != '"')) {
      type.emplace();
      return skipValue(*this);
    }
    std::string_view text;
    if (!readText(text)) return false;
    type.emplace(text);
    return true;
  }
  // The opening brace of an object; `empty` tells whether its closing brace follows at once.
  bool openObject(bool& empty) {
    skipWhitespace(*this);
    if (!expect('{')) return false;
    skipWhitespace(*this);
    empty = !atEnd() && peek() == '}';
    if (empty) ++pos;
    return true;
  }
  // A member name and its colon.
  bool memberName(std::string_view& name) {
    skipWhitespace(*this);
    if (!readText(name)) return false;
    skipWhitespace(*this);
    return expect(':');
  }
  // After a member's value: a comma (`more`) or the closing brace.
  bool nextMember(bool& more) {
    skipWhitespace(*this);
    if (atEnd()) return malformed();
    const char c = data[pos++];
    more = c == ',';
    return more || c == '}' || malformed();
  }
};

// What one line yields while it is read; nothing of it outlives the call.
struct CodexTaskEventParser::Scan {
  std::optional<std::string> envelopeType;
  std::optional<std::string> payloadType;
  std::optional<std::string_view> turnToken;  // still encoded; decoded only when it is needed
  bool emptyInfoMet = false;
  bool nameOutsideStarted = false;
  bool nameOutsideComplete = false;
  bool nameOutsideTokenCount = false;
  bool typeNameMet = false;
  bool infoNameMet = false;
};

void CodexTaskEventParser::skipWhitespace(Cursor& cursor) {
  while (cursor.pos < cursor.size && isWhitespace(cursor.peek())) ++cursor.pos;
}

bool CodexTaskEventParser::scanString(Cursor& cursor, std::string_view& token) {
  if (cursor.atEnd() || cursor.peek() != '"') return cursor.malformed();
  const std::size_t start = cursor.pos;
  const std::size_t pos = findClosingQuote(cursor.data, start + 1, cursor.size);
  if (pos == kNoQuote) return cursor.malformed();
  token = std::string_view(cursor.data + start, pos + 1 - start);
  cursor.pos = pos + 1;
  return true;
}

bool CodexTaskEventParser::decodeString(std::string_view token, std::string& storage,
                                        std::string_view& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(token.data());
  const std::size_t end = token.size() - 1;  // the closing quote
  bool plain = true;
  for (std::size_t i = 1; i < end; ++i) {
    if (s[i] == '\\' || s[i] >= 0x80 || s[i] < 0x20) {
      plain = false;
      break;
    }
  }
  if (plain) {
    text = token.substr(1, end - 1);
    return true;
  }
  storage.clear();
  for (std::size_t pos = 1; pos < end;) {
    const unsigned char c = s[pos];
    if (c < 0x20) return false;
    if (c >= 0x80) {
      char32_t ignored;
      const std::size_t used = utf8::decode(s, pos, end, ignored);
      if (used == 0) return false;
      storage.append(token.data() + pos, used);
      pos += used;
      continue;
    }
    if (c != '\\') {
      storage.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    if (pos + 1 >= end) return false;
    const unsigned char escape = s[pos + 1];
    pos += 2;
    switch (escape) {
      case '"':
        storage.push_back('"');
        break;
      case '\\':
        storage.push_back('\\');
        break;
      case '/':
        storage.push_back('/');
        break;
      case 'b':
        storage.push_back('\b');
        break;
      case 'f':
        storage.push_back('\f');
        break;
      case 'n':
        storage.push_back('\n');
        break;
      case 'r':
        storage.push_back('\r');
        break;
      case 't':
        storage.push_back('\t');
        break;
      case 'u': {
        char32_t unit;
        if (!readHex4(s, pos, end, unit)) return false;
        pos += 4;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate on its own
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          char32_t low;
          if (end - pos < 6 || s[pos] != '\\' || s[pos + 1] != 'u' || !readHex4(s, pos + 2, end, low) ||
              low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          pos += 6;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(storage, unit);
        break;
      }
      default:
        return false;
    }
  }
  text = storage;
  return true;
}

// Objects and arrays nest to any depth; an explicit stack of the open containers keeps the
// machine's stack flat however deep a hostile line goes.
bool CodexTaskEventParser::skipValue(Cursor& cursor) {
  std::string open;  // one closing byte per open container
  enum class Next { value, member, after } next = Next::value;
  for (;;) {
    switch (next) {
      case Next::value: {
        skipWhitespace(cursor);
        if (cursor.atEnd()) return cursor.malformed();
        const unsigned char c = cursor.peek();
        if (c == '"') {
          std::string_view ignored;
          if (!scanString(cursor, ignored)) return false;
          next = Next::after;
        } else if (c == '{' || c == '[') {
          ++cursor.pos;
          skipWhitespace(cursor);
          const char close = c == '{' ? '}' : ']';
          if (!cursor.atEnd() && cursor.data[cursor.pos] == close) {
            ++cursor.pos;
            next = Next::after;
          } else {
            open.push_back(close);
            next = c == '{' ? Next::member : Next::value;
          }
        } else {
          const std::size_t start = cursor.pos;
          std::size_t pos = start;
          while (pos < cursor.size) {
            const char d = cursor.data[pos];
            if (d == ',' || d == '}' || d == ']') break;
            ++pos;
          }
          if (!isValidScalar(std::string_view(cursor.data + start, pos - start))) return cursor.malformed();
          cursor.pos = pos;
          next = Next::after;
        }
        break;
      }
      case Next::member: {
        if (cursor.strict) {
          std::string_view name;  // any name will do, but it must decode
          if (!cursor.memberName(name)) return false;
        } else {
          // A name inside a skipped value may be content too: scanned, never decoded.
          std::string_view ignored;
          skipWhitespace(cursor);
          if (!scanString(cursor, ignored)) return false;
          skipWhitespace(cursor);
          if (!cursor.expect(':')) return false;
        }
        next = Next::value;
        break;
      }
      case Next::after: {
        if (open.empty()) return true;
        skipWhitespace(cursor);
        if (cursor.atEnd()) return cursor.malformed();
        const char c = cursor.data[cursor.pos];
        if (c == open.back()) {
          ++cursor.pos;
          open.pop_back();
        } else if (c == ',') {
          ++cursor.pos;
          next = open.back() == '}' ? Next::member : Next::value;
        } else {
          return cursor.malformed();
        }
        break;
      }
    }
  }
}

bool CodexTaskEventParser::parseInfo(Cursor& cursor, Scan& scan) {
  bool empty = false;
  if (!cursor.openObject(empty)) return false;
  if (empty) {
    scan.emptyInfoMet = true;
    return true;
  }
  std::string_view name;
  if (!cursor.memberName(name)) return false;
  return cursor.fail(Error::disallowedEnvelope);
}

bool CodexTaskEventParser::parsePayload(Cursor& cursor, Scan& scan) {
  bool empty = false;
  if (!cursor.openObject(empty)) return false;
  for (bool more = !empty; more;) {
    std::string_view name;
    if (!cursor.memberName(name)) return false;

    const bool isType = name == "type";
    const bool isInfo = name == "info";
    scan.typeNameMet |= isType;
    scan.infoNameMet |= isInfo;
    scan.nameOutsideStarted |= !contains(kTaskStartedKeys, name);
    scan.nameOutsideComplete |= !contains(kTaskCompleteKeys, name);
    scan.nameOutsideTokenCount |= !(isType || isInfo);

    if (cursor.strict && contains(kContentKeys, name)) {
      return cursor.fail(Error::disallowedEnvelope);
    } else if (isType) {
      if (!cursor.readTypeValue(scan.payloadType)) return false;
    } else if (name == "turn_id") {
      skipWhitespace(cursor);
      if (!cursor.strict && (cursor.atEnd() || cursor.peek() != '"')) {
        scan.turnToken.reset();  // not a usable identifier; only a task line needs one
        if (!skipValue(cursor)) return false;
      } else {
        std::string_view token;
        if (!scanString(cursor, token)) return false;
        scan.turnToken = token;
      }
    } else if (isInfo && cursor.strict) {
      if (!parseInfo(cursor, scan)) return false;
    } else if (!skipValue(cursor)) {
      return false;
    }
    if (!cursor.nextMember(more)) return false;
  }
  return true;
}

bool CodexTaskEventParser::parseEnvelope(Cursor& cursor, Scan& scan) {
  bool empty = false;
  if (!cursor.openObject(empty)) return false;
  for (bool more = !empty; more;) {
    std::string_view name;
    if (!cursor.memberName(name)) return false;
    if (name == "type") {
      if (!cursor.readTypeValue(scan.envelopeType)) return false;
    } else if (name == "payload") {
      skipWhitespace(cursor);
      if (!cursor.strict && (cursor.atEnd() || cursor.peek() != '{')) {
        if (!skipValue(cursor)) return false;  // no payload this filter could use
      } else if (!parsePayload(cursor, scan)) {
        return false;
      }
    } else if (name == "timestamp" || !cursor.strict) {
      if (!skipValue(cursor)) return false;
    } else {
      // Refused before its value is looked at.
      return cursor.fail(Error::disallowedEnvelope);
    }
    if (!cursor.nextMember(more)) return false;
  }
  return true;
}

namespace {

// Decodes the remembered "turn_id" token; none when it is missing, broken or empty.
std::optional<std::string> decodedTurn(const std::optional<std::string_view>& token,
                                       bool (*decode)(std::string_view, std::string&, std::string_view&)) {
  if (!token) return std::nullopt;
  std::string storage;
  std::string_view turn;
  if (!decode(*token, storage, turn) || turn.empty()) return std::nullopt;
  return std::string(turn);
}

}  // namespace

CodexTaskEventParser::Outcome CodexTaskEventParser::parse(std::string_view line, bool strict) const {
  Cursor cursor{line.data(), line.size(), 0, strict};
  Scan scan;
  if (!parseEnvelope(cursor, scan)) return fail(cursor.error);
  skipWhitespace(cursor);
  if (!cursor.atEnd()) return fail(Error::malformedEnvelope);
  return strict ? decideStrict(scan) : decideLenient(scan);
}

CodexTaskEventParser::Outcome CodexTaskEventParser::decideStrict(const Scan& scan) {
  if (scan.envelopeType != "event_msg") return std::optional<TaskTurnEvent>();
  if (!scan.payloadType) return std::optional<TaskTurnEvent>();
  const std::string& type = *scan.payloadType;
  if (contains(kContentEventTypes, type)) return fail(Error::disallowedEnvelope);

  const bool started = type == "task_started";
  if (started || type == "task_complete") {
    if (started ? scan.nameOutsideStarted : scan.nameOutsideComplete) return fail(Error::disallowedEnvelope);
    auto turn = decodedTurn(scan.turnToken, decodeString);
    if (!turn) return fail(Error::malformedEnvelope);
    return std::optional<TaskTurnEvent>(TaskTurnEvent{
        started ? TaskTurnEvent::Kind::started : TaskTurnEvent::Kind::completed, std::move(*turn)});
  }
  if (type == "token_count") {
    if (scan.nameOutsideTokenCount || !scan.typeNameMet || !scan.infoNameMet || !scan.emptyInfoMet) {
      return fail(Error::disallowedEnvelope);
    }
    return std::optional<TaskTurnEvent>();
  }
  return fail(Error::disallowedEnvelope);
}

CodexTaskEventParser::Outcome CodexTaskEventParser::decideLenient(const Scan& scan) {
  if (scan.envelopeType != "event_msg" || !scan.payloadType) return std::optional<TaskTurnEvent>();
  const std::string& type = *scan.payloadType;
  const bool started = type == "task_started";
  if (started || type == "task_complete") {
    auto turn = decodedTurn(scan.turnToken, decodeString);
    if (!turn) return fail(Error::malformedEnvelope);
    return std::optional<TaskTurnEvent>(TaskTurnEvent{
        started ? TaskTurnEvent::Kind::started : TaskTurnEvent::Kind::completed, std::move(*turn)});
  }
  // Codex writes a null "turn_id" when it does not know the turn; such a line ends nothing.
  if (type == "turn_aborted") {
    auto turn = decodedTurn(scan.turnToken, decodeString);
    if (turn)
      return std::optional<TaskTurnEvent>(TaskTurnEvent{TaskTurnEvent::Kind::aborted, std::move(*turn)});
  }
  return std::optional<TaskTurnEvent>();
}

}  // namespace pellowynd
