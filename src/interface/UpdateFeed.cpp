/*
 * Turns an RSS document into release items and picks the one to offer. parse reads the XML in a
 * single pass and checks each item as it closes; newestOffered then filters the items by channel
 * and ranks them with compareVersions. The functions keep no state between calls, so their results
 * depend only on their arguments.
 */
#include "interface/UpdateFeed.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace pellowynd {
namespace {

// A feed is a short list of releases; a document beyond this is not one.
constexpr int kMaximumItems = 10000;

bool isHttpsAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         !url.host().isEmpty();
}

// One run of digits or of letters. While splitting, a token with empty text stands for a separator
// just passed.
struct VersionToken {
  bool numeric = false;
  QString text;
};

// Splits at separators and wherever digits and letters meet: "1.0b12" becomes 1, 0, b, 12. Only
// ASCII digits count as numeric, which compareNumbers relies on.
std::vector<VersionToken> versionTokens(const QString& version) {
  std::vector<VersionToken> tokens;
  for (const QChar c : version) {
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digit && !c.isLetter()) {  // separators only split
      tokens.push_back({});
      continue;
    }
    // A new token starts at the beginning, after a separator, or when the kind of character
    // changes. The separator's placeholder is removed first, so in "1.0" the 0 takes the place of
    // the dot.
    if (tokens.empty() || tokens.back().text.isEmpty() || tokens.back().numeric != digit) {
      if (!tokens.empty() && tokens.back().text.isEmpty()) tokens.pop_back();
      tokens.push_back({digit, {}});
    }
    tokens.back().text.append(c);
  }
  // Drops the placeholder of a closing separator, so "1.0." compares equal to "1.0".
  if (!tokens.empty() && tokens.back().text.isEmpty()) tokens.pop_back();
  return tokens;
}

// Once leading zeros are gone, the longer number is the larger: "007" against "12" becomes "7"
// against "12" and gives -1. At equal length the text order of digits is their numeric order. The
// last digit is kept, so "000" becomes "0".
int compareNumbers(QString left, QString right) {
  // Compared as digit strings so that no length of number overflows.
  while (left.size() > 1 && left.front() == QLatin1Char('0')) left.remove(0, 1);
  while (right.size() > 1 && right.front() == QLatin1Char('0')) right.remove(0, 1);
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  return left.compare(right);
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

// The first differing token decides. For "1.10" and "1.9" the ones tie, then 10 beats 9 and the
// result is 1.
int UpdateFeed::compareVersions(const QString& left, const QString& right) {
  const auto a = versionTokens(left);
  const auto b = versionTokens(right);
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i].numeric && b[i].numeric) {
      if (const int order = compareNumbers(a[i].text, b[i].text)) return sign(order);
    } else if (a[i].numeric != b[i].numeric) {
      return a[i].numeric ? 1 : -1;  // 1.0.1 is newer than 1.0b
    } else if (const int order = a[i].text.compare(b[i].text, Qt::CaseInsensitive)) {
      // Letter case is ignored, so "1.0B1" and "1.0b1" are equal.
      return sign(order);
    }
  }
  // Equality is by tokens and not by spelling: "1.0" equals "01-0".
  if (a.size() == b.size()) return 0;
  // A longer version that goes on with a number is newer (1.0.1 > 1.0); one that goes on with
  // text is a pre-release of the shorter (1.0b1 < 1.0).
  if (a.size() > b.size()) return a[common].numeric ? 1 : -1;
  return b[common].numeric ? -1 : 1;
}

