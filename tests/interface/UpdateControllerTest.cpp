/*
 * Checks three layers of the update check in turn: parsing and ordering of literal feed documents,
 * the rules for settings and feed addresses, and whole checks against a local TLS server.
 * feedItem() and feed() build the documents, the fixture serves them, and checkNow() starts a
 * check and spins the event loop until its result signal arrives. The controller under test shares
 * the fixture's settings file and reads the feed addresses through a callback, while the installed
 * build's version is handed over when it is made. Results depend on a running event loop, except
 * where a check is refused before any network use.
 */
#include "interface/UpdateController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>

#include "interface/UpdateFeed.h"
#include "platform/net/CurlHttpClient.h"
#include "support/QtEventLoop.h"
#include "support/TempDir.h"
#include "support/TlsTestServer.h"

namespace pellowynd {
namespace {

using nlohmann::json;
using testing::TempDir;
using testing::TlsTestResponse;
using testing::TlsTestServer;

// The same name goes to the test server, to the client's routing entry and into the feed
// addresses, so the three have to agree. The .test domain is reserved and has no public address.
constexpr const char* kHost = "updates.pellowynd.test";

// The placeholders run against the parameter order: %1 is the short version and %2 the build
// version. feedItem("6", "0.6.0") gives version 6, short version 0.6.0 and a link ending in
// /download/0.6.0.
QString feedItem(const QString& version, const QString& shortVersion, const QString& channel = {}) {
  QString item = QStringLiteral(
                     "<item><title>Pellowynd %1</title>"
                     "<link>https://pellowynd.test/download/%1</link>"
                     "<pellowynd:version>%2</pellowynd:version>"
                     "<pellowynd:shortVersionString>%1</pellowynd:shortVersionString>")
                     .arg(shortVersion, version);
  // Without a channel the element is left out altogether, not written empty; the parser then
  // reports the channel as an empty string.
  if (!channel.isEmpty()) item += QStringLiteral("<pellowynd:channel>%1</pellowynd:channel>").arg(channel);
  return item + QStringLiteral("</item>");
}

// Items go in as raw XML, unescaped, so a test can pass handwritten or deliberately bad fragments.
// The prefix is bound on the rss element, which lets those fragments use it without declaring it
// themselves.
QByteArray feed(const QString& items) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
             "<rss version=\"2.0\" xmlns:pellowynd=\"urn:tarquelvane:pellowynd:update-feed\">"
             "<channel><title>Pellowynd</title>%1</channel></rss>")
      .arg(items)
      .toUtf8();
}

// ---- The feed document -------------------------------------------------------------------

TEST(UpdateFeedTest, ReadsItemsWithTheirChannelsAndLinks) {
  // The third item is handwritten because it has to lack a short version. Its nested markup and
  // its enclosure are elements the parser has to pass over without losing the item or the links
  // around them.
  const auto items = UpdateFeed::parse(
      feed(feedItem("5", "0.5.0") + feedItem("6", "0.6.0-beta", "beta") +
           "<item><pellowynd:version>7</pellowynd:version><link>https://pellowynd.test/7</link>"
           "<pellowynd:releaseNotesLink>https://pellowynd.test/notes/7</pellowynd:releaseNotesLink>"
           "<description>whatever <b>markup</b></description><enclosure url=\"https://x.test/a\"/></item>"));
  // The assertions on success and size stop the test here, before the lines below index a list
  // that may be shorter than three.
  ASSERT_TRUE(items.ok()) << items.error().toStdString();
  ASSERT_EQ(items.value().size(), 3u);
  EXPECT_EQ(items.value()[0].version, "5");
  EXPECT_EQ(items.value()[0].displayVersion(), "0.5.0");
  EXPECT_EQ(items.value()[0].downloadPage, "https://pellowynd.test/download/0.5.0");
  EXPECT_EQ(items.value()[0].channel, "");
  EXPECT_EQ(items.value()[1].channel, "beta");
  EXPECT_EQ(items.value()[2].displayVersion(), "7");  // no short version: the build number
  EXPECT_EQ(items.value()[2].releaseNotesLink, "https://pellowynd.test/notes/7");
}

