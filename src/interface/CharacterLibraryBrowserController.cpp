/*
 * Connects one character browser view to the application state: it offers a row model, a preview
 * model and the favourite toggle's values, and passes the user's choices back. attach() rebuilds
 * the models for a new bridge and subscribes to the state; after that stateChanged() announces
 * changes and loads a preview when the location differs. User actions select through the state or
 * commit settings, and the members here are not edited to match.
 */
#include "interface/CharacterLibraryBrowserController.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/qt/QtMainQueue.h"

namespace pellowynd {

CharacterLibraryBrowserController::CharacterLibraryBrowserController(QObject* parent) : QObject(parent) {}

CharacterLibraryBrowserController::~CharacterLibraryBrowserController() {
  // The models go before the queue their loads deliver through.
  subscription_.reset();
  preview_.reset();
  library_.reset();
}

// An object of another type casts to null and so detaches the controller, leaving it without
// models.
void CharacterLibraryBrowserController::setBridge(QObject* bridge) {
  auto* typed = qobject_cast<AppStateBridge*>(bridge);
  if (typed == bridge_) return;
  bridge_ = typed;
  attach();
}

void CharacterLibraryBrowserController::setPreviewDimension(int points) {
  if (points == previewDimension_) return;
  previewDimension_ = points;
  // makePreview() dereferences mainQueue_, which attach() creates with the first bridge. Before
  // that the size is only stored, and attach() uses it later.
  if (bridge_) makePreview();
}

// The preview is decoded to the pane's size in device pixels, so each cached preview costs its
// display size whatever the artwork file's.
void CharacterLibraryBrowserController::makePreview() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double ratio = screen ? std::clamp(screen->devicePixelRatio(), 1.0, 8.0) : 1.0;
  // Rounded up so the image is not smaller than the pane: 210 points at a ratio of 1.25 is 262.5,
  // giving 263 pixels.
  const int side = static_cast<int>(std::ceil(std::max(1, previewDimension_) * ratio));
  preview_ = std::make_unique<CharacterPreviewModel>(*mainQueue_, side);
  // Announced before the load starts, so the view can bind to the new model ahead of its first
  // result.
  emit previewChanged();
  preview_->load(previewLocation_);
}

void CharacterLibraryBrowserController::attach() {
  // The subscription ends first, so no state change reaches stateChanged() while the models are
  // being replaced.
  subscription_.reset();
  preview_.reset();
  library_.reset();
  previewLocation_ = QUrl();
  if (bridge_) {
    // Made once and kept across bridges, since preview models hold a reference to it.
    if (!mainQueue_) mainQueue_ = std::make_unique<QtMainQueue>();
    AppState& state = bridge_->state();
    library_ = std::make_unique<CharacterLibraryModel>(state);
    subscription_ = state.subscribe([this](AppStateField field) { stateChanged(field); });
    previewLocation_ = previewLocation();
  }
  // Emitted once the library and location are in place, because connected slots may read the
  // getters at once. This signal also covers the library property.
  emit bridgeChanged();
  if (bridge_) makePreview();
  emit previewLocationChanged();
  emit selectionChanged();
}

QUrl CharacterLibraryBrowserController::previewLocation() const {
  if (!bridge_) return {};
  const AppState& state = bridge_->state();
  const auto record = state.selectedCharacterRecord();
  if (!record || !state.resolveCharacterPreview) return {};
  // The layout takes part in the lookup, so a settings change can move the preview without a new
  // selection.
  const auto location = state.resolveCharacterPreview(*record, state.settings().character.layout);
  if (!location) return {};
  return QUrl::fromLocalFile(QString::fromStdString(location.value().string()));
}

bool CharacterLibraryBrowserController::isFavorite() const {
  if (!bridge_) return false;
  const auto& character = bridge_->state().settings().character;
  if (!character.selectedID) return false;
  return std::find(character.favoriteIDs.begin(), character.favoriteIDs.end(), *character.selectedID) !=
         character.favoriteIDs.end();
}

bool CharacterLibraryBrowserController::favoriteEnabled() const {
  // Needs a record, whereas isFavorite() looks only at the selected id. An id without a record can
  // therefore read as a favourite while the toggle is disabled.
  return bridge_ && bridge_->state().selectedCharacterRecord().has_value();
}

void CharacterLibraryBrowserController::selectRow(int row) {
  if (!library_ || !bridge_) return;
  const QString id = library_->idAt(row);
  if (id.isEmpty()) return;  // deselecting changes nothing
  bridge_->state().selectCharacter(id.toStdString());
}

void CharacterLibraryBrowserController::setFavorite(bool on) {
  if (!bridge_) return;
  TovrelSettings copy = bridge_->state().settings();
  if (!copy.character.selectedID) return;
  const std::string id = *copy.character.selectedID;
  auto& favorites = copy.character.favoriteIDs;
  // With favourites a, b, a and a selected, this leaves b; turning the toggle on then gives b, a.
  // The edit is made on a copy and takes effect through the commit.
  favorites.erase(std::remove(favorites.begin(), favorites.end(), id), favorites.end());
  if (on) favorites.push_back(id);
  bridge_->coordinator().commit(copy);
}

void CharacterLibraryBrowserController::refreshPreview() {
  if (!preview_) return;
  previewLocation_ = previewLocation();
  emit previewLocationChanged();
  preview_->load(previewLocation_);
}

// A new location starts a new preview load; the same location does not, even when the file
// behind it changed (it is read again when the view next comes on screen).
void CharacterLibraryBrowserController::stateChanged(AppStateField field) {
  // Selection, favourites and layout live in the settings, and the record lookup depends on the
  // records. Other fields do not affect what is shown here.
  if (field != AppStateField::settings && field != AppStateField::characterRecords) return;
  emit selectionChanged();
  const QUrl location = previewLocation();
  if (location == previewLocation_) return;
  previewLocation_ = location;
  emit previewLocationChanged();
  if (preview_) preview_->load(previewLocation_);
}

}  // namespace pellowynd
