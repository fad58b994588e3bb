#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/support/Result.h"

namespace pellowynd {

// One release offered by the update feed.
struct UpdateFeedItem {
  QString title;
  QString version;             // the build number compared with the running build's
  QString shortVersionString;  // what the user is shown; the build number when absent
  QString channel;             // empty: offered on every channel
  QString downloadPage;        // https address the user is sent to; the feed never gives code to run
  QString releaseNotesLink;    // optional https address

  QString displayVersion() const { return shortVersionString.isEmpty() ? version : shortVersionString; }
};

// The update feed: an RSS 2.0 document whose channel holds one <item> per release. Besides the
// RSS <title> and <link> (the download page) an item carries elements of our namespace
// (`UpdateFeed::xmlNamespace`): <version> (required), <shortVersionString>, <channel> and
// <releaseNotesLink>.
//
//   <rss version="2.0" xmlns:pellowynd="urn:tarquelvane:pellowynd:update-feed">
//     <channel><title>Pellowynd</title>
//       <item><title>Pellowynd 0.2.0</title><link>https://example.org/download</link>
//         <pellowynd:version>7</pellowynd:version>
//         <pellowynd:shortVersionString>0.2.0</pellowynd:shortVersionString>
//         <pellowynd:channel>beta</pellowynd:channel></item>
//     </channel></rss>
class UpdateFeed {
 public:
  static constexpr char xmlNamespace[] = "urn:tarquelvane:pellowynd:update-feed";

  // The feed's items in document order. Fails (with a sentence for the user) on a document that
  // is not well-formed XML, is not RSS 2.0, or holds an item without a version or whose links
  // are not https. An item is all or nothing: one bad item rejects the feed.
  static Result<std::vector<UpdateFeedItem>, QString> parse(const QByteArray& document);

  // The newest item that is newer than `currentVersion` and offered on one of
  // `allowedChannels` (items without a channel are offered on all); none when there is none.
  static std::optional<UpdateFeedItem> newestOffered(const std::vector<UpdateFeedItem>& items,
                                                     const std::set<std::string>& allowedChannels,
                                                     const QString& currentVersion);

  // Orders two version texts: runs of digits compare as numbers, other runs as text, so
  // "1.10" is newer than "1.9" and "2" newer than "1.99". Below zero, zero or above zero.
  static int compareVersions(const QString& left, const QString& right);
};

}  // namespace pellowynd