TEST(UpdateFeedTest, RefusesDocumentsThatAreNotAFeedOfSecureReleases) {
  // Each entry fails at a different stage, from no XML at all to a wrong root or version. The
  // entity in the last one is declared but never used, and the document is refused all the same.
  const char* const documents[] = {
      "",
      "not xml at all",
      "<rss version=\"2.0\"><channel>",                   // cut off
      "<rss version=\"0.91\"><channel></channel></rss>",  // another RSS
      "<feed><channel></channel></feed>",                 // not RSS
      "<rss version=\"2.0\"></rss>",                      // no channel
      "<!DOCTYPE rss [<!ENTITY a \"aaaa\">]><rss version=\"2.0\"><channel></channel></rss>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    EXPECT_FALSE(UpdateFeed::parse(QByteArray(document)).ok());
  }
  // An item without a version, or whose download page is not https, spoils the feed.
  EXPECT_FALSE(UpdateFeed::parse(feed("<item><link>https://a.test/</link></item>")).ok());
  // The version is in order here, so the plain http link is what makes the parse fail. One bad
  // item fails the whole document; it is not just dropped from the list.
  EXPECT_FALSE(UpdateFeed::parse(feed("<item><pellowynd:version>3</pellowynd:version>"
                                      "<link>http://a.test/</link></item>"))
                   .ok());
  // The download link is https this time, which leaves the file: address of the release notes as
  // the reason: both links are held to the scheme rule.
  EXPECT_FALSE(UpdateFeed::parse(feed("<item><pellowynd:version>3</pellowynd:version>"
                                      "<link>https://a.test/</link><pellowynd:releaseNotesLink>"
                                      "file:///etc/passwd</pellowynd:releaseNotesLink></item>"))
                   .ok());
  // A version element of another namespace is not ours.
  EXPECT_FALSE(UpdateFeed::parse(feed("<item><other:version xmlns:other=\"urn:x\">3</other:version>"
                                      "<link>https://a.test/</link></item>"))
                   .ok());
  // An empty channel is a feed without releases.
  const auto empty = UpdateFeed::parse(feed(""));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

TEST(UpdateFeedTest, ComparesVersionsPieceByPiece) {
  struct Case {
    const char* left;
    const char* right;
    int order;
  };
  // Digit runs compare as numbers: 1.10 is newer than 1.9 because 10 > 9, and 007 equals 7. A
  // further number makes a version newer (1.0.1 over 1.0), a further letter makes it older (1.0b1
  // under 1.0), and a number ranks above a word. The 30-digit case does not fit a 64-bit integer,
  // so the comparison cannot rest on converting to one.
  const Case cases[] = {
      {"1.10", "1.9", 1},   {"2", "1.99", 1},
      {"1.0", "1.0", 0},    {"1.0.1", "1.0", 1},
      {"1.0b1", "1.0", -1}, {"1.0b2", "1.0b1", 1},
      {"1.0", "1.0a", 1},   {"007", "7", 0},
      {"12", "unknown", 1}, {"123456789012345678901234567890", "99", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    EXPECT_EQ(UpdateFeed::compareVersions(c.left, c.right), c.order);
    // The swapped call has to give the exact opposite, so the result is held to -1, 0 or 1 and not
    // just to a sign.
    EXPECT_EQ(UpdateFeed::compareVersions(c.right, c.left), -c.order);
  }
}

TEST(UpdateFeedTest, OffersTheNewestItemOfAnAllowedChannel) {
  // The newest item is neither first nor last in the list, so picking by position would give 4 or
  // 5 instead of 6.
  const auto items = UpdateFeed::parse(feed(feedItem("4", "0.4.0") + feedItem("6", "0.6.0") +
                                            feedItem("9", "0.9.0-beta", "beta") + feedItem("5", "0.5.0")));
  ASSERT_TRUE(items.ok());
  // With no channel allowed, 9 is passed over although it is the highest, because it is marked
  // beta; 6 is the newest of the rest and is above the installed 5.
  EXPECT_EQ(UpdateFeed::newestOffered(items.value(), {}, "5")->version, "6");
  EXPECT_EQ(UpdateFeed::newestOffered(items.value(), {"beta"}, "5")->version, "9");
  // An equal version is not an offer: with 6 installed, 6 has to be strictly exceeded.
  EXPECT_FALSE(UpdateFeed::newestOffered(items.value(), {}, "6").has_value());
  // As text "10" would sort before "9" and the beta would be offered; as numbers 10 is already
  // newer.
  EXPECT_FALSE(UpdateFeed::newestOffered(items.value(), {"beta"}, "10").has_value());
}

// ---- The controller ------------------------------------------------------------------------

class UpdateControllerTest : public ::testing::Test {
 protected:
  // The order of these members matters. The settings file lies in the directory, and the client
  // needs the server's certificate and port, so each has to be built after what it uses;
  // destruction then runs the other way round.
  TempDir dir;
  QSettings defaults{QString::fromStdString((dir / "defaults.conf").string()), QSettings::IniFormat};
  TlsTestServer server{{kHost}};
  // The client is given the test server's own CA certificate and an entry pairing port 443 of the
  // host name with the server's real port on 127.0.0.1. That lets the feed addresses be ordinary
  // https ones without a port.
  std::shared_ptr<CurlHttpClient> http = std::make_shared<CurlHttpClient>(
      HttpTransportConfiguration{server.caCertificatePem(), {{kHost, 443, "127.0.0.1", server.port()}}});
  json running = {{"PellowyndStableFeedURL", std::string("https://") + kHost + "/stable.xml"},
                  {"PellowyndBetaFeedURL", std::string("https://") + kHost + "/beta.xml"}};
  // Build 5 is the installed version that the checks below compare with: 6 is an update, 5 and 3
  // are not.
  json info = {{"CFBundleVersion", "5"}, {"CFBundleShortVersionString", "0.5.0"}};

  // The feed addresses are reached through a callback, so a test may change them after this call
  // and the controller sees it. The info dictionary and the arguments are passed here and have to
  // be set beforehand. The callback captures the fixture, so a controller must not outlive the
  // test.
  std::unique_ptr<UpdateController> make(bool starting = true, QStringList arguments = {}) {
    return std::make_unique<UpdateController>(defaults, starting, arguments, info, http,
                                              [this] { return running; });
  }

  void serve(const std::string& path, const QByteArray& body, int status = 200) {
    TlsTestResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/rss+xml"}};
    response.body = body.toStdString();
    server.setResponse(path, response);
  }

  // A feed offering 0.6.0 whose body stops after a few bytes until the server is released.
  void serveHeldFeed() {
    TlsTestResponse held;
    held.body = feed(feedItem("6", "0.6.0")).toStdString();
    // Ten bytes end inside the XML declaration, so the check cannot finish until the test calls
    // release() on the server.
    held.holdAfterBodyBytes = 10;
    server.setResponse("/stable.xml", held);
  }

  // Starts a check and waits for its result.
  std::optional<UpdateCheckResult> checkNow(UpdateController& controller) {
    // Stays empty when no result comes within 20 seconds, which is why callers assert has_value()
    // before they read it.
    std::optional<UpdateCheckResult> result;
    // Connected before the check starts, because a refused check reports its result inside
    // checkForUpdates() and a later connection would miss it.
    auto connection = QObject::connect(&controller.updaterController(), &UpdateFeedReader::checkFinished,
                                       [&](const UpdateCheckResult& r) { result = r; });
    controller.checkForUpdates();
    testing::runEventsUntil([&] { return result.has_value(); }, 20000);
    // The lambda writes to a local of this function. Left connected, a later checkFinished, such
    // as those one test emits by hand, would write to a variable that no longer exists.
    QObject::disconnect(connection);
    return result;
  }
};

TEST_F(UpdateControllerTest, ReadsWhetherUpdatesAreEnabledFromAnyValueType) {
  struct Case {
    json value;
    bool enabled;
  };
  // A null stands for a missing key and means enabled. Numbers are off only at zero, so -1 is on;
  // the words are read without regard to case; the empty string is off, while an array or an
  // object counts as on.
  const Case cases[] = {
      {json(), true},         {true, true},   {false, false},
      {"YES", true},          {"True", true}, {"1", true},
      {"no", false},          {"0", false},   {"", false},
      {"false", false},       {0, false},     {2, true},
      {0.0, false},           {-1, true},     {json::array({1}), true},
      {json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    json dictionary = json::object();
    if (!c.value.is_null()) dictionary["PellowyndUpdatesEnabled"] = c.value;
    EXPECT_EQ(UpdateController::readUpdatesEnabled(dictionary), c.enabled);
  }
  EXPECT_TRUE(UpdateController::readUpdatesEnabled(json::object()));
}

TEST_F(UpdateControllerTest, TheChannelIsStoredAndDecidesTheAllowedChannelsAndTheFeed) {
  defaults.setValue("PellowyndUpdateChannel", "Beta");  // not exactly "beta": stable
  auto controller = make();
  EXPECT_EQ(controller->channel(), UpdateChannel::stable);
  EXPECT_TRUE(controller->allowedChannels().empty());
  EXPECT_EQ(controller->feedURLString(), std::string("https://") + kHost + "/stable.xml");

  // Attached after construction, so the count of 3 below is made up of one setChannelText() and
  // two setChannel() calls.
  QSignalSpy announced(controller.get(), &UpdateController::channelChanged);
  controller->setChannelText("beta");
  EXPECT_EQ(defaults.value("PellowyndUpdateChannel").toString(), "beta");
  EXPECT_EQ(controller->allowedChannels(), std::set<std::string>{"beta"});
  EXPECT_EQ(controller->feedURLString(), std::string("https://") + kHost + "/beta.xml");

  controller->setChannel(UpdateChannel::stable);
  controller->setChannel(UpdateChannel::stable);  // the same value is announced and stored again
  EXPECT_EQ(announced.count(), 3);
  EXPECT_EQ(defaults.value("PellowyndUpdateChannel").toString(), "stable");
  EXPECT_TRUE(controller->allowedChannels().empty());

  defaults.setValue("PellowyndUpdateChannel", "beta");
  // A second controller on the same settings picks up the stored value when it is built, as after
  // a restart.
  EXPECT_EQ(make()->channel(), UpdateChannel::beta);
}

TEST_F(UpdateControllerTest, OnlyHttpsFeedAddressesAreGivenOutReadFreshEveryTime) {
  auto controller = make();
  struct Case {
    json value;
    std::optional<std::string> address;
  };
  // Only the scheme is lowered: the capital F in the path survives, since paths are
  // case-sensitive.
  const Case cases[] = {
      {"HTTPS://updates.pellowynd.test/Feed.xml", "https://updates.pellowynd.test/Feed.xml"},
      {"https://updates.pellowynd.test/a b.xml", std::nullopt},  // not a URL in strict parsing
      {"http://updates.pellowynd.test/feed.xml", std::nullopt},
      {"updates.pellowynd.test/feed.xml", std::nullopt},
      {"ftp://updates.pellowynd.test/feed.xml", std::nullopt},
      {"", std::nullopt},
      {42, std::nullopt},
      {json(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // The whole dictionary is replaced under a controller made before the loop, so an address
    // remembered from an earlier case would show up as a mismatch.
    running = json::object();
    if (!c.value.is_null()) running["PellowyndStableFeedURL"] = c.value;
    EXPECT_EQ(controller->feedURLString(), c.address);
  }
}

TEST_F(UpdateControllerTest, AChecksFindsTheNewestReleaseOfTheChosenChannel) {
  // The stable feed carries a beta item on purpose. Build 8 is the highest there, yet the first
  // check has to answer 0.6.0.
  serve("/stable.xml",
        feed(feedItem("4", "0.4.0") + feedItem("6", "0.6.0") + feedItem("8", "0.8.0", "beta")));
  serve("/beta.xml", feed(feedItem("6", "0.6.0") + feedItem("8", "0.8.0", "beta")));
  auto controller = make();
  ASSERT_TRUE(controller->canCheckForUpdates());

  auto result = checkNow(*controller);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, UpdateCheckResult::Kind::updateAvailable);
  EXPECT_EQ(result->message, "Version 0.6.0 is available.");
  EXPECT_EQ(controller->availableVersion(), "0.6.0");
  EXPECT_EQ(controller->downloadPage(), QUrl("https://pellowynd.test/download/0.6.0"));
  EXPECT_TRUE(controller->canCheckForUpdates());

  controller->setChannel(UpdateChannel::beta);
  result = checkNow(*controller);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message, "Version 0.8.0 is available.");
  // The last request shows that the channel change also moved the check to the other feed, not
  // just widened the filter.
  EXPECT_EQ(server.requests().back().target, "/beta.xml");
}

TEST_F(UpdateControllerTest, AnOlderOrEqualReleaseIsUpToDate) {
  // Nothing here qualifies against the installed 5: 3 is older, 5 is equal, and 9 belongs to a
  // channel that is not allowed.
  serve("/stable.xml",
        feed(feedItem("3", "0.3.0") + feedItem("5", "0.5.0") + feedItem("9", "0.9.0", "beta")));
  running["PellowyndStableFeedURL"] = std::string("HTTPS://") + kHost + "/stable.xml";  // upper case works
  auto controller = make();
  const auto result = checkNow(*controller);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, UpdateCheckResult::Kind::upToDate);
  EXPECT_EQ(controller->statusText(), "Pellowynd is up to date.");
  EXPECT_TRUE(controller->availableVersion().isEmpty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateControllerTest, FailuresAreToldAndTheNextCheckCanStart) {
  serve("/broken.xml", "<rss version=\"2.0\"><channel><item>");
  serve("/missing.xml", "gone", 404);
  // Two mebibytes of spaces inside the channel are still well-formed XML, so size alone is the
  // reason for the refusal.
  serve("/huge.xml", feed(QString(2 * 1024 * 1024, QLatin1Char(' '))));
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"/broken.xml", "The update feed is not a valid RSS document."},
      {"/missing.xml", "The update server answered with status 404."},
      {"/huge.xml", "The update feed is too large."},
  };
  // One controller goes through all the failures, so a check that failed to return to idle would
  // block the next case.
  auto controller = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    running["PellowyndStableFeedURL"] = std::string("https://") + kHost + c.path;
    const auto result = checkNow(*controller);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(result->message, c.message);
    EXPECT_TRUE(controller->canCheckForUpdates());
  }
}

