/*
 * A modal dialog that lists the quarantine containers in a checkable table and lets the user
 * quarantine a file by hand, restore checked entries in place or into a folder, or delete them.
 * The Check All box and the three row buttons follow the checked rows through
 * UpdateQuarantineButtons, which runs on every check change in the first column except during a
 * bulk CheckAll. Restore and delete walk the rows, remove each one that succeeds, and gather the
 * failures into a single warning shown at the end.
 */
#include "quarantine/ui/fQuarantineZone.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "quarantine/mQuarantine.h"
#include "services/DialogService.h"
#include "services/MessagePump.h"
#include "ui/ListView.h"
#include "ui/Pickers.h"

namespace {

// Column keys "1" to "5", in this order.
const std::vector<ui::ListColumn> kColumns = {{"Threat Code", 1800},    {"Type", 1000},       {"Source Origin", 1680},
                                              {"Quarantine Path", 1680}, {"Date & Time", 1100}};
// These are zero-based indexes into kColumns: Source Origin and Quarantine Path.
constexpr int kSourceColumn = 2;
constexpr int kContainerColumn = 3;

const char* const kButtons[] = {"Add Suspicious File", "Restore", "Restore To ...", "Delete"};

// Check All: the window greys it when some rows are checked; a click checks
// every row (from unchecked or grey) or clears them (from checked).
class CheckAllBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // A click from grey or unchecked goes to Checked and a click from Checked goes to Unchecked, so
  // a click never produces the partial state.
  void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A heading and the lines of what failed (each starting with CR LF).
void Warn(const std::string& heading, const std::string& lines) {
  // An empty list of failures shows nothing, so callers can pass their collected failures
  // unconditionally.
  if (!lines.empty()) services::Notify(heading + lines, "Information", services::MessageIcon::Exclamation);
}

}  // namespace

fQuarantineZone::fQuarantineZone(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("fQuarantineZone"));
  setWindowTitle(QStringLiteral("Quarantine Zone"));
  setModal(true);

  tabQuarantineZone_ = new QTabWidget(this);
  tabQuarantineZone_->setObjectName(QStringLiteral("tabQuarantineZone"));
  auto* page = new QWidget(tabQuarantineZone_);
  tabQuarantineZone_->addTab(page, QStringLiteral("Quarantine Zone"));
  chkCheckAll_ = new CheckAllBox(QStringLiteral("Check All"), page);
  chkCheckAll_->setObjectName(QStringLiteral("chkCheckAll"));
  QFont bold = chkCheckAll_->font();
  bold.setBold(true);
  chkCheckAll_->setFont(bold);
  connect(chkCheckAll_, &QCheckBox::clicked, this, &fQuarantineZone::CheckAll);
  lvwQuarantineZone_ = ui::MakeReportList(page, "lvwQuarantineZone", kColumns);
  QPalette palette = lvwQuarantineZone_->palette();
  palette.setColor(QPalette::Text, QColor(255, 128, 0));
  lvwQuarantineZone_->setPalette(palette);
  connect(lvwQuarantineZone_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only check changes in the first column update the buttons; the flag mutes them while
    // CheckAll sets many rows at once.
    if (item->column() == 0 && !suppressItemCheck_) UpdateQuarantineButtons();
  });
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(chkCheckAll_, 0, Qt::AlignRight);
  pageLayout->addWidget(lvwQuarantineZone_, 1);

  auto* buttons = new QHBoxLayout;
  void (fQuarantineZone::*commands[])() = {&fQuarantineZone::AddSuspiciousFile, &fQuarantineZone::RestoreSelected,
                                           &fQuarantineZone::RestoreSelectedTo, &fQuarantineZone::DeleteSelected};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(kButtons[i]), this);
    b->setObjectName(QStringLiteral("cmdQuarantineZone(%1)").arg(i));
    // Only Add starts enabled; the other three wait for a checked row.
    b->setEnabled(i == 0);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, commands[i]);
    buttons->addWidget(b);
    cmdQuarantineZone_[i] = b;
  }
  // The stretch after the first button separates Add from the three buttons that act on checked
  // rows.
  buttons->insertStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabQuarantineZone_, 1);
  layout->addLayout(buttons);
  setFixedSize(ui::TwipsToPixels(8055), ui::TwipsToPixels(5775));
  FillQuarantineList();
}

void fQuarantineZone::showEvent(QShowEvent* event) {
  // The dialog is centered in the screen's available area each time it is shown.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void fQuarantineZone::FillQuarantineList() {
  ui::ResetReportList(lvwQuarantineZone_, kColumns);
  for (const auto& e : mQuarantine::ListQuarantine()) {
    ui::AppendListRow(lvwQuarantineZone_,
                      {Q(e.ThreatCode), Q(e.ThreatType), Q(e.SourceOrigin), Q(e.QuarantinePath), Q(e.DateTime)}, true);
  }
  ui::FitColumnsToTexts(lvwQuarantineZone_, kColumns);
}

void fQuarantineZone::UpdateQuarantineButtons() {
  const int n = ui::CountCheckedRows(lvwQuarantineZone_);
  if (n > 0) {
    // For example, 3 of 5 rows checked gives the grey state. With no rows and none checked, the
    // box keeps whatever state it had.
    chkCheckAll_->setCheckState(n == lvwQuarantineZone_->rowCount() ? Qt::Checked : Qt::PartiallyChecked);
  } else if (lvwQuarantineZone_->rowCount() > 0) {
    chkCheckAll_->setCheckState(Qt::Unchecked);
  }
  for (int i = 1; i < 4; ++i) cmdQuarantineZone_[i]->setEnabled(n > 0);
}

