/*
 * Offers thin helpers over SQLite handles held in unique_ptrs, leaving the result code beside the
 * handle for the caller to judge. Text read from a row goes through repairUtf8, so callers get
 * well-formed UTF-8 whatever bytes the database holds.
 */
#include "signals/SqliteReadHelpers.h"

#include <climits>

namespace pellowynd::sqlite_read {

OpenResult open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  OpenResult result;
  result.code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Taken over before the code is looked at, so a handle from a failed open is closed as well.
  result.connection.reset(raw);
  return result;
}

PrepareResult prepare(sqlite3* connection, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  PrepareResult result;
  // SQLite takes the length as an int; a longer text would be narrowed to a wrong or negative
  // length, so it is refused first.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    result.code = SQLITE_TOOBIG;
    return result;
  }
  result.code = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  result.statement.reset(raw);
  return result;
}

std::string errorMessage(sqlite3* connection) {
  if (connection == nullptr) return "SQLite error";
  const char* message = sqlite3_errmsg(connection);
  return message != nullptr ? std::string(message) : std::string("SQLite error");
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  // Read after the text call, so the count belongs to the UTF-8 form.
  const int length = sqlite3_column_bytes(statement, column);
  return repairUtf8(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

std::string repairUtf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The ranges of well-formed UTF-8 (Unicode table 3-7): the second byte's range depends on
    // the lead byte, which rules out overlong forms, surrogates and values above U+10FFFF.
    int needed = 0;
    // This default range fits most lead bytes; the branches narrow it for the second byte only.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead == 0xE0) {
      needed = 2;
      low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      needed = 2;
    } else if (lead == 0xED) {
      needed = 2;
      high = 0x9F;
    } else if (lead == 0xF0) {
      needed = 3;
      low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      needed = 3;
    } else if (lead == 0xF4) {
      needed = 3;
      high = 0x8F;
    } else {
      out.append(replacement);
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    int taken = 0;
    while (taken < needed && next < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[next]);
      // The offending byte is not consumed and is judged afresh as a lead: E2 82 41 becomes one
      // U+FFFD followed by "A".
      if (byte < low || byte > high) break;
      // From the third byte on, the full continuation range applies again.
      low = 0x80;
      high = 0xBF;
      ++next;
      ++taken;
    }
    if (taken == needed) {
      out.append(bytes.substr(i, next - i));
    } else {
      out.append(replacement);
    }
    i = next;
  }
  return out;
}

}  // namespace pellowynd::sqlite_read