TEST_F(UpdateControllerTest, AnUnconfiguredOrPlainHttpFeedFailsAtOnceWithoutNetwork) {
  auto controller = make();
  for (const char* address :
       {"https://updates.pellowynd.invalid/stable/feed.xml", "https://UPDATES.EXAMPLE.INVALID/feed.xml",
        "http://updates.pellowynd.test/stable.xml"}) {
    SCOPED_TRACE(address);
    running["PellowyndStableFeedURL"] = address;
    // A new spy for each address keeps the count at one. No event loop runs between the call and
    // the assertion, so the result has to come from within checkForUpdates().
    QSignalSpy finished(&controller->updaterController(), &UpdateFeedReader::checkFinished);
    controller->checkForUpdates();
    ASSERT_EQ(finished.count(), 1);  // synchronously: nothing was looked up
    EXPECT_EQ(controller->statusText(), "No update feed is configured for this build.");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateControllerTest, CannotCheckWhileACheckRuns) {
  // The held response keeps the first check in flight for as long as the test needs to look at the
  // busy state.
  serveHeldFeed();
  auto controller = make();
  QSignalSpy changes(controller.get(), &UpdateController::canCheckForUpdatesChanged);
  controller->checkForUpdates();
  EXPECT_FALSE(controller->canCheckForUpdates());
  EXPECT_TRUE(controller->isChecking());
  controller->checkForUpdates();  // ignored: one check at a time
  ASSERT_TRUE(server.waitForRequests(1));
  // Gives a second check, had one been started, time to reach the server before the requests are
  // counted.
  testing::runEventsFor(200);
  server.release();
  ASSERT_TRUE(testing::runEventsUntil([&] { return controller->canCheckForUpdates(); }, 20000));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(controller->availableVersion(), "0.6.0");
  // One change when the check starts and one when it ends; further announcements are allowed.
  EXPECT_GE(changes.count(), 2);
}

TEST_F(UpdateControllerTest, DestroyingTheControllerDuringACheckNeitherWaitsNorCrashes) {
  serveHeldFeed();
  auto controller = make();
  controller->checkForUpdates();
  // Waiting for the request makes sure that the transfer is really under way when the controller
  // goes.
  ASSERT_TRUE(server.waitForRequests(1));
  QElapsedTimer timer;
  timer.start();
  controller.reset();
  // The server still holds the response here and is released only afterwards, so a destructor that
  // waited for the transfer would overrun the 100 ms.
  EXPECT_LT(timer.elapsed(), 100);
  server.release();
  testing::runEventsFor(300);  // the thread's late result finds no owner
}

TEST_F(UpdateControllerTest, TheStartUpCheckRunsOnceAboutASecondAfterCreation) {
  // The release equals the installed build, so the outcome is "up to date"; it is announced
  // nevertheless because the command line asked for the check.
  serve("/stable.xml", feed(feedItem("5", "0.5.0")));
  QElapsedTimer timer;
  timer.start();
  auto controller = make(true, {"pellowynd", "--check-for-updates"});
  std::optional<qint64> checkedAfter;
  QObject::connect(controller.get(), &UpdateController::userAttentionNeeded,
                   [&] { checkedAfter = timer.elapsed(); });
  ASSERT_TRUE(testing::runEventsUntil([&] { return checkedAfter.has_value(); }, 20000));
  // The clock starts before the controller is made, so construction time only adds to the figure.
  // The 50 ms below a second leave room for timer inaccuracy.
  EXPECT_GE(*checkedAfter, 950);
  // Longer than the start-up delay, so a second start-up check would have reached the server by
  // now.
  testing::runEventsFor(1500);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateControllerTest, OnlyOutcomesNoWindowShowsAreToldAndOnlyTheAskedOneMayTakeTheFocus) {
  serve("/stable.xml", feed(feedItem("6", "0.6.0")));
  auto controller = make(true, {"pellowynd", "--check-for-updates"});
  std::vector<std::pair<QString, bool>> told;
  QObject::connect(
      controller.get(), &UpdateController::userAttentionNeeded,
      [&](const UpdateCheckResult& r, bool askedByUser) { told.emplace_back(r.message, askedByUser); });
  // The start-up check: asked for on the command line, and no window shows it.
  ASSERT_TRUE(testing::runEventsUntil([&] { return !told.empty(); }, 20000));
  EXPECT_EQ(told, (std::vector<std::pair<QString, bool>>{{controller->statusText(), true}}));

  // "Check for Updates" in a window: the window's Updates section shows the outcome.
  told.clear();
  const auto result = checkNow(*controller);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, UpdateCheckResult::Kind::updateAvailable);
  EXPECT_EQ(controller->statusText(), result->message);
  // Lets a late announcement arrive before the list is required to be empty.
  testing::runEventsFor(200);
  EXPECT_TRUE(told.empty());

  // The daily check: told only when it finds a release, and as not asked for.
  emit controller->updaterController().checkFinished(*result, false);
  // An up-to-date result sent as unasked must add nothing: the list below holds just the release,
  // marked false.
  UpdateCheckResult upToDate;
  upToDate.kind = UpdateCheckResult::Kind::upToDate;
  upToDate.message = "Pellowynd is up to date.";
  emit controller->updaterController().checkFinished(upToDate, false);
  EXPECT_EQ(told, (std::vector<std::pair<QString, bool>>{{result->message, false}}));
}

