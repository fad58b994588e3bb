/*
 * Turns the helpers' JSON messages into checked values or a short error text. The three parse
 * functions share one path: document bounds the bytes, checks the UTF-8 and parses, and then
 * fromObject or parseLayoutSize checks each member through integerIn and identityText. The first
 * failure ends the work, so a caller gets either a complete result or an error, never a partial
 * one.
 */
#include "platform/wayland/WindowReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <optional>

#include "signals/Utf8.h"

namespace pellowynd {
namespace {

// Frames beyond any real layout are refused before they reach the geometry code.
constexpr double kMaxCoordinate = 1 << 20;
// Widths and heights go up to 65536, while positions may lie up to 1048576 either side of zero.
constexpr double kMaxExtent = 1 << 16;
constexpr double kMaxPid = 4194304;      // the kernel's pid_max ceiling
constexpr double kMaxWindowId = 9007199254740991.0;  // 2^53 - 1, exact in a JSON number

bool validUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t scalar = 0;
    const auto used = utf8::decode(data, pos, bytes.size(), scalar);
    // Zero marks a bad sequence; going on with it would also leave pos in place and never end the
    // loop.
    if (used == 0) return false;
    pos += used;
  }
  return true;
}

std::optional<double> integerIn(const QJsonValue& value, double low, double high) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // Accepts whole numbers with both bounds included: 12.0 passes as 12, while 12.5 is refused. The
  // callers' bounds fit their target types, so the casts that follow lose nothing.
  if (!std::isfinite(number) || number != std::floor(number) || number < low || number > high) return std::nullopt;
  return number;
}

std::optional<std::string> identityText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const auto text = value.toString().toStdString();
  // The limit counts UTF-8 bytes, not characters: 127 two-byte letters make 254 bytes and pass,
  // 128 make 256 and are refused.
  if (text.size() > kMaxIdentityTextBytes) return std::nullopt;
  // The bytes are read as unsigned because those of non-ASCII letters, 0x80 and above, could be
  // negative as plain char and would then count as control characters.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return text;
}

WindowReportResult fromObject(const QJsonObject& object) {
  WindowReport report;
  bool hasId = false, hasClient = false;
  // An object holds each key once, so a count of four proves that x, y, width and height were all
  // there.
  int frameMembers = 0;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto key = it.key().toStdString();
    const QJsonValue value = it.value();
    auto textInto = [&](std::string& target) {
      const auto text = identityText(value);
      if (text) target = *text;
      return text.has_value();
    };
    bool ok = true;
    if (key == "id") {
      const auto id = integerIn(value, 1, kMaxWindowId);
      // The flag is set only along with an accepted value; the checks after the loop rely on it.
      if ((ok = id.has_value())) report.id = static_cast<std::uint64_t>(*id), hasId = true;
    } else if (key == "pid") {
      const auto pid = integerIn(value, 0, kMaxPid);
      if ((ok = pid.has_value())) report.pid = static_cast<std::int32_t>(*pid);
    } else if (key == "x" || key == "y") {
      const auto at = integerIn(value, -kMaxCoordinate, kMaxCoordinate);
      if ((ok = at.has_value())) (key == "x" ? report.frame.origin.x : report.frame.origin.y) = *at, ++frameMembers;
    } else if (key == "width" || key == "height") {
      const auto extent = integerIn(value, 1, kMaxExtent);
      if ((ok = extent.has_value()))
        (key == "width" ? report.frame.size.width : report.frame.size.height) = *extent, ++frameMembers;
    } else if (key == "minimized") {
      if ((ok = value.isBool())) report.minimized = value.toBool();
    } else if (key == "client") {
      const auto client = value.toString();
      ok = value.isString() && (client == QLatin1String("wayland") || client == QLatin1String("x11"));
      if (ok) report.client = client == QLatin1String("x11") ? WindowReport::Client::x11 : WindowReport::Client::wayland;
      hasClient = ok;
    } else if (key == "x11Window") {
      const auto window = integerIn(value, 0, 4294967295.0);
      // Any 32-bit value is accepted, zero included, which is also the default when the member is
      // absent.
      if ((ok = window.has_value())) report.x11Window = static_cast<std::uint32_t>(*window);
    } else if (key == "wmClass") {
      ok = textInto(report.identity.wmClass);
    } else if (key == "wmClassInstance") {
      ok = textInto(report.identity.wmClassInstance);
    } else if (key == "gtkApplicationId") {
      ok = textInto(report.identity.gtkApplicationId);
    } else if (key == "appId") {
      ok = textInto(report.identity.appId);
    } else if (key == "sandboxedAppId") {
      ok = textInto(report.identity.sandboxedAppId);
    } else if (key == "desktopFile") {
      ok = textInto(report.identity.desktopFile);
    } else {
      // The key itself stays out of this text because it is the sender's own; the message below
      // may name its key, which by then is one of the names compared above.
      return std::string("unknown member");
    }
    if (!ok) return "invalid member \"" + key + "\"";
  }
  if (!hasId) return std::string("missing member \"id\"");
  if (frameMembers != 4) return std::string("incomplete frame");
  if (!hasClient) return std::string("missing member \"client\"");
  return report;
}

std::optional<QJsonDocument> document(std::string_view json, std::size_t limit, std::string& error) {
  // The cheap length test goes first, so an oversized message is neither scanned nor parsed.
  if (json.size() > limit) {
    error = "message too long";
    return std::nullopt;
  }
  if (!validUtf8(json)) {
    error = "malformed UTF-8";
    return std::nullopt;
  }
  QJsonParseError parseError;
  auto parsed = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    error = "malformed JSON";
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

WindowReportResult parseWindowReport(std::string_view json) {
  std::string error;
  const auto parsed = document(json, kMaxWindowReportBytes, error);
  if (!parsed) return error;
  if (!parsed->isObject()) return std::string("not an object");
  return fromObject(parsed->object());
}

WindowListResult parseWindowList(std::string_view json) {
  std::string error;
  const auto parsed = document(json, kMaxWindowListBytes, error);
  if (!parsed) return error;
  if (!parsed->isArray()) return std::string("not an array");
  const auto array = parsed->array();
  // Counted before any element is converted. An empty array is valid and gives an empty list.
  if (static_cast<std::size_t>(array.size()) > kMaxReportedWindows) return std::string("too many windows");
  std::vector<WindowReport> windows;
  for (const auto& value : array) {
    if (!value.isObject()) return std::string("not an object");
    auto one = fromObject(value.toObject());
    // One bad window refuses the whole list, so a caller never takes a shortened list for the full
    // one.
    if (auto* failure = std::get_if<std::string>(&one)) return *failure;
    windows.push_back(std::get<WindowReport>(std::move(one)));
  }
  return windows;
}

std::variant<Size, std::string> parseLayoutSize(std::string_view json) {
  std::string error;
  const auto parsed = document(json, kMaxWindowReportBytes, error);
  if (!parsed) return error;
  if (!parsed->isObject()) return std::string("not an object");
  const auto object = parsed->object();
  // Exactly two members, both of which must be found below, leaves no room for an unknown one. A
  // missing member reads as undefined, which integerIn refuses.
  if (object.size() != 2) return std::string("not a layout size");
  const auto width = integerIn(object.value(QLatin1String("width")), 1, kMaxCoordinate);
  const auto height = integerIn(object.value(QLatin1String("height")), 1, kMaxCoordinate);
  if (!width || !height) return std::string("invalid layout size");
  return Size{*width, *height};
}

}  // namespace pellowynd
