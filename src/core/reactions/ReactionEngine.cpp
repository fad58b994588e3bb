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
  if (activePriority_ && policy.priority < *activePriority_) return std::nullopt;

  ReactionRequest accepted{event, policy.categories, policy.priority, at};
  lastRequestDates_[event] = at;
  activePriority_ = policy.priority;
  return accepted;
}

std::optional<TovrelAsset> ReactionEngine::selectAsset(const ReactionRequest& request,
                                                       const std::vector<TovrelAsset>& assets,
                                                       const std::set<std::string>& excluding) {
  std::vector<TovrelAsset> available;
  for (auto& asset : uniqueAssets(assets)) {
    if (!excluding.contains(normalizedID(asset.id))) available.push_back(std::move(asset));
  }

  const auto& categories = (!request.categories.empty() || request.event == TovrelReactionEvent::manual)
                               ? request.categories
                               : policies().at(request.event).categories;
  std::set<std::string> wanted;
  for (const auto& category : categories) wanted.insert(normalizedCategory(category));

  std::vector<TovrelAsset> matching;
  for (const auto& asset : available) {
    const bool matches =
        std::any_of(asset.categories.begin(), asset.categories.end(),
                    [&wanted](const std::string& c) { return wanted.contains(normalizedCategory(c)); });
    if (matches) matching.push_back(asset);
  }
  std::vector<TovrelAsset> candidates =
      (!wanted.empty() && !matching.empty()) ? std::move(matching) : std::move(available);
  if (candidates.empty()) return std::nullopt;

  std::vector<TovrelAsset> ordered = assetOrder_(std::move(candidates));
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
  for (const auto& asset : ordered) {
    weighted.insert(weighted.end(), asset.audioURL ? 4 : 1, &asset);
  }
  const auto count = static_cast<std::int64_t>(weighted.size());
  const std::int64_t index = std::clamp<std::int64_t>(randomIndex_(count), 0, count - 1);
  TovrelAsset chosen = *weighted[static_cast<std::size_t>(index)];
  lastAssetID_ = normalizedID(chosen.id);
  return chosen;
}

std::string ReactionEngine::normalizedID(std::string_view id) {
  return lowercased(trimmedWhitespace(id));
}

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
  if (a.source != b.source) return a.source == AssetSource::zavi && b.source == AssetSource::local;
  const auto idA = canonicalComposed(normalizedID(a.id));
  const auto idB = canonicalComposed(normalizedID(b.id));
  if (idA != idB) return idA < idB;
  return canonicalComposed(a.fileURL.native()) < canonicalComposed(b.fileURL.native());
}

std::vector<TovrelAsset> ReactionEngine::defaultAssetOrder(std::vector<TovrelAsset> assets) {
  std::stable_sort(assets.begin(), assets.end(), assetOrderPrecedes);
  return assets;
}

std::int64_t ReactionEngine::defaultRandomIndex(std::int64_t count) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(count, 1) - 1)(generator);
}

}  // namespace pellowynd
