#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/support/Clock.h"
#include "core/reactions/ReactionRequest.h"
#include "core/catalog/AssetCatalog.h"
#include "core/catalog/TovrelAsset.h"

namespace pellowynd {

// Decides whether an event may react now (cooldown per event, the priority of the reaction in
// progress, one activation reaction per run) and picks the asset for an accepted request.
// Main thread only; holds no timers.
class ReactionEngine {
 public:
  struct Policy {
    std::vector<std::string> categories;
    ReactionPriority priority;
  };
  using DateFunction = std::function<Clock::Date()>;
  using AssetOrder = std::function<std::vector<TovrelAsset>(std::vector<TovrelAsset>)>;
  // Given a count of at least 1, an index; out-of-range answers are clamped by the engine.
  using RandomIndex = std::function<std::int64_t(std::int64_t)>;

  ReactionEngine(double cooldown, DateFunction clock, AssetOrder assetOrder = defaultAssetOrder,
                 RandomIndex randomIndex = defaultRandomIndex);

  // The date the caller should pass to request().
  Clock::Date now() const { return clock_(); }

  // Accepts (recording the date and raising the active priority) or refuses the event.
  std::optional<ReactionRequest> request(TovrelReactionEvent event, Clock::Date at);

  // One asset of the catalog for the request, avoiding the previous choice where another
  // candidate exists; assets with a sound weigh four times as much. `excluding` holds
  // normalised ids. Returns none, and remembers nothing, when no asset is left. Of a catalog
  // with many assets only the chosen one is made whole; what the choice asks of every asset is
  // prepared once per state of the catalog.
  std::optional<TovrelAsset> selectAsset(const ReactionRequest& request, const AssetCatalog& catalog,
                                         const std::set<std::string>& excluding);
  std::optional<TovrelAsset> selectAsset(const ReactionRequest& request,
                                         const std::vector<TovrelAsset>& assets,
                                         const std::set<std::string>& excluding);

  // The coordinator clears it whenever a reaction ends or no asset was found.
  std::optional<ReactionPriority> activePriority() const { return activePriority_; }
  void setActivePriority(std::optional<ReactionPriority> priority) { activePriority_ = priority; }

  bool hasActivated() const { return hasActivated_; }
  const std::optional<std::string>& lastAssetID() const { return lastAssetID_; }

  static const std::map<TovrelReactionEvent, Policy>& policies();
  static const std::map<std::string, std::string>& categoryAliases();

  static std::string normalizedCategory(std::string_view category);
  static std::string normalizedID(std::string_view id);
  static std::vector<TovrelAsset> uniqueAssets(const std::vector<TovrelAsset>& assets);
  static bool assetOrderPrecedes(const TovrelAsset& a, const TovrelAsset& b);
  static std::vector<TovrelAsset> defaultAssetOrder(std::vector<TovrelAsset> assets);
  static std::int64_t defaultRandomIndex(std::int64_t count);

 private:
  struct Prepared;
  const Prepared& prepared(const AssetCatalog& catalog);
  // The categories a request asks for, normalised.
  std::set<std::string> wantedCategories(const ReactionRequest& request) const;
  // Through an asset order of the caller's, which sees every candidate whole.
  std::optional<TovrelAsset> selectOrdered(const ReactionRequest& request, const std::vector<TovrelAsset>& assets,
                                           const std::set<std::string>& excluding);
  bool ordersByDefault() const;

  double cooldown_;
  DateFunction clock_;
  AssetOrder assetOrder_;
  RandomIndex randomIndex_;
  std::map<TovrelReactionEvent, Clock::Date> lastRequestDates_;
  std::optional<ReactionPriority> activePriority_;
  bool hasActivated_ = false;
  std::optional<std::string> lastAssetID_;
  std::shared_ptr<const Prepared> prepared_;  // for the catalog state chosen from last
};

}  // namespace pellowynd