TEST_F(UpdateControllerTest, DisabledUpdatesNeverStartTheUpdaterNorCheck) {
  serve("/stable.xml", feed(feedItem("6", "0.6.0")));
  info["PellowyndUpdatesEnabled"] = "no";
  auto controller = make(true, {"pellowynd", "--check-for-updates"});
  EXPECT_FALSE(controller->updatesEnabled());
  EXPECT_FALSE(controller->updaterController().isStarted());
  EXPECT_FALSE(controller->canCheckForUpdates());
  controller->checkForUpdates();
  // Outlasts the delay of about a second after which the start-up check would have run.
  testing::runEventsFor(1500);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(controller->statusText().isEmpty());

  // Not starting the updater also leaves out the start-up check.
  info.erase("PellowyndUpdatesEnabled");
  auto notStarted = make(false, {"pellowynd", "--check-for-updates"});
  // Enabled and started are separate states: updates are allowed here, but without a started
  // updater no check is possible.
  EXPECT_TRUE(notStarted->updatesEnabled());
  EXPECT_FALSE(notStarted->canCheckForUpdates());
  testing::runEventsFor(1500);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateControllerTest, TheDailyCheckIsScheduledFromTheLastCheckAndResetFromNow) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  // Never checked: soon after the start, not at once.
  auto controller = make();
  auto remaining = controller->updaterController().remainingUntilScheduledCheck();
  ASSERT_TRUE(remaining.has_value());
  // The first check is due about a minute after the start. The lower bound leaves ten seconds for
  // a slow machine.
  EXPECT_GE(*remaining, milliseconds(50'000));
  EXPECT_LE(*remaining, minutes(1) + milliseconds(1000));  // a coarse timer: whole seconds

  // Checked six hours ago: about 18 hours from now.
  defaults.setValue(UpdateFeedReader::lastCheckKey, QDateTime::currentSecsSinceEpoch() - 6 * 3600);
  // The new controller finds the stored time of the last check and schedules from it: 24 - 6 = 18
  // hours. The tolerance of 0.1 is six minutes.
  controller = make();
  remaining = controller->updaterController().remainingUntilScheduledCheck();
  ASSERT_TRUE(remaining.has_value());
  const double hoursLeft = std::chrono::duration<double>(*remaining).count() / 3600.0;
  EXPECT_NEAR(hoursLeft, 18.0, 0.1);

  // A channel change resets the cycle a moment later: a full day from now.
  controller->setChannel(UpdateChannel::beta);
  // Polled because the reset does not happen inside setChannel(). About 18 hours remained before,
  // so more than 23 can only come from a new cycle.
  ASSERT_TRUE(testing::runEventsUntil(
      [&] { return *controller->updaterController().remainingUntilScheduledCheck() > hours(23); }, 3000));
}

}  // namespace
}  // namespace pellowynd

// The tests need a main of their own because timers and the results of checks are delivered
// through Qt's event loop, which needs an application object for the whole run. No platform is set
// here, so the environment decides which one Qt starts on.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
