/*
 * Implements the database editor as four tabs: a form that adds one file as a threat record,
 * editors for the KT9 and MD5 record files, and a trusted-files list. Browsing for a file sets the
 * location, whose change handler runs CheckThreatFile against the tables loaded at start and fills
 * the hidden checksum field; the checksum handler enables the name and type inputs, the name
 * handler enables Save, and SaveRecord appends one record to the database the check chose, then
 * reloads both editors. Each editor loads its rows from disk, removes checked rows only from the
 * on-screen table, and rewrites the whole file on Save Update after a confirmation. resetting_
 * stops the location handler from rerunning the check while ResetUpdaterForm clears the form.
 */
#include "signatures/ui/fExternalUpdater.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "services/DialogService.h"
#include "ui/ListView.h"
#include "ui/Pickers.h"

namespace {

using mExternalDatabaseHandler::Database;

// Column order matters: SaveUpdate reads column 2 as the checksum, column 1 as the type and column
// 0 as the name.
const std::vector<ui::ListColumn> kEditorColumns = {{"Threat Code", 2000}, {"Type", 1050}, {"Checksum", 1050}};
// SaveTrustedUpdate reads column 1 as the checksum and column 0 as the note.
const std::vector<ui::ListColumn> kTrustedColumns = {{"Note", 2600}, {"Checksum", 2400}};

// Qt converts between std::string and QString as UTF-8 in both directions.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Hints are drawn in the palette's placeholder colour, so they stand apart from the editable
// fields.
QLabel* Hint(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// Shared by SaveRecord and SaveUpdate: the message names the file of `which` along with the
// failure status.
void ShowWriteFailure(Database which, const services::Status& failure) {
  services::Notify(mExternalDatabaseHandler::WriteFailureMessage(mExternalDatabaseHandler::DatabasePath(which), failure),
                   "Error", services::MessageIcon::Critical);
}

}  // namespace

// The Setup methods must run first, because ResetUpdaterForm, FillEditor and FillTrusted all use
// the widgets they create.
fExternalUpdater::fExternalUpdater(QWidget* owner, std::shared_ptr<const mInternalDatabase::Tables> tables)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      tables_(std::move(tables)) {
  setObjectName(QStringLiteral("fExternalUpdater"));
  setWindowTitle(QStringLiteral("External Updater"));
  setModal(true);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabExternalUpdater"));
  tabs->addTab(SetupUpdaterTab(), QStringLiteral("Updater"));
  tabs->addTab(SetupEditorTab(Database::KT9), QStringLiteral("KT9 Editor"));
  tabs->addTab(SetupEditorTab(Database::MD5), QStringLiteral("MD5 Editor"));
  // The trusted list uses the same list-and-buttons page as the editors, only with its own columns
  // and commands.
  tabs->addTab(SetupListTab(trusted_, "Trusted", kTrustedColumns, [this] { SaveTrustedUpdate(); },
                            [this] { RemoveSelectedTrusted(); }),
               QStringLiteral("Trusted Files"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  setFixedSize(500, 340);
  // Resetting before the lists are filled leaves the name and type inputs disabled until a file
  // with a checksum is picked.
  ResetUpdaterForm();
  FillEditor(Database::MD5);
  FillEditor(Database::KT9);
  FillTrusted();
}

QWidget* fExternalUpdater::SetupUpdaterTab() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  txtLocation_ = new QLineEdit(page);
  txtLocation_->setObjectName(QStringLiteral("txtLocation"));
  txtLocation_->setReadOnly(true);
  // textChanged also fires when the text is set in code, so both Browse and ResetUpdaterForm reach
  // OnLocationChanged; the reset is held off by resetting_.
  connect(txtLocation_, &QLineEdit::textChanged, this, &fExternalUpdater::OnLocationChanged);
  txtChecksum_ = new QLineEdit(page);
  txtChecksum_->setObjectName(QStringLiteral("txtChecksum"));
  // Never shown: it holds the checksum of the picked file, and its change signal is what enables
  // or disables the name and type inputs.
  txtChecksum_->hide();
  connect(txtChecksum_, &QLineEdit::textChanged, this, &fExternalUpdater::OnChecksumChanged);
  auto* browse = new QPushButton(QStringLiteral("Browse"), page);
  browse->setObjectName(QStringLiteral("cmdBrowse"));
  // Without autoDefault, pressing Enter in a line edit does not press Browse; the other buttons
  // are set the same way.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, &fExternalUpdater::Browse);
  txtInputVirName_ = new QLineEdit(page);
  txtInputVirName_->setObjectName(QStringLiteral("txtInputVirName"));
  txtInputVirName_->setAlignment(Qt::AlignCenter);
  connect(txtInputVirName_, &QLineEdit::textChanged, this, &fExternalUpdater::OnNameChanged);
  cboThreatType_ = new QComboBox(page);
  cboThreatType_->setObjectName(QStringLiteral("cboThreatType"));
  // Items are added in kThreatTypes order, and ResetUpdaterForm selects kDefaultThreatType as an
  // index into this order.
  for (const char* type : mExternalDatabaseHandler::kThreatTypes) cboThreatType_->addItem(QString::fromLatin1(type));
  cmdAddVirus_ = new QPushButton(QStringLiteral("Save"), page);
  cmdAddVirus_->setObjectName(QStringLiteral("cmdAddVirus"));
  cmdAddVirus_->setAutoDefault(false);
  connect(cmdAddVirus_, &QPushButton::clicked, this, &fExternalUpdater::SaveRecord);

  // Each row++ moves on to the next grid row; Browse and its hint share one row, so they are
  // placed before the single increment.
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("File Path:"), page), row++, 0, 1, 2);
  grid->addWidget(txtLocation_, row++, 0, 1, 2);
  grid->addWidget(browse, row, 0);
  grid->addWidget(Hint("Select a suspicious file by click browse!", page), row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Threat Name/Alias:"), page), row++, 0, 1, 2);
  grid->addWidget(txtInputVirName_, row++, 0, 1, 2);
  grid->addWidget(Hint("Fill this box with a malware name!", page), row++, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Threat Type/Variant:"), page), row++, 0, 1, 2);
  grid->addWidget(cboThreatType_, row++, 0, 1, 2);
  grid->addWidget(Hint("Select a malware type for this suspicious file!", page), row++, 0, 1, 2);
  grid->addWidget(cmdAddVirus_, row++, 1, Qt::AlignRight);
  // The empty row after the last widget takes all spare height, which keeps the form at the top of
  // the page.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget* fExternalUpdater::SetupEditorTab(Database which) {
  // The suffix also makes the object names, for example lvwKT9, cmdSaveKT9 and cmdRemoveKT9 for
  // the KT9 database.
  const bool md5 = which == Database::MD5;
  return SetupListTab(EditorOf(which), md5 ? "MD5" : "KT9", kEditorColumns, [this, which] { SaveUpdate(which); },
                      [this, which] { RemoveSelected(which); });
}

QWidget* fExternalUpdater::SetupListTab(Editor& e, const char* suffix, const std::vector<ui::ListColumn>& columns,
                                        std::function<void()> save, std::function<void()> remove) {
  auto* page = new QWidget(this);
  const std::string name = suffix;
  e.list = ui::MakeReportList(page, ("lvw" + name).c_str(), columns);
  e.list->horizontalHeader()->setStretchLastSection(true);
  e.save = new QPushButton(QStringLiteral("Save Update"), page);
  e.save->setObjectName(Q("cmdSave" + name));
  e.remove = new QPushButton(QStringLiteral("Remove Selected"), page);
  e.remove->setObjectName(Q("cmdRemove" + name));
  // Both buttons start disabled: Remove waits for a checked row, and Save waits for a removal that
  // leaves the table different from the file.
  for (QPushButton* b : {e.save, e.remove}) {
    b->setEnabled(false);
    b->setAutoDefault(false);
  }
  // The lambda keeps a reference to `e`, which is valid because every Editor passed in is a member
  // of this dialog. Only changes in column 0 update Remove, which is enabled while
  // CountCheckedRows finds at least one row.
  connect(e.list, &QTableWidget::itemChanged, this, [&e](QTableWidgetItem* item) {
    if (item->column() == 0) e.remove->setEnabled(ui::CountCheckedRows(e.list) > 0);
  });
  connect(e.save, &QPushButton::clicked, this, std::move(save));
  connect(e.remove, &QPushButton::clicked, this, std::move(remove));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(e.save);
  buttons->addWidget(e.remove);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(e.list, 1);
  layout->addLayout(buttons);
  return page;
}

// Any value other than MD5 maps to the KT9 editor.
fExternalUpdater::Editor& fExternalUpdater::EditorOf(Database which) { return which == Database::MD5 ? md5_ : kt9_; }

void fExternalUpdater::Browse() {
  std::string path;
  // `path` starts empty, so if the picker leaves it unset the location becomes empty.
  ui::PickFile("Select a file to be analyze!", "All Files|*.*", &path);
  txtLocation_->setText(Q(path));  // its change handler may reset the form
  // Checked after setText, because the change handler may already have reset the form and emptied
  // the location, leaving the box disabled.
  txtLocation_->setEnabled(!txtLocation_->text().isEmpty());
}

void fExternalUpdater::OnLocationChanged() {
  if (resetting_) return;
  using Result = mExternalDatabaseHandler::ThreatFileCheck::Result;
  // There are four outcomes: NotAccepted stops here, NoChecksum and AlreadyKnown notify and reset,
  // and any other result leaves the form ready for a name.
  const auto check = mExternalDatabaseHandler::CheckThreatFile(S(txtLocation_->text()), *tables_);
  // A file that is not accepted must not keep the checksum of the last one.
  txtChecksum_->setText(check.result == Result::NotAccepted ? QString() : Q(check.checksum));
  if (check.result == Result::NotAccepted) return;
  // Stored before the branches below, so SaveRecord appends to the database this check picked, MD5
  // or KT9.
  targetDatabase_ = check.target;
  txtInputVirName_->setFocus();
  if (check.result == Result::NoChecksum) {
    services::Notify(mExternalDatabaseHandler::kNoChecksumMessage, "Confirmation");
    // Resetting clears the location and the checksum, so the name and type inputs become disabled
    // again.
    ResetUpdaterForm();
  } else if (check.result == Result::AlreadyKnown) {
    services::Notify(mExternalDatabaseHandler::KnownFileMessage(check.knownAs), "Confirmation");
    ResetUpdaterForm();
  }
}

// Both inputs follow the checksum: a file that yielded no checksum cannot be named or typed.
void fExternalUpdater::OnChecksumChanged() {
  const bool present = !txtChecksum_->text().isEmpty();
  txtInputVirName_->setEnabled(present);
  cboThreatType_->setEnabled(present);
}

void fExternalUpdater::OnNameChanged() {
  const QString typed = txtInputVirName_->text();
  const QString clean = Q(mExternalDatabaseHandler::CleanThreatName(S(typed)));
  if (clean != typed) {
    // Moves the cursor back by the number of characters dropped: typed text of 6 characters
    // cleaned to 5 with the cursor at 4 puts it at 3, and std::max stops it going below 0.
    const int cursor = txtInputVirName_->cursorPosition() - static_cast<int>(typed.size() - clean.size());
    txtInputVirName_->setText(clean);  // runs this again with the clean text
    txtInputVirName_->setCursorPosition(std::max(0, cursor));
    return;
  }
  // Reached only with text that is already clean, so Save is enabled just when the cleaned name is
  // not empty.
  cmdAddVirus_->setEnabled(!clean.isEmpty());
}

void fExternalUpdater::SaveRecord() {
  const std::string record = mExternalDatabaseHandler::RecordLine(
      S(txtChecksum_->text()), S(cboThreatType_->currentText()), S(txtInputVirName_->text()));
  const services::Status saved = mExternalDatabaseHandler::AppendDatabaseRecord(targetDatabase_, record);
  if (!saved.ok()) {
    ShowWriteFailure(targetDatabase_, saved);  // the form stays filled, to try again
    return;
  }
  services::Notify(mExternalDatabaseHandler::kUpdatedMessage, "Confirmation");
  ResetUpdaterForm();
  // Both editors are reloaded because the new record may have gone to either file.
  FillEditor(Database::MD5);
  FillEditor(Database::KT9);
}

void fExternalUpdater::ResetUpdaterForm() {
  // clear() emits no textChanged on a field that is already empty, so the checksum and name
  // handlers are called directly to bring the enabled states in line.
  resetting_ = true;
  txtLocation_->clear();
  txtLocation_->setEnabled(false);
  txtChecksum_->clear();
  OnChecksumChanged();
  txtInputVirName_->clear();
  OnNameChanged();
  cboThreatType_->setCurrentIndex(mExternalDatabaseHandler::kDefaultThreatType);
  resetting_ = false;
}

// Reloading from disk drops any removals not yet saved; both buttons are then disabled because the
// table matches the file.
void fExternalUpdater::FillEditor(Database which) {
  Editor& e = EditorOf(which);
  ui::ResetReportList(e.list, kEditorColumns);
  for (const auto& row : mExternalDatabaseHandler::ReadDatabaseRows(which)) {
    ui::AppendListRow(e.list, {Q(row.ThreatName), Q(row.ThreatType), Q(row.Checksum)}, true);
  }
  ui::FitColumnsToTexts(e.list, kEditorColumns);
  e.save->setEnabled(false);
  e.remove->setEnabled(false);
}

void fExternalUpdater::RemoveSelected(Database which) {
  // Declining the question leaves the table unchanged.
  if (!services::AskYesNo("Are you sure you want to remove selected signature(s)?", true)) return;
  RemoveChecked(EditorOf(which));
}

// Rows leave only the table; the file changes only when Save Update rewrites it, which is why Save
// is enabled here.
void fExternalUpdater::RemoveChecked(Editor& e) {
  ui::RemoveCheckedRows(e.list);
  e.save->setEnabled(true);
  e.remove->setEnabled(false);
}

void fExternalUpdater::FillTrusted() {
  ui::ResetReportList(trusted_.list, kTrustedColumns);
  for (const auto& row : mExternalDatabaseHandler::ReadTrustedRows()) {
    ui::AppendListRow(trusted_.list, {Q(row.Note), Q(row.Checksum)}, true);
  }
  ui::FitColumnsToTexts(trusted_.list, kTrustedColumns);
  trusted_.save->setEnabled(false);
  trusted_.remove->setEnabled(false);
}

void fExternalUpdater::RemoveSelectedTrusted() {
  if (!services::AskYesNo("Are you sure you want to remove selected trusted file(s)?", true)) return;
  RemoveChecked(trusted_);
}

void fExternalUpdater::SaveTrustedUpdate() {
  if (!services::AskYesNo("Are you sure you want to save the update?", true)) return;
  // The rewrite writes every row left in the table, reading the checksum from column 1 and the
  // note from column 0.
  std::vector<mExternalDatabaseHandler::TrustedRow> rows;
  for (int r = 0; r < trusted_.list->rowCount(); ++r) {
    rows.push_back({S(trusted_.list->item(r, 1)->text()), S(trusted_.list->item(r, 0)->text())});
  }
  const services::Status saved = mExternalDatabaseHandler::RewriteTrustedFile(rows);
  if (!saved.ok()) {
    services::Notify(mExternalDatabaseHandler::WriteFailureMessage(mExternalDatabaseHandler::TrustedPath(), saved),
                     "Error", services::MessageIcon::Critical);
    return;
  }
  // Save stays enabled after a failed write, so the user can try again without removing the rows a
  // second time.
  trusted_.save->setEnabled(false);
}

void fExternalUpdater::SaveUpdate(Database which) {
  if (!services::AskYesNo("Are you sure you want to save the update?", true)) return;
  Editor& e = EditorOf(which);
  std::vector<mInternalDatabase::SignatureRow> rows;
  for (int r = 0; r < e.list->rowCount(); ++r) {
    // Each row is built from the checksum, type and name columns, in the order 2, 1, 0.
    rows.push_back({S(e.list->item(r, 2)->text()), S(e.list->item(r, 1)->text()), S(e.list->item(r, 0)->text())});
  }
  const services::Status saved = mExternalDatabaseHandler::RewriteDatabaseFile(which, rows);
  if (!saved.ok()) {
    ShowWriteFailure(which, saved);
    return;
  }
  // Save is disabled only on success, since the table now matches the file.
  e.save->setEnabled(false);
}
