/*
 * Filters incoming events down to accepted requests, then draws one asset for a request by
 * weighted chance. Accepting an event stores its date and priority, which later calls are tested
 * against, and a successful choice stores the asset's id so that the next one can avoid it.
 * Choosing has two paths that follow the same rules: a custom asset order works on full copies of
 * the assets, while the default order works on an index cached per catalog revision. A change to
 * how duplicates, categories, weights or repeats are handled has to be made in both.
 */
#include "core/reactions/ReactionEngine.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>

#include "core/support/TextNormalization.h"

namespace pellowynd {

ReactionEngine::ReactionEngine(double cooldown, DateFunction clock, AssetOrder assetOrder,
                               RandomIndex randomIndex)
    : cooldown_(cooldown),
      clock_(std::move(clock)),
      assetOrder_(std::move(assetOrder)),
      randomIndex_(std::move(randomIndex)) {}

// Each event needs a row, because request() and wantedCategories() look it up with at(), which
// throws when the key is missing. The names may be aliases, such as "disappointed", since they are
// normalised before matching. The empty list for manual means that no category is preferred.
const std::map<TovrelReactionEvent, ReactionEngine::Policy>& ReactionEngine::policies() {
  using E = TovrelReactionEvent;
  using P = ReactionPriority;
  static const std::map<TovrelReactionEvent, Policy> table = {
      {E::codexLaunched, {{"welcoming", "happy"}, P::lifecycle}},
      {E::codexActivated, {{"welcoming", "happy"}, P::lifecycle}},
      {E::chatCreated, {{"welcoming", "happy"}, P::lifecycle}},
      {E::promptSubmitted, {{"motivation", "acknowledgement", "status"}, P::goalProgress}},
      {E::responseCompleted, {{"happy", "celebration", "acknowledgement", "thumbs-up"}, P::goalResult}},
      {E::goalStarted, {{"motivation", "acknowledgement", "status"}, P::goalProgress}},
      {E::goalCompleted, {{"celebration", "happy", "acknowledgement", "thumbs-up"}, P::goalResult}},
      {E::goalBlocked, {{"disappointment", "frustration", "pouting"}, P::goalResult}},
      {E::goalPaused, {{"patiently-waiting", "tired"}, P::goalResult}},
      {E::goalLimited, {{"alert", "disappointment", "tired"}, P::goalResult}},
      {E::commandFailed, {{"frustration", "disappointed", "shocked"}, P::goalResult}},
      {E::idle, {{"bored", "patiently-waiting", "tired"}, P::idle}},
      {E::activityResumed, {{"acknowledgement", "happy"}, P::lifecycle}},
      {E::manual, {{}, P::manual}},
  };
  return table;
}

// Keys must be lowercase without spaces or underscores, since normalizedCategory() looks them up
// in that form. A result is not looked up again, so a value has to be a final name and not another
// alias.
const std::map<std::string, std::string>& ReactionEngine::categoryAliases() {
  static const std::map<std::string, std::string> table = {
      {"disappointed", "disappointment"},
      {"patientlywaiting", "patiently-waiting"},
      {"thumbsup", "thumbs-up"},
      {"thumb-up", "thumbs-up"},
  };
  return table;
}

std::optional<ReactionRequest> ReactionEngine::request(TovrelReactionEvent event, Clock::Date at) {
  const Policy& policy = policies().at(event);
  // A manual event skips the activation and cooldown tests but not the priority test below, so it
  // is refused while a lifecycle or goal reaction is active.
  if (event != TovrelReactionEvent::manual) {
    if (event == TovrelReactionEvent::codexActivated) {
      // Used up even when a later test refuses this first activation.
      if (hasActivated_) return std::nullopt;
      hasActivated_ = true;
    }
    if (const auto last = lastRequestDates_.find(event); last != lastRequestDates_.end()) {
      const double elapsed = std::chrono::duration<double>(at - last->second).count();
      if (elapsed < cooldown_) return std::nullopt;  // also refuses a date before the last one
    }
  }
  // Equal priority passes: during a goalResult reaction (4) a promptSubmitted (3) is refused,
  // while another goalResult event may take over.
  if (activePriority_ && policy.priority < *activePriority_) return std::nullopt;

  ReactionRequest accepted{event, policy.categories, policy.priority, at};
  // Date and priority change only once every test has passed, so a refused event doesn't restart
  // its cooldown.
  lastRequestDates_[event] = at;
  activePriority_ = policy.priority;
  return accepted;
}

std::set<std::string> ReactionEngine::wantedCategories(const ReactionRequest& request) const {
  // A request without categories falls back on its event's policy. For manual the empty list is
  // kept, which leaves the choice open to the whole set of assets.
  const auto& categories = (!request.categories.empty() || request.event == TovrelReactionEvent::manual)
                               ? request.categories
                               : policies().at(request.event).categories;
  std::set<std::string> wanted;
  for (const auto& category : categories) wanted.insert(normalizedCategory(category));
  return wanted;
}

bool ReactionEngine::ordersByDefault() const {
  using OrderFunction = std::vector<TovrelAsset> (*)(std::vector<TovrelAsset>);
  // target() gives a pointer only when the stored callable has exactly this function pointer type.
  // A lambda that merely calls defaultAssetOrder therefore counts as a custom order and takes the
  // slower path.
  const auto* target = assetOrder_.target<OrderFunction>();
  return target && *target == &ReactionEngine::defaultAssetOrder;
}

std::optional<TovrelAsset> ReactionEngine::selectAsset(const ReactionRequest& request,
                                                       const std::vector<TovrelAsset>& assets,
                                                       const std::set<std::string>& excluding) {
  if (!ordersByDefault()) return selectOrdered(request, assets, excluding);
  return selectAsset(request, AssetCatalog(assets), excluding);
}

std::optional<TovrelAsset> ReactionEngine::selectOrdered(const ReactionRequest& request,
                                                         const std::vector<TovrelAsset>& assets,
                                                         const std::set<std::string>& excluding) {
  std::vector<TovrelAsset> available;
  // The temporary vector lives until the loop ends, so its assets can be moved out. Duplicates are
  // merged before the exclusion, which compares normalised ids and so drops an id as a whole.
  for (auto& asset : uniqueAssets(assets)) {
    if (!excluding.contains(normalizedID(asset.id))) available.push_back(std::move(asset));
  }

  const std::set<std::string> wanted = wantedCategories(request);
  std::vector<TovrelAsset> matching;
  for (const auto& asset : available) {
    const bool matches =
        std::any_of(asset.categories.begin(), asset.categories.end(),
                    [&wanted](const std::string& c) { return wanted.contains(normalizedCategory(c)); });
    if (matches) matching.push_back(asset);
  }
  // Categories are a preference, not a condition: when nothing available matches, everything
  // available stays in play. That is why matching assets are copied above and not moved out of the
  // list.
  std::vector<TovrelAsset> candidates =
      (!wanted.empty() && !matching.empty()) ? std::move(matching) : std::move(available);
  if (candidates.empty()) return std::nullopt;

  std::vector<TovrelAsset> ordered = assetOrder_(std::move(candidates));
  // The previous choice is dropped only if something else remains, so a single candidate can be
  // chosen repeatedly.
  if (lastAssetID_) {
    std::vector<TovrelAsset> fresh;
    for (const auto& asset : ordered) {
      if (normalizedID(asset.id) != *lastAssetID_) fresh.push_back(asset);
    }
    if (!fresh.empty()) ordered = std::move(fresh);
  }
  if (ordered.empty()) return std::nullopt;  // an asset order that dropped everything

  // An asset with a sound appears four times, so it is four times as likely.
  std::vector<const TovrelAsset*> weighted;
  // The pointers refer into `ordered`, which must not change from here on. With a sound on A and
  // none on B the list is A A A A B, so index 3 gives A and index 4 gives B.
  for (const auto& asset : ordered) {
    weighted.insert(weighted.end(), asset.audioURL ? 4 : 1, &asset);
  }
  const auto count = static_cast<std::int64_t>(weighted.size());
  // The clamp needs a count of at least 1, which the empty test above ensures.
  const std::int64_t index = std::clamp<std::int64_t>(randomIndex_(count), 0, count - 1);
  TovrelAsset chosen = *weighted[static_cast<std::size_t>(index)];
  lastAssetID_ = normalizedID(chosen.id);
  return chosen;
}

// What every choice from one state of a catalog asks of all its assets.
struct ReactionEngine::Prepared {
  std::uint64_t revision = 0;
  // The distinct assets (by normalised id, the last local one standing in for the first of its
  // id), in the default order.
  struct Item {
    std::uint32_t index;  // in the catalog
    std::uint32_t group;  // of its categories: the synced list's groups, then the folder's
    std::uint32_t weight;
  };
  std::vector<Item> ordered;
  std::vector<std::string> folderIDs;  // normalised, per folder asset
  // Each category group's categories, normalised.
  std::vector<std::vector<std::string>> groupCategories;
  // Where each id's asset stands in `ordered`: by the synced list's first entry of the id, and
  // by the normalised id of one only the folders hold.
  std::vector<std::int32_t> slotOfID;
  std::unordered_map<std::string, std::int32_t> folderSlots;
  std::vector<std::uint32_t> orderedAt;  // by slot

