/*
 * Builds the multiple scanner dialog: a checkable two-column list of paths with Add File, Add
 * Directory, Remove and Start Scan buttons. Both add commands end in AddPath, which refuses an
 * exact duplicate and otherwise appends a checked row. Every check change in the first column goes
 * through RefreshButtons, so Remove and Start Scan are enabled only while at least one row is
 * checked. StartScan collects the checked paths from the top, hides the dialog, passes them to the
 * Starter given at construction, and then accepts the dialog.
 */
#include "scanner/ui/fMultipleScan.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "services/DialogService.h"
#include "ui/ListView.h"
#include "ui/Pickers.h"

namespace {

// These two widths are summed again in the setFixedSize call, so changing either one means
// changing both.
const std::vector<ui::ListColumn> kColumns = {{"Selected File(s)/Folder(s)", 4000}, {"Type", 950}};
constexpr int kPathColumn = 0;

}  // namespace

fMultipleScan::fMultipleScan(QWidget* owner, Starter start)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      start_(std::move(start)) {
  setObjectName(QStringLiteral("fMultipleScan"));
  setWindowTitle(QStringLiteral("Multiple Scanner"));
  setModal(true);

  lvwMultipleScan_ = ui::MakeReadableList(this, "lvwMultipleScan", kColumns, kPathColumn);
  // Only changes in the first column refresh the buttons; changes to other cells leave the enabled
  // state as it was.
  connect(lvwMultipleScan_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 0) RefreshButtons();
  });

  // One entry per button, in left-to-right order; each command is a member pointer connected
  // straight to clicked.
  struct Spec {
    const char* name;
    const char* caption;
    void (fMultipleScan::*command)();
  } specs[] = {{"cmdAddFile", "Add &File", &fMultipleScan::AddFile},
               {"cmdAddDir", "Add &Directory", &fMultipleScan::AddDirectory},
               {"cmdRemoveSelected", "&Remove", &fMultipleScan::RemoveSelected},
               {"cmdStartScanM", "&Start Scan", &fMultipleScan::StartScan}};
  auto* buttons = new QHBoxLayout;
  for (const Spec& spec : specs) {
    auto* b = new QPushButton(QString::fromUtf8(spec.caption), this);
    b->setObjectName(QString::fromLatin1(spec.name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, spec.command);
    buttons->addWidget(b);
    // Remove is kept for RefreshButtons, and the stretch after it pushes Start Scan to the far
    // right, apart from the add and remove group.
    if (spec.command == &fMultipleScan::RemoveSelected) {
      cmdRemoveSelected_ = b;
      buttons->addStretch();
    }
  }
  // Start Scan is looked up by object name, so this name must stay equal to "cmdStartScanM" in the
  // table above.
  cmdStartScanM_ = findChild<QPushButton*>(QStringLiteral("cmdStartScanM"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lvwMultipleScan_, 1);
  layout->addLayout(buttons);
  setFixedSize(ui::ScaledWidth(lvwMultipleScan_, 4000 + 950) + 40, 340);
  // The list starts empty, so Remove and Start Scan start disabled.
  RefreshButtons();
}

void fMultipleScan::AddPath(const std::string& path, bool folder) {
  const QString text = QString::fromStdString(path);
  for (int r = 0; r < lvwMultipleScan_->rowCount(); ++r) {
    // Paths differing only by a trailing separator, such as "D:\x" and "D:\x\", also count as
    // different rows.
    if (lvwMultipleScan_->item(r, kPathColumn)->text() == text) {  // exact: letter case counts
      services::Notify("Cannot add the same file/folder!\r\nYou have already add this folder into the list.");
      return;
    }
  }
  ui::AppendListRow(lvwMultipleScan_, {text, folder ? QStringLiteral("Folder") : QStringLiteral("File")}, true);
  // The new row is the last one, and it is checked so that the next Start Scan includes it.
  ui::SetRowChecked(lvwMultipleScan_, lvwMultipleScan_->rowCount() - 1, true);
  RefreshButtons();
}

std::vector<std::string> fMultipleScan::CheckedPaths() const {
  std::vector<std::string> paths;
  for (int r = 0; r < lvwMultipleScan_->rowCount(); ++r) {
    if (ui::IsRowChecked(lvwMultipleScan_, r)) paths.push_back(lvwMultipleScan_->item(r, kPathColumn)->text().toStdString());
  }
  return paths;
}

void fMultipleScan::AddFile() {
  std::string path;
  // A cancelled picker and an empty path both leave the list unchanged.
  if (ui::PickFile("Select a file to be scan!", "All Files|*.*", &path) && !path.empty()) AddPath(path, false);
}

void fMultipleScan::AddDirectory() {
  const std::string folder = ui::BrowseForFolder("Select a drive or folder to be scan!");
  // An empty folder means the browse was cancelled.
  if (!folder.empty()) AddPath(folder, true);
}

void fMultipleScan::RemoveSelected() {
  ui::RemoveCheckedRows(lvwMultipleScan_);
  RefreshButtons();
}

void fMultipleScan::StartScan() {
  const std::vector<std::string> paths = CheckedPaths();
  // With nothing checked the dialog stays open and nothing starts.
  if (paths.empty()) return;
  // The dialog is hidden while start_ runs and is accepted afterwards, whether start_ returned
  // true or false.
  hide();
  if (start_) start_(paths);
  accept();
}

void fMultipleScan::RefreshButtons() {
  const bool any = ui::CountCheckedRows(lvwMultipleScan_) > 0;
  cmdRemoveSelected_->setEnabled(any);
  cmdStartScanM_->setEnabled(any);
}
