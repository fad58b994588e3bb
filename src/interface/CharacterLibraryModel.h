#pragma once

#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "core/state/AppState.h"

namespace pellowynd {

// The rows of the character library: AppState's filtered records, in order. A change of the
// search text or the source filter removes and inserts only the rows that change, so the list
// keeps its scroll position and selection while the user types; a new set of records resets it.
// Main thread only.
class CharacterLibraryModel : public QAbstractListModel {
  Q_OBJECT
  // The row of the selected character, or -1 when it is not listed.
  Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)

 public:
  enum Role { IdRole = Qt::UserRole + 1, DisplayNameRole, SeriesRole, SourceRole, SubtitleRole };

  // The state must outlive the model.
  explicit CharacterLibraryModel(AppState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int selectedRow() const;
  Q_INVOKABLE QString idAt(int row) const;

 signals:
  void selectedRowChanged();

 private:
  void applyFilter();
  void reload();

  AppState& state_;
  std::vector<std::size_t> rows_;  // positions in state_.characterRecords()
  std::shared_ptr<void> subscription_;
};

}  // namespace pellowynd