void fQuarantineZone::DisableQuarantineControls() {
  chkCheckAll_->setEnabled(false);
  for (QPushButton* b : cmdQuarantineZone_) b->setEnabled(false);
}

void fQuarantineZone::EnableQuarantineControls() {
  chkCheckAll_->setEnabled(true);
  for (QPushButton* b : cmdQuarantineZone_) b->setEnabled(true);
  // All buttons are enabled first, then the update disables the three row buttons again when no
  // row is checked.
  UpdateQuarantineButtons();
}

void fQuarantineZone::CheckAll() {
  // The flag keeps each row's change from recomputing the buttons; they are updated once at the
  // end.
  suppressItemCheck_ = true;
  const Qt::CheckState state = chkCheckAll_->checkState();
  if (state != Qt::PartiallyChecked) {
    for (int r = 0; r < lvwQuarantineZone_->rowCount(); ++r) {
      ui::SetRowChecked(lvwQuarantineZone_, r, state == Qt::Checked);
    }
  }
  // Pending events are pumped while the flag is still set, before the single update.
  services::PumpMessages(1);
  suppressItemCheck_ = false;
  UpdateQuarantineButtons();
}

void fQuarantineZone::AddSuspiciousFile() {
  std::string path;
  if (!ui::PickFile("Select a file to be quarantine!", "All Files|*.*", &path) || path.empty()) return;
  setEnabled(false);  // a long copy lets events through; nothing else may start meanwhile
  const auto r = mQuarantine::QuarantineFile(mQuarantine::kByHandThreatCode, mQuarantine::kByHandThreatType, path);
  setEnabled(true);
  // The list is refilled whether or not the operation succeeded, because success adds a container
  // and failure leaves none.
  FillQuarantineList();
  if (!r.status.ok()) Warn("Couldn't quarantine this file!", "\r\n" + path + ": " + r.status.message());
}

void fQuarantineZone::RestoreSelected() {
  if (!services::AskYesNo("Are you sure you want to restore selected quarantine(s)?", true)) return;
  DisableQuarantineControls();
  const std::string failed = RestoreCheckedEntries("");
  EnableQuarantineControls();
  Warn("Couldn't restore selected quarantine(s)!", failed);
}

void fQuarantineZone::RestoreSelectedTo() {
  const std::string folder = ui::BrowseForFolder("Select a drive or folder to transfer quarantine!");
  if (folder.empty()) return;
  if (!services::AskYesNo("Are you sure you want to restore selected quarantine(s)?", true)) return;
  DisableQuarantineControls();
  const std::string failed = RestoreCheckedEntries(folder);
  EnableQuarantineControls();
  Warn("Couldn't restore selected quarantine(s)!", failed);
}

void fQuarantineZone::DeleteSelected() {
  if (!services::AskYesNo("Are you sure you want to delete selected quarantine(s)?", true)) return;
  DisableQuarantineControls();
  const std::string failed = DeleteCheckedEntries();
  EnableQuarantineControls();
  Warn("Couldn't delete selected quarantine(s)!", failed);
}

std::string fQuarantineZone::RestoreCheckedEntries(const std::string& folder) {
  std::string failed;
  // The index advances only past rows that stay; removeRow shifts the next row into r.
  for (int r = 0; r < lvwQuarantineZone_->rowCount();) {
    if (!ui::IsRowChecked(lvwQuarantineZone_, r)) {
      ++r;
      continue;
    }
    const std::string container = S(lvwQuarantineZone_->item(r, kContainerColumn)->text());
    auto restored = mQuarantine::RestoreQuarantine(container, folder);
    // When a destination already exists, the user is asked; declining is not counted as a failure.
    if (restored.status.code() == services::Status::Code::Exists && !restored.path.empty()) {
      if (!services::AskYesNo("The file " + restored.path + " already exists.\r\nDo you want to replace it?", false)) {
        ++r;  // kept as it is: the row stays, checked
        continue;
      }
      restored = mQuarantine::RestoreQuarantine(container, folder, /*replaceExisting=*/true);
    }
    if (!folder.empty()) services::PumpMessages(1);
    if (restored.status.ok()) {
      lvwQuarantineZone_->removeRow(r);
    } else {
      // Failures are reported by the source path, not by the container name.
      failed += "\r\n" + S(lvwQuarantineZone_->item(r, kSourceColumn)->text()) + ": " + restored.status.message();
      ++r;
    }
  }
  return failed;
}

std::string fQuarantineZone::DeleteCheckedEntries() {
  std::string failed;
  // The same walk as for restore: successful rows are removed in place and failed ones kept, still
  // checked.
  for (int r = 0; r < lvwQuarantineZone_->rowCount();) {
    if (!ui::IsRowChecked(lvwQuarantineZone_, r)) {
      ++r;
      continue;
    }
    const std::string container = S(lvwQuarantineZone_->item(r, kContainerColumn)->text());
    const services::Status deleted = mQuarantine::DeleteQuarantine(container);
    if (deleted.ok()) {
      lvwQuarantineZone_->removeRow(r);
    } else {
      failed += "\r\n" + S(lvwQuarantineZone_->item(r, kSourceColumn)->text()) + ": " + deleted.message();
      ++r;
    }
  }
  return failed;
}