// The root is not counted in depth, so a channel is at 1, an item at 2 and its fields at 3.
// Elements it does not know are passed over, but their start and end tags still move depth, which
// keeps the count right.
Result<std::vector<UpdateFeedItem>, QString> UpdateFeed::parse(const QByteArray& document) {
  const QString malformed = QStringLiteral("The update feed is not a valid RSS document.");
  QXmlStreamReader xml(document);
  std::vector<UpdateFeedItem> items;
  bool sawRss = false;
  bool sawChannel = false;
  std::optional<UpdateFeedItem> item;
  int depth = 0;      // element depth below <rss>
  int itemDepth = 0;  // depth of the open <item>

  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD) return fail(malformed);  // no entity tricks
    if (token == QXmlStreamReader::StartElement) {
      if (!sawRss) {
        if (xml.name() != QLatin1String("rss") || !xml.namespaceUri().isEmpty() ||
            xml.attributes().value(QLatin1String("version")) != QLatin1String("2.0"))
          return fail(malformed);
        sawRss = true;
        continue;
      }
      ++depth;
      // Compares the namespace address, so the feed may bind it to a prefix of its choice.
      const bool ours = xml.namespaceUri() == QLatin1String(xmlNamespace);
      const bool plain = xml.namespaceUri().isEmpty();
      if (depth == 1 && plain && xml.name() == QLatin1String("channel")) {
        // A channel without items is valid and gives an empty list, which later reads as up to
        // date.
        sawChannel = true;
      } else if (depth == 2 && plain && xml.name() == QLatin1String("item")) {
        if (items.size() >= kMaximumItems) return fail(malformed);
        item.emplace();
        itemDepth = depth;
      } else if (item && depth == itemDepth + 1 && (ours || plain)) {
        // Only direct children of an item reach this point, so a <title> nested deeper inside an
        // item cannot overwrite the item's own. When a field is repeated, the last one wins.
        const QString name = xml.name().toString();
        QString* field = nullptr;
        if (plain && name == QLatin1String("title")) field = &item->title;
        if (plain && name == QLatin1String("link")) field = &item->downloadPage;
        if (ours && name == QLatin1String("version")) field = &item->version;
        if (ours && name == QLatin1String("shortVersionString")) field = &item->shortVersionString;
        if (ours && name == QLatin1String("channel")) field = &item->channel;
        if (ours && name == QLatin1String("releaseNotesLink")) field = &item->releaseNotesLink;
        if (field) {
          *field = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed();
          // Markup inside a field is an error here and rejects the feed. A field of blanks alone
          // is trimmed to empty and counts as missing.
          if (xml.hasError()) return fail(malformed);
          --depth;  // readElementText consumed the end element
        }
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (depth == 0) continue;  // </rss>
      if (item && depth == itemDepth) {
        // Checked at the closing tag because the fields may come in any order. A missing link is
        // an empty address, which fails the https test.
        if (item->version.isEmpty() || !isHttpsAddress(item->downloadPage) ||
            (!item->releaseNotesLink.isEmpty() && !isHttpsAddress(item->releaseNotesLink)))
          return fail(
              QStringLiteral("The update feed lists a release without a version or a secure "
                             "download page."));
        items.push_back(std::move(*item));
        item.reset();
      }
      // Must follow the item test above, which compares the depth of the element being closed.
      --depth;
    }
  }
  // The loop also ends on a syntax error, so a cut-off document is caught here and its items are
  // dropped.
  if (xml.hasError() || !sawRss || !sawChannel) return fail(malformed);
  return items;
}

// With "5" running and the feed holding "7" on beta and "6" without a channel, an empty channel
// set gives "6" and {"beta"} gives "7". The order of the items in the feed matters only between
// equal versions, where the earlier one stays.
std::optional<UpdateFeedItem> UpdateFeed::newestOffered(const std::vector<UpdateFeedItem>& items,
                                                        const std::set<std::string>& allowedChannels,
                                                        const QString& currentVersion) {
  std::optional<UpdateFeedItem> newest;
  for (const auto& item : items) {
    if (!item.channel.isEmpty() && !allowedChannels.contains(item.channel.toStdString())) continue;
    // Leaves out the running version itself as well as older ones, so a downgrade is not offered.
    if (compareVersions(item.version, currentVersion) <= 0) continue;
    if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
  }
  return newest;
}

}  // namespace pellowynd
