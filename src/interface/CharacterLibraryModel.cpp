/*
 * Presents the state's filtered characters as a list model. rows_ holds positions in the state's
 * record list, and lookups go through it to the live records, so it must be renewed when the
 * records or the filter change. The subscription sees to that: new records cause a full reset
 * through reload(), while search and settings changes go through applyFilter(), which reports just
 * the rows that come and go.
 */
#include "interface/CharacterLibraryModel.h"

#include "core/characters/CharacterKinds.h"

namespace pellowynd {

namespace {

QString sourceLabel(CharacterSource source) {
  QString text = QString::fromStdString(std::string(storedText(source)));
  // The check keeps an empty text from being indexed.
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

CharacterLibraryModel::CharacterLibraryModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state), rows_(state.filteredCharacterIndices()) {
  subscription_ = state_.subscribe([this](AppStateField field) {
    switch (field) {
      // Old positions mean nothing in a new record list, so they cannot be compared with the new
      // ones and the model is reset.
      case AppStateField::characterRecords:
        reload();
        break;
      case AppStateField::characterSearch:
        applyFilter();
        break;
      case AppStateField::settings:
        applyFilter();
        // The selected id is part of the settings and can change while the rows stay the same, in
        // which case applyFilter() returns without a signal.
        emit selectedRowChanged();
        break;
      default:
        break;
    }
  });
}

int CharacterLibraryModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, which is a row, has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CharacterLibraryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const CharacterRecord& record = state_.characterRecords()[rows_[static_cast<std::size_t>(index.row())]];
  switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
      return QString::fromStdString(record.displayName);
    case IdRole:
      return QString::fromStdString(record.id);
    case SeriesRole:
      return QString::fromStdString(record.series);
    case SourceRole:
      return sourceLabel(record.source);
    case SubtitleRole:
      return QString::fromStdString(record.series) + QStringLiteral(" \u00B7 ") + sourceLabel(record.source);
    default:
      return {};
  }
}

QHash<int, QByteArray> CharacterLibraryModel::roleNames() const {
  return {{IdRole, "characterId"},
          {DisplayNameRole, "displayName"},
          {SeriesRole, "series"},
          {SourceRole, "source"},
          {SubtitleRole, "subtitle"}};
}

int CharacterLibraryModel::selectedRow() const {
  const auto& selected = state_.settings().character.selectedID;
  // The result is -1 both without a selection and when the filter hides the selected character.
  if (!selected) return -1;
  const auto& records = state_.characterRecords();
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (records[rows_[row]].id == *selected) return static_cast<int>(row);
  }
  return -1;
}

QString CharacterLibraryModel::idAt(int row) const {
  // Callers such as selectRow() take the empty id as no choice, so a row of -1 is harmless.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  return QString::fromStdString(state_.characterRecords()[rows_[static_cast<std::size_t>(row)]].id);
}

void CharacterLibraryModel::reload() {
  beginResetModel();
  rows_ = state_.filteredCharacterIndices();
  endResetModel();
  emit selectedRowChanged();
}

// Both lists are increasing positions in the same records, so one merge walk finds the runs of
// rows to remove and to insert.
void CharacterLibraryModel::applyFilter() {
  // A copy, because the loop edits rows_ while i still walks the old list. i and j index the old
  // and new lists, and row is the place reached in the partly updated rows_.
  const std::vector<std::size_t> before = rows_;
  const std::vector<std::size_t> after = state_.filteredCharacterIndices();
  if (before == after) return;
  std::size_t i = 0;
  std::size_t j = 0;
  int row = 0;
  while (i < before.size() || j < after.size()) {
    // From 0, 2, 3, 5 to 0, 3, 4: 0 matches, 2 is removed at row 1, 3 matches, 4 is inserted at
    // row 2, and 5 is removed at row 3.
    const bool removing = i < before.size() && (j >= after.size() || before[i] < after[j]);
    const bool inserting = !removing && j < after.size() && (i >= before.size() || after[j] < before[i]);
    if (removing) {
      const std::size_t start = i;
      while (i < before.size() && (j >= after.size() || before[i] < after[j])) ++i;
      const int count = static_cast<int>(i - start);
      // Qt expects an inclusive range, and rows_ must change between the begin and end calls. row
      // stays put afterwards, since the next old row moves up into its place.
      beginRemoveRows({}, row, row + count - 1);
      rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
      endRemoveRows();
    } else if (inserting) {
      const std::size_t start = j;
      while (j < after.size() && (i >= before.size() || after[j] < before[i])) ++j;
      const int count = static_cast<int>(j - start);
      beginInsertRows({}, row, row + count - 1);
      rows_.insert(rows_.begin() + row, after.begin() + static_cast<std::ptrdiff_t>(start),
                   after.begin() + static_cast<std::ptrdiff_t>(j));
      endInsertRows();
      // Steps past the inserted rows to the old row they pushed down.
      row += count;
    } else {
      ++i;
      ++j;
      ++row;
    }
  }
  // Rows added or removed above the selected character change its row number even though its id is
  // the same.
  emit selectedRowChanged();
}

}  // namespace pellowynd
