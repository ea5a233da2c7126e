/*
 * Builds the scan history dialog from the entries scanner::ListScanHistory returns at
 * construction, one row per entry in the same order, and opens a chosen entry's report in a reused
 * fReport. The list is read once and not refreshed while the dialog is open. OpenSelected relies
 * on row numbers and entries_ indices matching.
 */
#include "scanner/ui/fScanHistory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "scanner/ui/fReport.h"
#include "ui/ListView.h"

namespace {

// These widths are summed again in the setFixedSize call, so changing one means changing both.
const std::vector<ui::ListColumn> kColumns = {{"Date", 2000}, {"Location", 3200}, {"Result", 2600}};

}  // namespace

fScanHistory::fScanHistory(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      entries_(scanner::ListScanHistory()) {
  setObjectName(QStringLiteral("fScanHistory"));
  setWindowTitle(QStringLiteral("Scan History"));
  setModal(true);

  lvwHistory_ = ui::MakeReadableList(this, "lvwHistory", kColumns, 1);
  for (const scanner::HistoryEntry& e : entries_) {
    // An entry with no location gets a placeholder instead of an empty cell.
    const QString location =
        e.location.empty() ? QStringLiteral("(selected files and folders)") : QString::fromStdString(e.location);
    ui::AppendListRow(lvwHistory_, {QString::fromStdString(e.date), location, QString::fromStdString(e.result)}, false);
  }
  // The first row is selected so that Open works at once.
  if (!entries_.empty()) lvwHistory_->setCurrentCell(0, 0);
  connect(lvwHistory_, &QTableWidget::cellDoubleClicked, this, [this] { OpenSelected(); });

  auto* open = new QPushButton(QStringLiteral("&Open"), this);
  open->setObjectName(QStringLiteral("cmdOpen"));
  // With no entries Open is disabled, and the label says that no scan has finished.
  open->setEnabled(!entries_.empty());
  open->setDefault(true);
  connect(open, &QPushButton::clicked, this, &fScanHistory::OpenSelected);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  auto* count = new QLabel(entries_.empty() ? QStringLiteral("No scan has finished yet.")
                                            : QStringLiteral("%1 report(s), the newest first.").arg(entries_.size()),
                           this);
  count->setObjectName(QStringLiteral("lblCount"));
  buttons->addWidget(count, 1);
  buttons->addWidget(open);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lvwHistory_, 1);
  layout->addLayout(buttons);
  setFixedSize(ui::ScaledWidth(lvwHistory_, 2000 + 3200 + 2600) + 40, 360);
}

void fScanHistory::OpenSelected() {
  const int row = lvwHistory_->currentRow();
  // With no current row, or a row outside entries_, nothing opens.
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  // Shown as the main window shows its report: modal, not by exec(), since
  // the report window re-shows itself when it becomes topmost.
  if (!viewer_) viewer_ = new fReport(this);
  // One viewer serves every entry; each Open replaces its text with that entry's report.
  viewer_->SetReportText(scanner::ReadScanHistory(entries_[static_cast<size_t>(row)].path));
  // The viewer is made application-modal before each show, so it blocks the other windows until it
  // is closed.
  viewer_->setWindowModality(Qt::ApplicationModal);
  viewer_->show();
  viewer_->raise();
}
