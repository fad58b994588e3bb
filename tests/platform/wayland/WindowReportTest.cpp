// What the compositor helpers send is outside input: the checks of one report and of a list.
#include "platform/wayland/WindowReport.h"

#include "platform/wayland/WaylandAccessibilityClient.h"

#include <gtest/gtest.h>

#include <string>

namespace pellowynd {
namespace {

// These are the required members without the enclosing braces, so that a test can append further
// members before the object is closed.
const std::string kFrame = R"("id": 7, "x": 10, "y": 20, "width": 800, "height": 600, "client": "wayland")";

// With an empty extra this gives the smallest report the parser accepts. Otherwise extra is joined
// with a comma, so it must be whole members with no leading comma.
std::string report(const std::string& extra) { return "{" + kFrame + (extra.empty() ? "" : ", " + extra) + "}"; }

TEST(WindowReportTest, AFullReportGivesEveryMember) {
  const auto parsed = parseWindowReport(report(
      R"("pid": 4242, "minimized": true, "x11Window": 12582919, "wmClass": "ChatGPT", "wmClassInstance": "chatgpt",
         "gtkApplicationId": "com.example.Gtk", "appId": "chatgpt", "sandboxedAppId": "com.openai.Sandboxed",
         "desktopFile": "chatgpt.desktop")"));
  // The string alternative is streamed only when the assertion fails, so the std::get cannot throw
  // on a good parse.
  ASSERT_TRUE(std::holds_alternative<WindowReport>(parsed)) << std::get<std::string>(parsed);
  const auto& window = std::get<WindowReport>(parsed);
  EXPECT_EQ(window.id, 7u);
  EXPECT_EQ(window.pid, 4242);
  EXPECT_EQ(window.frame, (Rect{{10, 20}, {800, 600}}));
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(window.client, WindowReport::Client::wayland);
  EXPECT_EQ(window.x11Window, 12582919u);
  EXPECT_EQ(window.identity.wmClass, "ChatGPT");
  EXPECT_EQ(window.identity.wmClassInstance, "chatgpt");
  EXPECT_EQ(window.identity.gtkApplicationId, "com.example.Gtk");
  EXPECT_EQ(window.identity.appId, "chatgpt");
  EXPECT_EQ(window.identity.sandboxedAppId, "com.openai.Sandboxed");
  EXPECT_EQ(window.identity.desktopFile, "chatgpt.desktop");
  EXPECT_FALSE(window.identity.executablePath.has_value()) << "the process is read by us, never told";
}

TEST(WindowReportTest, EveryFlawRefusesTheWholeReport) {
  // One byte over the limit, so the length alone is what makes the identity text bad.
  const std::string longText(kMaxIdentityTextBytes + 1, 'a');
  // Rows built with report() add their flaw to a frame that is valid by itself. 4294967296 is
  // 2^32, one more than a 32-bit window id can hold. The byte C3 opens a two-byte UTF-8 sequence,
  // which the G after it cannot complete. The last row pads with spaces, which JSON allows, so
  // only the total size is wrong.
  const struct {
    const char* name;
    std::string json;
  } cases[] = {
      {"not JSON", "{"},
      {"not an object", "[1]"},
      {"no id", R"({"x": 1, "y": 1, "width": 1, "height": 1, "client": "x11"})"},
      {"id zero", R"({"id": 0, "x": 1, "y": 1, "width": 1, "height": 1, "client": "x11"})"},
      {"no client", R"({"id": 1, "x": 1, "y": 1, "width": 1, "height": 1})"},
      {"no height", R"({"id": 1, "x": 1, "y": 1, "width": 1, "client": "x11"})"},
      {"unknown client", R"({"id": 1, "x": 1, "y": 1, "width": 1, "height": 1, "client": "mir"})"},
      {"unknown member", report(R"("command": "rm")")},
      {"pid as text", report(R"("pid": "12")")},
      {"negative pid", report(R"("pid": -1)")},
      {"pid beyond pid_max", report(R"("pid": 99999999)")},
      {"fractional coordinate", R"({"id": 1, "x": 1.5, "y": 1, "width": 1, "height": 1, "client": "x11"})"},
      {"huge coordinate", R"({"id": 1, "x": 1e300, "y": 1, "width": 1, "height": 1, "client": "x11"})"},
      {"empty frame", R"({"id": 1, "x": 1, "y": 1, "width": 0, "height": 1, "client": "x11"})"},
      {"huge extent", R"({"id": 1, "x": 1, "y": 1, "width": 70000, "height": 1, "client": "x11"})"},
      {"minimized as number", report(R"("minimized": 1)")},
      {"x11 window beyond 32 bits", report(R"("x11Window": 4294967296)")},
      {"identity as number", report(R"("appId": 5)")},
      {"identity too long", report("\"appId\": \"" + longText + "\"")},
      {"control character", report(R"("wmClass": "Chat\nGPT")")},
      {"malformed UTF-8", report("\"wmClass\": \"Chat\xC3GPT\"")},
      {"too long", report("\"appId\": \"a\"" + std::string(kMaxWindowReportBytes, ' '))},
  };
  for (const auto& c : cases) {
    const auto parsed = parseWindowReport(c.json);
    // EXPECT with the row's name lets the loop go on, so one run shows every flaw that slips
    // through.
    EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << c.name;
  }
}

TEST(WindowReportTest, AListIsBoundedAndRefusedWhenOneWindowIsBad) {
  const auto one = report("");
  // Both windows carry id 7: a repeated id does not refuse the list, and both entries are kept.
  const auto good = parseWindowList("[" + one + ", " + one + "]");
  ASSERT_TRUE(std::holds_alternative<std::vector<WindowReport>>(good));
  EXPECT_EQ(std::get<std::vector<WindowReport>>(good).size(), 2u);
  // An empty list is a valid answer, distinct from a refusal.
  EXPECT_TRUE(std::holds_alternative<std::vector<WindowReport>>(parseWindowList("[]")));

  // The first window is good, yet the result is the error and not a list of one. The two cases
  // below cover a bare object without its array and an array element that is no object.
  EXPECT_TRUE(std::holds_alternative<std::string>(parseWindowList("[" + one + ", " + report(R"("pid": "x")") + "]")));
  EXPECT_TRUE(std::holds_alternative<std::string>(parseWindowList(one)));
  EXPECT_TRUE(std::holds_alternative<std::string>(parseWindowList("[1]")));
  std::string many = "[";
  // The loop includes its upper bound, so it appends kMaxReportedWindows + 1 windows, one too
  // many. The comma goes before each window except the first.
  for (std::size_t i = 0; i <= kMaxReportedWindows; ++i) many += (i ? "," : "") + one;
  EXPECT_TRUE(std::holds_alternative<std::string>(parseWindowList(many + "]")));
}

TEST(WindowReportTest, TheLayoutSizeIsTwoPositiveWholeNumbers) {
  EXPECT_EQ(std::get<Size>(parseLayoutSize(R"({"width": 3200, "height": 1000})")), (Size{3200, 1000}));
  // Unlike a lenient reader, the parser also refuses an extra member such as scale, and a number
  // given as text.
  for (const char* bad : {R"({"width": 0, "height": 1000})", R"({"width": 1600.5, "height": 1000})",
                          R"({"width": 1600})", R"({"width": 1600, "height": 1000, "scale": 2})",
                          R"({"width": "1600", "height": 1000})", R"([1600, 1000])", R"({"width": 1e300, "height": 1})"})
    EXPECT_TRUE(std::holds_alternative<std::string>(parseLayoutSize(bad))) << bad;
}

// KWin's "apply scaling themselves": the XWayland root is the logical layout times the scale.
TEST(WindowReportTest, TheXWaylandScaleIsTheRootOverTheLayout) {
  // The scale counts only when both axes agree. 3200/1600 and 2000/1000 are both 2, so the result
  // is 2.0; 3200/1600 is 2 but 1000/1000 is 1, so it falls back to 1.0. In the last row both axes
  // agree on 10, and the result is still 1.0: agreement alone is not enough.
  struct Case {
    Size root;
    std::optional<Size> layout;
    double scale;
  };
  const Case cases[] = {
      {{1600, 1000}, Size{1600, 1000}, 1.0},  // the root is the layout (GNOME, KWin by default)
      {{3200, 2000}, Size{1600, 1000}, 2.0},  // Xwayland scale 2
      {{2400, 1500}, Size{1600, 1000}, 1.5},  // a fractional one
      {{5120, 1600}, Size{2560, 800}, 2.0},   // two outputs side by side
      {{3200, 2000}, std::nullopt, 1.0},      // the helper told no layout (GNOME's extension)
      {{0, 0}, Size{1600, 1000}, 1.0},        // no X server yet
      {{3200, 1000}, Size{1600, 1000}, 1.0},  // the root half-way through a change of layout
      {{16000, 10000}, Size{1600, 1000}, 1.0},
  };
  // The function is static, so the table runs without a client or a compositor. The root size in
  // the message tells which row failed.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(WaylandAccessibilityClient::xwaylandScale(c.root, c.layout), c.scale)
        << c.root.width << "x" << c.root.height;
}

}  // namespace
}  // namespace pellowynd
