#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "interface/AppStateBridge.h"
#include "interface/CharacterLibraryModel.h"
#include "interface/CharacterPreviewModel.h"

namespace pellowynd {

class MainQueue;

// What one character library browser needs beyond the bridge: its rows, its own preview model
// and loader (two browsers share no preview cache), the preview location and the favourite
// toggle. Made by the browser's QML document, which sets `bridge` and `previewDimension`.
// Main thread only.
class CharacterLibraryBrowserController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
  Q_PROPERTY(int previewDimension READ previewDimension WRITE setPreviewDimension NOTIFY previewChanged)
  Q_PROPERTY(QObject* library READ library NOTIFY bridgeChanged)
  Q_PROPERTY(QObject* preview READ preview NOTIFY previewChanged)
  Q_PROPERTY(bool hasPreviewLocation READ hasPreviewLocation NOTIFY previewLocationChanged)
  Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY selectionChanged)
  Q_PROPERTY(bool favoriteEnabled READ favoriteEnabled NOTIFY selectionChanged)

 public:
  explicit CharacterLibraryBrowserController(QObject* parent = nullptr);
  ~CharacterLibraryBrowserController() override;

  QObject* bridge() const { return bridge_; }
  void setBridge(QObject* bridge);
  int previewDimension() const { return previewDimension_; }
  void setPreviewDimension(int points);
  QObject* library() const { return library_.get(); }
  CharacterPreviewModel* preview() const { return preview_.get(); }

  // Where the preview comes from: the artwork the resolver names for the selected record and the
  // layout; empty when there is no selected record, no resolver, or the resolver fails.
  QUrl previewLocation() const;
  bool hasPreviewLocation() const { return !previewLocation_.isEmpty(); }
  bool isFavorite() const;
  bool favoriteEnabled() const;

  // A row was chosen: its character becomes the selection at once.
  Q_INVOKABLE void selectRow(int row);
  // Turning the toggle on leaves exactly one copy of the id, at the end of the favourites;
  // turning it off removes every copy.
  Q_INVOKABLE void setFavorite(bool on);
  // Loads the preview for the present location; the view calls it when it comes on screen.
  Q_INVOKABLE void refreshPreview();

 signals:
  void bridgeChanged();
  void previewChanged();
  void previewLocationChanged();
  void selectionChanged();

 private:
  void attach();
  void makePreview();
  void stateChanged(AppStateField field);

  QPointer<AppStateBridge> bridge_;
  int previewDimension_ = 210;
  std::unique_ptr<MainQueue> mainQueue_;
  std::unique_ptr<CharacterLibraryModel> library_;
  std::unique_ptr<CharacterPreviewModel> preview_;
  std::shared_ptr<void> subscription_;
  QUrl previewLocation_;
};

}  // namespace pellowynd
