/*
 * Drives the reaction engine in its two stages: request() admits or refuses an event by active
 * priority, cooldown and a once-per-run rule, and selectAsset() turns an admitted request into one
 * asset of a catalog. A fixed clock and a scripted index source take time and chance out of the
 * results, and the counts passed to the index source reveal how long the weighted candidate list
 * was. The engine keeps state between calls (last dates, active priority, last asset id), so tests
 * build a fresh engine per case and depend on the order of calls within it. The last comparison
 * runs two engines side by side to show that two ways of choosing agree.
 */
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "core/reactions/ReactionEngine.h"

namespace pellowynd {
namespace {

using E = TovrelReactionEvent;
using P = ReactionPriority;
using Date = Clock::Date;

const Date kStart = Date(std::chrono::seconds(1'800'000'000));
Date at(double seconds) {
  return kStart + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// Defaults describe a silent zavi asset without categories, so a test names just what its case
// depends on.
TovrelAsset asset(std::string id, std::set<std::string> categories = {},
                  AssetSource source = AssetSource::zavi, bool sound = false) {
  TovrelAsset a;
  // The path is built from id before id is moved into the asset below; in the other order it could
  // come out as "/lib/.gif".
  a.fileURL = "/lib/" + id + ".gif";
  a.id = std::move(id);
  a.categories = std::move(categories);
  a.source = source;
  // A present audioURL is what makes an asset count as one with sound in the weighted choice.
  if (sound) a.audioURL = "/lib/sound.mp3";
  return a;
}

// An engine with a fixed clock and a random index the test scripts; it remembers the counts it
// was asked about.
struct ScriptedEngine {
  // Taken from the front, one per question; once it runs out the index is 0, the first candidate.
  std::deque<std::int64_t> indices;
  std::vector<std::int64_t> counts;
  // The index function captures this, so a copied or moved ScriptedEngine would still write to the
  // old object. The two containers are declared before the engine and therefore outlive it.
  ReactionEngine engine{8.0, [] { return kStart; }, ReactionEngine::defaultAssetOrder,
                        [this](std::int64_t count) {
                          counts.push_back(count);
                          if (indices.empty()) return std::int64_t{0};
                          const auto next = indices.front();
                          indices.pop_front();
                          return next;
                        }};
};

// Each case is a timeline played on one engine, so a step's outcome depends on the dates and
// allowances left by the steps before it.
TEST(ReactionEngine, CooldownPriorityAndActivationGates) {
  struct Step {
    E event;
    double second;
    std::optional<P> activeBefore;  // set before the request; nullopt clears
    bool accepted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the refusal case the requests come at 0, 5 and 8 s: 8 - 0 meets the cooldown, while a last
  // date moved to 5 would leave 3 s and refuse the third. The second activation comes at 36000 s,
  // far beyond 8 s, so the cooldown cannot be what refuses it. In the last case no priority is
  // active at 100 s, which leaves the used-up allowance as the reason.
  const Case cases[] = {
      {"cooldown is strict below 8 s, exact 8 s passes",
       {{E::promptSubmitted, 0, {}, true},
        {E::promptSubmitted, 7.9, {}, false},
        {E::promptSubmitted, 8.0, {}, true}}},
      {"a refusal does not move the last date",
       {{E::promptSubmitted, 0, {}, true},
        {E::promptSubmitted, 5, {}, false},
        {E::promptSubmitted, 8, {}, true}}},
      {"a date before the last one is refused",
       {{E::goalStarted, 10, {}, true}, {E::goalStarted, 9, {}, false}}},
      {"cooldown is per event", {{E::goalStarted, 0, {}, true}, {E::goalCompleted, 1, {}, true}}},
      {"manual skips the cooldown", {{E::manual, 0, {}, true}, {E::manual, 0.5, {}, true}}},
      {"manual is gated by priority", {{E::manual, 0, P::lifecycle, false}, {E::manual, 0, P::manual, true}}},
      {"higher and equal priorities pass, lower is refused",
       {{E::goalCompleted, 0, P::goalProgress, true},
        {E::idle, 0, P::goalProgress, false},
        {E::goalStarted, 0, P::goalProgress, true}}},
      {"activation once per run", {{E::codexActivated, 0, {}, true}, {E::codexActivated, 36000, {}, false}}},
      {"an activation refused by priority uses up the allowance",
       {{E::codexActivated, 0, P::goalResult, false}, {E::codexActivated, 100, {}, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock always answers kStart, but each step passes its own date, so the timeline comes
    // from the table.
    ReactionEngine engine(8.0, [] { return kStart; });
    for (const auto& step : c.steps) {
      // An accepted request leaves its own priority active. Setting it again before each step
      // keeps that from deciding the next one, unless the table asks for it.
      engine.setActivePriority(step.activeBefore);
      const auto request = engine.request(step.event, at(step.second));
      ASSERT_EQ(request.has_value(), step.accepted)
          << "event " << static_cast<int>(step.event) << " at " << step.second;
      if (request) {
        const auto& policy = ReactionEngine::policies().at(step.event);
        // The request must carry the policy's categories and priority, and the date that was
        // passed in rather than the clock's.
        EXPECT_EQ(*request,
                  (ReactionRequest{step.event, policy.categories, policy.priority, at(step.second)}));
        EXPECT_EQ(engine.activePriority(), policy.priority);
      } else {
        EXPECT_EQ(engine.activePriority(), step.activeBefore);  // a refusal changes nothing
      }
    }
  }
}

TEST(ReactionEngine, PolicyTableCoversEveryEvent) {
  // Engine users and these tests look policies up with at(), which throws on a missing key, so a
  // new event needs a table entry too.
  for (const auto event : allTovrelReactionEvents) EXPECT_TRUE(ReactionEngine::policies().contains(event));
  EXPECT_EQ(ReactionEngine::policies().at(E::responseCompleted).categories.front(), "happy");
  EXPECT_EQ(ReactionEngine::policies().at(E::promptSubmitted).priority, P::goalProgress);
  // With no categories in its policy, a manual request chooses among the whole catalog.
  EXPECT_TRUE(ReactionEngine::policies().at(E::manual).categories.empty());
}

// Case, outer white space and the choice of separator do not matter, and known variants then map
// to one name: "thumb_up" ends as "thumbs-up". A name without an alias just gets the common form,
// as "Big_Win now" becomes "big-win-now".
TEST(ReactionEngine, NormalizesCategoriesThroughAliases) {
  const std::pair<const char*, const char*> cases[] = {
      {"Thumbs Up", "thumbs-up"},
      {"thumb_up", "thumbs-up"},
      {"Patiently Waiting", "patiently-waiting"},
      {"disappointed", "disappointment"},
      {" Happy\n", "happy"},
      {"thumbs-up", "thumbs-up"},
      {"Big_Win now", "big-win-now"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ReactionEngine::normalizedCategory(in), out) << in;
}

// "Cat ", " cat" and "CAT" count as one id. The local asset replaces the first one at position 0,
// ahead of "dog", and the zavi asset that follows does not take the place back. The surviving
// asset keeps its id as it was spelled.
TEST(ReactionEngine, UniqueAssetsPreferTheLastLocalOneAtTheFirstPosition) {
  const auto zaviFirst =
      ReactionEngine::uniqueAssets({asset("Cat "), asset("dog"), asset(" cat", {}, AssetSource::local),
                                    asset("CAT", {}, AssetSource::zavi)});
  ASSERT_EQ(zaviFirst.size(), 2u);
  EXPECT_EQ(zaviFirst[0].id, " cat");
  EXPECT_EQ(zaviFirst[0].source, AssetSource::local);
  EXPECT_EQ(zaviFirst[1].id, "dog");

  // With the local asset first, a later zavi duplicate must not replace it.
  const auto localFirst = ReactionEngine::uniqueAssets({asset("cat", {}, AssetSource::local), asset("Cat")});
  ASSERT_EQ(localFirst.size(), 1u);
  EXPECT_EQ(localFirst[0].source, AssetSource::local);
}

TEST(ReactionEngine, DefaultOrderPutsTheLibraryFirstThenIdsThenPaths) {
  auto b = asset("b");
  auto a2 = asset("a");
  // a2 gets the later path but comes before a1 in the input, so the expected order can come from
  // comparing paths and not from keeping the input order.
  a2.fileURL = "/lib/z.gif";
  auto a1 = asset("a");
  a1.fileURL = "/lib/y.gif";
  // Its id would sort among the first, yet it must come last: the source is compared before the
  // id.
  const auto localA = asset("a", {}, AssetSource::local);
  auto composed = asset("\u00e9");
  auto decomposed = asset("e\u0301");  // canonically equal to the one above: ordered by path
  decomposed.fileURL = "/lib/0.gif";
  const auto ordered = ReactionEngine::defaultAssetOrder({localA, b, a2, composed, a1, decomposed});
  std::vector<std::string> files;
  for (const auto& x : ordered) files.push_back(x.fileURL.string());
  EXPECT_EQ(files, (std::vector<std::string>{"/lib/y.gif", "/lib/z.gif", "/lib/b.gif", "/lib/0.gif",
                                             "/lib/\u00e9.gif", "/lib/a.gif"}));
}

// Checks the choice together with the size of the list it was made from. Candidates are filtered
// by exclusion and category, the last choice is dropped if another remains, and an asset with
// sound takes four places in the list.
TEST(ReactionEngine, SelectsByCategoryWithNoRepeatWeightsAndClampedIndex) {
  struct Case {
    const char* name;
    E event;
    std::vector<TovrelAsset> catalog;
    std::set<std::string> excluding;
    std::optional<std::string> lastChoice;  // made by a manual pick before the case
    std::vector<std::int64_t> indices;
    std::optional<std::string> chosen;
    // The list lengths the index source was asked about; empty means it was not asked at all, as
    // when no candidate is left.
    std::vector<std::int64_t> counts;
  };
  // With x sounding and y silent the list is x, x, x, x, y: its length is 5, index 3 gives x and
  // index 4 gives y. For three silent assets index -3 is clamped to 0 and 99 to 2. When a was the
  // last choice, a and b shrink to b alone and the count is 1, but a lone a stays a candidate.
  const Case cases[] = {
      {"alias match",
       E::goalBlocked,
       {asset("a", {"happy"}), asset("b", {"Disappointed"})},
       {},
       {},
       {0},
       "b",
       {1}},
      {"no category matches: any asset",
       E::goalBlocked,
       {asset("a", {"happy"}), asset("b", {})},
       {},
       {},
       {1},
       "b",
       {2}},
      {"manual uses no category",
       E::manual,
       {asset("a", {"happy"}), asset("b", {"bored"})},
       {},
       {},
       {1},
       "b",
       {2}},
      {"exclusions by normalised id", E::manual, {asset("A"), asset("b")}, {"a"}, {}, {0}, "b", {1}},
      {"everything excluded", E::manual, {asset("a")}, {"a"}, {}, {}, std::nullopt, {}},
      {"empty catalog", E::idle, {}, {}, {}, {}, std::nullopt, {}},
      {"the last choice is avoided", E::manual, {asset("a"), asset("b")}, {}, "a", {0}, "b", {1}},
      {"the only candidate comes again", E::manual, {asset("a")}, {}, "a", {0}, "a", {1}},
      {"a sound weighs four",
       E::manual,
       {asset("x", {}, AssetSource::zavi, true), asset("y")},
       {},
       {},
       {3},
       "x",
       {5}},
      {"index 4 of the weighted list",
       E::manual,
       {asset("x", {}, AssetSource::zavi, true), asset("y")},
       {},
       {},
       {4},
       "y",
       {5}},
      {"negative index gives the first",
       E::manual,
       {asset("a"), asset("b"), asset("c")},
       {},
       {},
       {-3},
       "a",
       {3}},
      {"index beyond the end gives the last",
       E::manual,
       {asset("a"), asset("b"), asset("c")},
       {},
       {},
       {99},
       "c",
       {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine s;
    if (c.lastChoice) {
      s.indices = {0};
      // Picking from a catalog of one asset sets the engine's memory through its public interface.
      ASSERT_TRUE(s.engine.selectAsset(ReactionRequest{E::manual}, {asset(*c.lastChoice)}, {}));
      // Drops the count of the preparing pick, so the comparison below sees the tested pick alone.
      s.counts.clear();
    }
    s.indices.assign(c.indices.begin(), c.indices.end());
    const auto& policy = ReactionEngine::policies().at(c.event);
    const auto chosen = s.engine.selectAsset(
        ReactionRequest{c.event, policy.categories, policy.priority, kStart}, c.catalog, c.excluding);
    EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.chosen);
    EXPECT_EQ(s.counts, c.counts);
    EXPECT_EQ(s.engine.lastAssetID(), c.chosen ? c.chosen : c.lastChoice);  // kept when nothing is chosen
  }
}

// The request names no category, yet b wins with a count of 1: a was filtered out by the idle
// policy. Without that fallback both would be candidates and index 0 would give a.
TEST(ReactionEngine, AnEmptyCategoryListFallsBackToTheEventsPolicy) {
  ScriptedEngine s;
  const auto chosen = s.engine.selectAsset(ReactionRequest{E::idle, {}, P::idle, kStart},
                                           {asset("a", {"happy"}), asset("b", {"Patiently_Waiting"})}, {});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "b");
  EXPECT_EQ(s.counts, (std::vector<std::int64_t>{1}));
}

// No index is scripted, so each answer is 0. The first pick takes a from both; after that the last
// choice is removed, which leaves b, then a, then b.
TEST(ReactionEngine, TwoCandidatesAlternateWhenOneWasTheLastChoice) {
  ScriptedEngine s;
  const std::vector<TovrelAsset> catalog = {asset("a"), asset("b")};
  std::vector<std::string> picks;
  for (int i = 0; i < 4; ++i)
    picks.push_back(s.engine.selectAsset(ReactionRequest{E::manual}, catalog, {})->id);
  EXPECT_EQ(picks, (std::vector<std::string>{"a", "b", "a", "b"}));
}

// A catalog with everything the choice distinguishes: duplicate ids in the library (a later one
// local), folder assets that override library ones or repeat them, aliases, sounds, canonically
// equal ids, and a filter that left out the first of a duplicated id.
AssetCatalog mixedCatalog() {
  auto list = std::make_shared<CompactAssetList>("/lib/v1");
  const auto add = [&](std::string id, std::string file, bool sound, std::vector<std::string> categories,
                       AssetSource source = AssetSource::zavi) {
    std::optional<std::string_view> audio;
    if (sound) audio = "audible/x.wav";
    list->add(CompactAssetList::Entry{id, file, audio, std::nullopt, std::move(categories), {}, source});
  };
  // Positions in this list matter: the entries are numbered from 0 in the order they are added,
  // and the filter below names "gone" by its number 8.
  add("a", "a.gif", true, {"happy"});
  add("B", "b.gif", false, {"Thumbs_Up"});
  add(" a ", "a2.gif", false, {"bored"});
  add("c", "c.gif", false, {"patientlywaiting"});
  add("\u00e9", "e1.gif", false, {"celebration"});
  add("e\u0301", "0.gif", true, {"celebration"});
  add("dup", "d1.gif", false, {});
  add("Dup", "d2.gif", true, {"tired"}, AssetSource::local);
  add("gone", "g1.gif", false, {"happy"});
  add("Gone", "g2.gif", false, {"disappointed"});
  add("m", "m.gif", false, {"bored", "alert"});
  add("q", "q.gif", true, {"Celebration"});
  // Closes the list after the last add and before the catalog shares it.
  list->finish();
  const auto folder = [](std::string id, std::string file, AssetSource source, std::set<std::string> categories,
                         bool sound = false) {
    TovrelAsset a;
    a.id = std::move(id);
    a.fileURL = std::move(file);
    a.source = source;
    a.categories = std::move(categories);
    if (sound) a.audioURL = "/res/x.wav";
    return a;
  };
  AssetCatalog catalog({
      folder("b", "/home/b.gif", AssetSource::local, {"tired"}),
      folder("zz", "/res/zz.gif", AssetSource::zavi, {"happy"}, true),
      folder("A", "/res/a.gif", AssetSource::zavi, {"alert"}),
      folder("new", "/home/new1.gif", AssetSource::local, {"Happy"}),
      folder("New ", "/home/new2.gif", AssetSource::local, {"shocked"}, true),
      folder("C", "/home/c.gif", AssetSource::local, {"alert"}),
      folder("aa", "/res/aa.gif", AssetSource::zavi, {"thumb-up"}),
      folder("\u00e9", "/home/e.gif", AssetSource::local, {}),
  });
  // Starts as 0 to 11, one index per entry. std::erase removes by value, so exactly index 8 goes
  // and the rest stay in ascending order.
  std::vector<std::uint32_t> kept(list->size());
  std::iota(kept.begin(), kept.end(), 0u);
  std::erase(kept, 8u);  // "gone": its duplicate "Gone" is then the first of the id
  catalog.replaceSynced(list, std::move(kept));
  return catalog;
}

// The choice made over indices equals the one made over whole assets by the asset order the
// engine is given (here the default order, passed as a function of the caller's), step by step,
// for every random index and across the memory of the last choice.
TEST(ReactionEngine, ChoosingByIndexEqualsChoosingAmongWholeAssets) {
  const AssetCatalog catalog = mixedCatalog();
  struct Case {
    E event;
    std::vector<std::string> categories;  // none: the event's policy
    std::set<std::string> excluding;
  };
  // {"no-such"} matches nothing and so opens the choice to the whole catalog. The last case
  // excludes each id the catalog holds, so both engines must choose nothing.
  const Case cases[] = {
      {E::goalCompleted, {}, {}},       {E::goalCompleted, {}, {"a", "q"}}, {E::goalBlocked, {}, {}},
      {E::idle, {}, {}},                {E::goalLimited, {}, {"m"}},       {E::manual, {}, {}},
      {E::manual, {}, {"dup", "b"}},    {E::commandFailed, {}, {}},        {E::idle, {"no-such"}, {}},
      {E::manual, {}, {"a", "b", "c", "\u00e9", "e\u0301", "dup", "gone", "m", "q", "zz", "new", "aa"}},
  };
  for (const auto& c : cases) {
    // Starting at -1 and running to 39 covers the clamp at the low end and, for short candidate
    // lists, indices beyond their end.
    for (std::int64_t first = -1; first < 40; ++first) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.event) << " first index " << first);
      std::vector<std::int64_t> countsByIndex, countsWhole;
      std::int64_t next = first;
      // Both engines get the same index sequence: `first`, then each count's middle.
      const auto scripted = [&next](std::vector<std::int64_t>& counts) {
        // The returned function keeps references to next and to one of the count vectors. They are
        // declared before the engines in the same pass of the loop, so they are still there
        // whenever an engine calls it.
        return [&next, &counts](std::int64_t count) {
          counts.push_back(count);
          const auto index = next;
          // The following index depends on the count just seen: after a list of 5 places it is 2.
          // A difference in one step's count would thus also change later choices.
          next = count / 2;
          return index;
        };
      };
      ReactionEngine byIndex(8.0, [] { return kStart; }, ReactionEngine::defaultAssetOrder, scripted(countsByIndex));
      ReactionEngine whole(
          8.0, [] { return kStart; },
          [](std::vector<TovrelAsset> assets) { return ReactionEngine::defaultAssetOrder(std::move(assets)); },
          scripted(countsWhole));
      const auto& policy = ReactionEngine::policies().at(c.event);
      const ReactionRequest request{c.event, c.categories, policy.priority, kStart};
      // Several picks on the same pair of engines let the last choice of one step influence the
      // next.
      for (int step = 0; step < 4; ++step) {
        const std::int64_t index = next;
        const auto expected = whole.selectAsset(request, catalog, c.excluding);
        // Both engines share next, and the first call has already moved it on. Putting it back
        // gives the second engine the same index; without this the two would differ even when they
        // work alike.
        next = index;
        const auto chosen = byIndex.selectAsset(request, catalog, c.excluding);
        ASSERT_EQ(chosen, expected) << "step " << step;
        // Equal counts show that the weighted lists had the same length, which an equal asset
        // alone would not.
        ASSERT_EQ(countsByIndex, countsWhole) << "step " << step;
        ASSERT_EQ(byIndex.lastAssetID(), whole.lastAssetID());
      }
    }
  }
}

// The draws are random, so this checks the bounds 0 <= index < count and not the distribution. For
// a count of 1 the one legal answer is 0.
TEST(ReactionEngine, DefaultRandomIndexStaysInRange) {
  for (const std::int64_t count : {1, 2, 5}) {
    for (int i = 0; i < 200; ++i) {
      const auto index = ReactionEngine::defaultRandomIndex(count);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, count);
    }
  }
}

}  // namespace
}  // namespace pellowynd
