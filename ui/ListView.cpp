/*
 * Builds and maintains the dialogs' QTableWidget report lists. Column widths come from the design
 * in twips. Plain report lists use those widths converted to pixels. Readable lists scale them by
 * the font's average character width and keep a ReadableColumns helper, a child of the list, that
 * reapplies the widths on every viewport resize. Row helpers add items with tooltips and an
 * optional check box in column 0, then count or remove the checked rows.
 */
#include "ui/ListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace ui {

// Column widths are set by ResetReportList, so creating a list and resetting one give the same
// widths.
QTableWidget* MakeReportList(QWidget* parent, const char* objectName, const std::vector<ListColumn>& columns) {
  auto* list = new QTableWidget(parent);
  list->setObjectName(QString::fromLatin1(objectName));
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList captions;
  for (const ListColumn& c : columns) captions << QString::fromUtf8(c.caption);
  list->setHorizontalHeaderLabels(captions);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->verticalHeader()->hide();
  list->verticalHeader()->setDefaultSectionSize(20);
  list->setWordWrap(false);
  list->setShowGrid(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ResetReportList(list, columns);
  return list;
}

void ResetReportList(QTableWidget* list, const std::vector<ListColumn>& columns) {
  // Removing every row also deletes the rows' items.
  list->setRowCount(0);
  for (size_t c = 0; c < columns.size(); ++c) {
    list->setColumnWidth(static_cast<int>(c), TwipsToPixels(columns[c].twips));
  }
}

// resizeColumnToContents may shrink a column; taking the max with the design width means columns
// only ever grow.
void FitColumnsToTexts(QTableWidget* list, const std::vector<ListColumn>& columns) {
  for (size_t c = 0; c < columns.size(); ++c) {
    const int column = static_cast<int>(c);
    list->resizeColumnToContents(column);
    list->setColumnWidth(column, std::max(list->columnWidth(column), TwipsToPixels(columns[c].twips)));
  }
}

namespace {

// The average character width, in pixels, of the 8-point font the design's
// widths were made for.
constexpr double kDesignCharWidth = 5.0;

// Keeps a readable list's widths: its columns and the one that takes the
// rest, re-applied when the list changes size.
class ReadableColumns final : public QObject {
 public:
  // Parented to the list, so it is deleted with it. It filters the viewport, because the viewport
  // is what changes size when the list is resized.
  ReadableColumns(QTableWidget* list, std::vector<ListColumn> columns, int fill)
      : QObject(list), list_(list), columns_(std::move(columns)), fill_(fill) {
    list->viewport()->installEventFilter(this);
  }
  // Sets each column to its scaled width and adds up those outside the fill column. The fill
  // column then gets the viewport width minus that sum minus 2, but never less than its own scaled
  // width. For example, with an 800-pixel viewport and others of 300, the fill column gets 498.
  void Apply() {
    int others = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const int width = ScaledWidth(list_, columns_[c].twips);
      list_->setColumnWidth(static_cast<int>(c), width);
      if (static_cast<int>(c) != fill_) others += width;
    }
    // With no valid fill column, only the scaled widths are applied.
    if (fill_ < 0 || fill_ >= static_cast<int>(columns_.size())) return;
    const int rest = list_->viewport()->width() - others - 2;
    list_->setColumnWidth(fill_, std::max(list_->columnWidth(fill_), rest));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returns the base result, so the resize still reaches the viewport.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) Apply();
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableWidget* list_;
  std::vector<ListColumn> columns_;
  int fill_;
};

}  // namespace

// The scale never goes below 1, so a font narrower than the design keeps the design widths. With
// an average width of 7 the scale is 1.4, and 1500 twips (100 pixels) becomes 140.
int ScaledWidth(const QTableWidget* list, int twips) {
  const double scale = std::max(1.0, list->fontMetrics().averageCharWidth() / kDesignCharWidth);
  return static_cast<int>(TwipsToPixels(twips) * scale + 0.5);
}

QTableWidget* MakeReadableList(QWidget* parent, const char* objectName, const std::vector<ListColumn>& columns,
                               int fillColumn) {
  QTableWidget* list = MakeReportList(parent, objectName, columns);
  list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Row height follows the font height plus 6 pixels instead of the fixed 20.
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
  (new ReadableColumns(list, columns, fillColumn))->Apply();
  return list;
}

void ResetReadableList(QTableWidget* list) {
  list->setRowCount(0);
  // A plain report list has no ReadableColumns child, so for it only the rows are cleared.
  for (QObject* child : list->children()) {
    if (auto* widths = dynamic_cast<ReadableColumns*>(child)) widths->Apply();
  }
}

void AppendListRow(QTableWidget* list, const QStringList& texts, bool checkable) {
  const int row = list->rowCount();
  list->insertRow(row);
  // One item per text. Only column 0 of a checkable row gets a box, and it starts unchecked.
  for (int c = 0; c < texts.size(); ++c) {
    auto* item = new QTableWidgetItem(texts[c]);
    item->setToolTip(texts[c]);
    const bool box = checkable && c == 0;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (box ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (box) item->setCheckState(Qt::Unchecked);
    list->setItem(row, c, item);
  }
}

// The row must exist and have an item in column 0, as AppendListRow provides.
bool IsRowChecked(const QTableWidget* list, int row) { return list->item(row, 0)->checkState() == Qt::Checked; }

void SetRowChecked(QTableWidget* list, int row, bool checked) {
  list->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

int CountCheckedRows(const QTableWidget* list) {
  int n = 0;
  for (int r = 0; r < list->rowCount(); ++r) n += IsRowChecked(list, r) ? 1 : 0;
  return n;
}

// The index advances only past rows that are kept, because removing a row moves the next one into
// index r.
void RemoveCheckedRows(QTableWidget* list) {
  for (int r = 0; r < list->rowCount();) {
    if (IsRowChecked(list, r)) {
      list->removeRow(r);
    } else {
      ++r;
    }
  }
}

}  // namespace ui
