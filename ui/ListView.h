// The report lists of the dialog windows: columns with widths in twips, grid
// lines, full-row selection, no editing, and optionally a check box at the
// start of every row.
#pragma once

#include <QStringList>

#include <vector>

class QTableWidget;
class QWidget;

namespace ui {

struct ListColumn {
  const char* caption;
  int twips;
};

// Pixels at 96 dots per inch (15 twips a pixel).
inline int TwipsToPixels(int twips) { return (twips + 7) / 15; }

QTableWidget* MakeReportList(QWidget* parent, const char* objectName, const std::vector<ListColumn>& columns);

// Empties the list and sets its columns back to their widths.
void ResetReportList(QTableWidget* list, const std::vector<ListColumn>& columns);

// Widens each column whose caption or cells need more than its width, so
// that texts show whole at the desktop's font (the list scrolls sideways);
// no column becomes narrower than its own width.
void FitColumnsToTexts(QTableWidget* list, const std::vector<ListColumn>& columns);

// Lists that fill while a scan runs (the result lists): the design's widths
// were made for an 8-point font, so they are scaled by how much wider this
// list's font is, and the column `fillColumn` (the one that holds paths)
// also takes the width left over; the user can resize every column. Rows
// show their whole texts as tooltips.
QTableWidget* MakeReadableList(QWidget* parent, const char* objectName, const std::vector<ListColumn>& columns,
                               int fillColumn);
// Empties the list and sets its columns back to those widths.
void ResetReadableList(QTableWidget* list);
// `twips` of the design as pixels at this list's font.
int ScaledWidth(const QTableWidget* list, int twips);

// Appends one row; with `checkable` its first cell has an unchecked box.
void AppendListRow(QTableWidget* list, const QStringList& texts, bool checkable);

bool IsRowChecked(const QTableWidget* list, int row);
void SetRowChecked(QTableWidget* list, int row, bool checked);
int CountCheckedRows(const QTableWidget* list);

// Removes every checked row, from the top.
void RemoveCheckedRows(QTableWidget* list);

}  // namespace ui