  std::optional<std::uint32_t> position(const CompactAssetList* list, const std::string& id) const {
    std::int32_t slot = -1;
    // The lookup mirrors how prepared() files assets: an id known to the synced list has its slot
    // under the list's entry, even if a folder asset supplies the content, and only other ids are
    // in folderSlots. A slot of -1 means that the catalog holds no asset for that entry.
    if (const auto entry = list ? list->findNormalizedID(id) : std::nullopt) slot = slotOfID[*entry];
    if (slot < 0) {
      const auto found = folderSlots.find(id);
      if (found == folderSlots.end() || found->second < 0) return std::nullopt;
      slot = found->second;
    }
    return orderedAt[static_cast<std::size_t>(slot)];
  }
};

// Builds the index in stages: merge duplicate ids into slots, number the category groups, sort the
// folder assets, then merge them with the synced order. The returned reference lasts until a call
// with another revision replaces the index.
const ReactionEngine::Prepared& ReactionEngine::prepared(const AssetCatalog& catalog) {
  // The revision is the whole cache key, so catalogs with different contents must not share one.
  if (prepared_ && prepared_->revision == catalog.revision()) return *prepared_;
  auto p = std::make_shared<Prepared>();
  p->revision = catalog.revision();
  const CompactAssetList* list = catalog.syncedList().get();
  const auto& kept = catalog.syncedKept();
  const auto& folder = catalog.folderAssets();
  // Assets are numbered as in the catalog: the kept synced ones from 0, then folder asset f at
  // synced + f. Comparing an index with `synced` tells the two kinds apart throughout.
  const auto synced = static_cast<std::uint32_t>(kept.size());
  const auto total = static_cast<std::uint32_t>(catalog.size());

  // The first asset of each normalised id holds its place; the last local one its content.
  struct Distinct {
    std::uint32_t position;
    std::uint32_t content;
  };
  std::vector<Distinct> distinct;
  distinct.reserve(total);
  p->slotOfID.assign(list ? list->size() : 0, -1);
  // Applies the same rule as uniqueAssets() to indices. If a synced asset 0 and a local folder
  // asset 7 share an id, the slot ends with position 0 and content 7. A later duplicate that isn't
  // local changes nothing.
  const auto place = [&distinct](std::int32_t& slot, std::uint32_t index, AssetSource source) {
    if (slot < 0) {
      slot = static_cast<std::int32_t>(distinct.size());
      distinct.push_back({index, index});
    } else if (source == AssetSource::local) {
      distinct[static_cast<std::size_t>(slot)].content = index;
    }
  };
  for (std::uint32_t k = 0; k < synced; ++k)
    place(p->slotOfID[list->firstWithSameID(kept[k])], k, list->source(kept[k]));

  const std::uint32_t listGroups = list ? static_cast<std::uint32_t>(list->categoryGroupEntries().size()) : 0;
  if (list) {
    std::vector<std::string> sharedCategories(list->sharedCount());
    std::vector<char> used(list->sharedCount(), 0);
    // Only tags that some group uses are normalised, and each just once, however many groups share
    // it.
    for (const auto entry : list->categoryGroupEntries())
      for (const auto tag : list->categories(entry)) used[tag] = 1;
    for (std::uint32_t i = 0; i < list->sharedCount(); ++i)
      if (used[i]) sharedCategories[i] = normalizedCategory(list->shared(i));
    // Groups are added in the order of categoryGroupEntries(), because categoryGroup() is later
    // used as an index into groupCategories.
    for (const auto entry : list->categoryGroupEntries()) {
      auto& categories = p->groupCategories.emplace_back();
      for (const auto tag : list->categories(entry)) categories.push_back(sharedCategories[tag]);
    }
  }
  std::vector<std::uint32_t> folderGroups(folder.size());
  std::map<std::vector<std::string>, std::uint32_t> folderGroupIndex;
  p->folderIDs.reserve(folder.size());
  for (std::uint32_t f = 0; f < folder.size(); ++f) {
    const TovrelAsset& asset = folder[f];
    std::string id = normalizedID(asset.id);
    const auto inList = list ? list->findNormalizedID(id) : std::nullopt;
    // A folder asset whose id the list knows shares the list's slot, which is what lets it replace
    // the synced asset. Otherwise its slot starts at -1 in folderSlots, and place() fills it at
    // once.
    std::int32_t& slot = inList ? p->slotOfID[*inList] : p->folderSlots.try_emplace(id, -1).first->second;
    place(slot, synced + f, asset.source);
    p->folderIDs.push_back(std::move(id));
    std::vector<std::string> categories;
    for (const auto& category : asset.categories) categories.push_back(normalizedCategory(category));
    // The number is computed before the insertion, so a new group gets the index at which the next
    // line appends it. After 3 list groups, the second new folder group gets 3 + 1 = 4. The same
    // categories in another order form a group of their own, which affects only sharing, not
    // matching.
    const auto [found, inserted] = folderGroupIndex.try_emplace(std::move(categories), listGroups + folderGroupIndex.size());
    if (inserted) p->groupCategories.push_back(found->first);
    folderGroups[f] = found->second;
  }

  // Maps a content index back to its slot; -1 marks an asset that lost its place to another with
  // the same id.
  std::vector<std::int32_t> slotOfContent(total, -1);
  for (std::size_t slot = 0; slot < distinct.size(); ++slot)
    slotOfContent[distinct[slot].content] = static_cast<std::int32_t>(slot);
  const auto positionOf = [&](std::uint32_t content) {
    return distinct[static_cast<std::size_t>(slotOfContent[content])].position;
  };
  const auto idOf = [&](std::uint32_t c) -> std::string_view {
    return c < synced ? list->normalizedID(kept[c]) : std::string_view(p->folderIDs[c - synced]);
  };
  // Has to give the same order as defaultAssetOrder(), and to agree with the list's prepared
  // order, or the merge below would search an unsorted range. The file is compared only when two
  // ids are equal after composition.
  const auto precedes = [&](std::uint32_t a, std::uint32_t b) {
    const auto sourceA = catalog.source(a);
    const auto sourceB = catalog.source(b);
    if (sourceA != sourceB) return sourceA == AssetSource::zavi && sourceB == AssetSource::local;
    const auto idA = canonicalComposed(idOf(a));
    const auto idB = canonicalComposed(idOf(b));
    if (idA != idB) return idA < idB;
    const auto fileA = canonicalComposed(catalog.asset(a).fileURL.native());
    const auto fileB = canonicalComposed(catalog.asset(b).fileURL.native());
    if (fileA != fileB) return fileA < fileB;
    return positionOf(a) < positionOf(b);  // as a stable sort leaves equals
  };

  std::vector<std::uint32_t> folderOrdered;
  for (const auto& d : distinct) {
    if (d.content >= synced) folderOrdered.push_back(d.content);
  }
  std::sort(folderOrdered.begin(), folderOrdered.end(), precedes);
  p->ordered.reserve(distinct.size());
  p->orderedAt.resize(distinct.size());
  // Must be called in final order, since an asset's place is the number appended before it. It
  // records that place by slot, so position() can find an id without a search through `ordered`.
  const auto append = [&](std::uint32_t c) {
    p->orderedAt[static_cast<std::size_t>(slotOfContent[c])] = static_cast<std::uint32_t>(p->ordered.size());
    if (c < synced) {
      const auto entry = kept[c];
      p->ordered.push_back({c, list->categoryGroup(entry), list->hasSound(entry) ? 4u : 1u});
    } else {
      p->ordered.push_back({c, folderGroups[c - synced], folder[c - synced].audioURL ? 4u : 1u});
    }
  };
  // The synced ones in the order the list prepared for all its entries, the folders' merged in.
  std::vector<std::uint32_t> syncedOrdered;
  if (list) {
    // Kept indices rise, so a list the filter kept whole needs no map back.
    const bool everyEntry = synced == list->size();
    // The inverse of `kept`, with -1 for entries the filter left out.
    std::vector<std::int32_t> keptAt(everyEntry ? 0 : list->size(), -1);
    for (std::uint32_t k = 0; !everyEntry && k < synced; ++k) keptAt[kept[k]] = static_cast<std::int32_t>(k);
    if (!folderOrdered.empty()) syncedOrdered.reserve(distinct.size());
    for (const auto entry : list->order()) {
      const auto k = everyEntry ? static_cast<std::int32_t>(entry) : keptAt[entry];
      // Skips entries that are not in the catalog and those whose content a duplicate has
      // replaced; a local folder replacement comes in through folderOrdered instead.
      if (k < 0 || slotOfContent[static_cast<std::size_t>(k)] < 0) continue;
      // Without folder assets there is nothing to merge, so the entries go straight into the
      // result.
      if (folderOrdered.empty()) {
        append(static_cast<std::uint32_t>(k));
      } else {
        syncedOrdered.push_back(static_cast<std::uint32_t>(k));
      }
    }
  }
  auto from = syncedOrdered.begin();
  for (const auto c : folderOrdered) {
    // Both lists are sorted, so each search can start where the last one ended. For assets of one
    // source, synced a, c, e and folder b, d come out as a, b, c, d, e.
    const auto at = std::partition_point(from, syncedOrdered.end(), [&](std::uint32_t x) { return precedes(x, c); });
    std::for_each(from, at, append);
    append(c);
    from = at;
  }
  std::for_each(from, syncedOrdered.end(), append);
  // Stored only when complete, so an exception on the way leaves the earlier index in place.
  prepared_ = std::move(p);
  return *prepared_;
}

std::optional<TovrelAsset> ReactionEngine::selectAsset(const ReactionRequest& request, const AssetCatalog& catalog,
                                                       const std::set<std::string>& excluding) {
  // A custom order takes whole assets, so here each one has to be built from the catalog first.
  if (!ordersByDefault()) {
    std::vector<TovrelAsset> assets;
    assets.reserve(catalog.size());
    for (std::size_t i = 0; i < catalog.size(); ++i) assets.push_back(catalog.asset(i));
    return selectOrdered(request, assets, excluding);
  }
  const Prepared& p = prepared(catalog);
  const CompactAssetList* list = catalog.syncedList().get();
  const std::set<std::string> wanted = wantedCategories(request);
  // Matching is settled once per group, so the passes over the assets need only a table lookup.
  std::vector<char> groupMatches(p.groupCategories.size(), 0);
  for (std::size_t g = 0; g < groupMatches.size(); ++g) {
    const auto& categories = p.groupCategories[g];
    groupMatches[g] = std::any_of(categories.begin(), categories.end(),
                                  [&wanted](const std::string& c) { return wanted.contains(c); });
  }
  // Ids are distinct among the candidates, so each excluded id and the last choice name one at most.
  std::vector<char> excluded;
  if (!excluding.empty()) {
    excluded.assign(p.ordered.size(), 0);
    // Ids must arrive normalised to be found; those the catalog doesn't hold are ignored.
    for (const auto& id : excluding)
      if (const auto at = p.position(list, id)) excluded[*at] = 1;
  }
  constexpr std::uint32_t kNone = UINT32_MAX;
  // kNone equals no index in `ordered`, so without a previous choice still in the catalog each
  // asset counts as fresh.
  const std::uint32_t last = lastAssetID_ ? p.position(list, *lastAssetID_).value_or(kNone) : kNone;

  // Weights of the available assets [0] and of those that match [1]; all of them [.][0], those
  // other than the last choice [.][1]. An asset with a sound weighs four.
  std::int64_t weights[2][2] = {};
  const bool byCategory = !wanted.empty();
  for (std::uint32_t i = 0; i < p.ordered.size(); ++i) {
    if (!excluded.empty() && excluded[i]) continue;
    const auto& item = p.ordered[i];
    const std::int64_t fresh = last != i ? item.weight : 0;
    weights[0][0] += item.weight;
    weights[0][1] += fresh;
    if (byCategory && groupMatches[item.group]) {
      weights[1][0] += item.weight;
      weights[1][1] += fresh;
    }
  }
  // Exclusions are already taken out of the sums, so if all matching assets are excluded the
  // choice falls back on the rest.
  const int set = byCategory && weights[1][0] > 0 ? 1 : 0;
  if (weights[set][0] == 0) return std::nullopt;
  // Freshness is judged within the chosen set: if the last choice is the only match it is
  // repeated, even when assets outside the category are available.
  const bool freshOnly = weights[set][1] > 0;
  const std::int64_t count = weights[set][freshOnly ? 1 : 0];
  const std::int64_t index = std::clamp<std::int64_t>(randomIndex_(count), 0, count - 1);

  std::int64_t passed = 0;
  for (std::uint32_t i = 0; i < p.ordered.size(); ++i) {
    const auto& item = p.ordered[i];
    // These tests must skip exactly what the sums above left out, or the index would land on the
    // wrong asset or run past the end.
    if ((!excluded.empty() && excluded[i]) || (set == 1 && !groupMatches[item.group]) || (freshOnly && last == i))
      continue;
    // Finds the asset whose share of the running sum holds the index. With weights 4, 1, 4 and
    // index 4, the sum reaches 4 and then 5, so the second asset is chosen.
    passed += item.weight;
    if (index < passed) {
      TovrelAsset chosen = catalog.asset(item.index);
      lastAssetID_ = normalizedID(chosen.id);
      return chosen;
    }
  }
  return std::nullopt;  // not reached: the weights counted these assets
}

// Ids that differ only in case or surrounding whitespace are one asset to the engine, so compare
// ids only in this form.
std::string ReactionEngine::normalizedID(std::string_view id) {
  return lowercased(trimmedWhitespace(id));
}

// Tries the aliases with dashes and then without. "Thumbs_Up" becomes "thumbs-up", which is no
// key, then "thumbsup", which leads back to "thumbs-up". A name without an alias keeps its dashes,
// so "Big Smile" gives "big-smile".
std::string ReactionEngine::normalizedCategory(std::string_view category) {
  std::string dashed = lowercased(trimmedWhitespace(category));
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  std::replace(dashed.begin(), dashed.end(), ' ', '-');
  const auto& aliases = categoryAliases();
  if (const auto found = aliases.find(dashed); found != aliases.end()) return found->second;
  std::string compact = dashed;
  std::erase(compact, '-');
  if (const auto found = aliases.find(compact); found != aliases.end()) return found->second;
  return dashed;
}

std::vector<TovrelAsset> ReactionEngine::uniqueAssets(const std::vector<TovrelAsset>& assets) {
  std::vector<TovrelAsset> result;
  std::unordered_map<std::string, std::size_t> positions;
  for (const auto& asset : assets) {
    // emplace leaves an existing entry alone, so the stored position stays that of the first asset
    // with the id.
    const auto [found, inserted] = positions.emplace(normalizedID(asset.id), result.size());
    if (inserted) {
      result.push_back(asset);
    } else if (asset.source == AssetSource::local) {
      result[found->second] = asset;  // the last local one wins, at the first one's place
    }
  }
  return result;
}

bool ReactionEngine::assetOrderPrecedes(const TovrelAsset& a, const TovrelAsset& b) {
  return pellowynd::assetOrderPrecedes(a.source, normalizedID(a.id), a.fileURL.native(), b.source, normalizedID(b.id),
                                       b.fileURL.native());
}

std::vector<TovrelAsset> ReactionEngine::defaultAssetOrder(std::vector<TovrelAsset> assets) {
  // The sort is stable so that assets equal in source, id and file keep their incoming order,
  // which prepared() reproduces by comparing positions.
  std::stable_sort(assets.begin(), assets.end(), assetOrderPrecedes);
  return assets;
}

std::int64_t ReactionEngine::defaultRandomIndex(std::int64_t count) {
  // One generator per thread, seeded on its first use, so calls from different threads share no
  // state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Raising the count to at least 1 keeps the range valid, so a count of 0 or less gives index 0.
  return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(count, 1) - 1)(generator);
}

}  // namespace pellowynd
