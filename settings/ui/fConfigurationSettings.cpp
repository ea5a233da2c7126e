/*
 * Builds the modal configuration window over a Settings record it does not own. The constructor
 * makes the Scanner and Guard tabs from the option table, each check box showing its field's
 * value. It also makes the Exclusions tab, which loads the stored list into exclusions_ and edits
 * only that copy. An event filter on the check boxes and the pattern box feeds the help panel and
 * catches Enter. Save copies the check states into the record, writes the options, the script
 * blocker and the exclusions, then accepts; done, reached on every close, then resets the record's
 * options to their defaults.
 */
#include "settings/ui/fConfigurationSettings.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "services/DialogService.h"
#include "settings/Settings.h"
#include "ui/ListView.h"

namespace {

// One row per check box. The table is the only list of them: it is used to build the boxes and, in
// Save, to find them again by objectName.
struct Option {
  const char* objectName;
  const char* caption;
  int tab;  // 0 Scanner, 1 Guard
  std::atomic<int32_t> settings::Settings::*field;
  const char* help;
};

// Top to bottom within each tab.
const Option kOptions[] = {
    {"chkScanMemory", "Scan Memory Or Active Procesess", 0, &settings::Settings::ScanMemory,
     "Scan all running programs in memory. Useful for detecting hidden viruses.\r\n\r\n"
     "Turning this option off is not recommended!"},
    {"chkAdvanceDeepScan", "Enable Advanced Deep Scan Method", 0, &settings::Settings::AdvanceDeepScan,
     "Scan all part in file body include unicode string to detect infected file. Increase scanning accuracy but "
     "decrease scanning speed drastically."},
    {"chkHeuristic", "Enable Heuristic Method", 0, &settings::Settings::Heuristic,
     "Scan by virtue of file behavior and resources. Increase scanning accuracy but decrease a bit of scanning "
     "speed. Useful for detecting new variant or unknown viruses."},
    {"chkStringComparison", "Enable String Comparison Method", 0, &settings::Settings::StringComparison,
     "Used to detect script type viruses and the other suspicious executable script. Increase scanning accuracy "
     "without any exchange in scanning speed."},
    {"chkScanDotFolders", "Scan folders whose names begin with a dot", 0, &settings::Settings::ScanDotFolders,
     "Also scan folders such as .wine (where Windows programs run by Wine live) and the Trash. Off, these "
     "folders are neither counted nor scanned."},
    {"chkHideSplash", "Hide Splash Screen On Startup", 1, &settings::Settings::HideSplash,
     "If this option enable, the splash screen will not show every guard loaded."},
    {"chkAutoScanRemovable", "Auto Scan Removable Storage (Flash Disk)", 1, &settings::Settings::AutoScanRemovable,
     "If this option enable, Quelm Antivirus will automatically give confirmation to scan your removable storage "
     "when it plug-in into your computer. You can choose scan or not."},
};

// Maps a stored value to a box state: 1 is checked, 2 is partly checked, and anything else is
// unchecked.
Qt::CheckState StateOf(int32_t value) {
  return value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The inverse of StateOf for the three states, so a stored 2 shown as partly checked is saved as 2
// again.
int32_t ValueOf(Qt::CheckState state) { return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0; }

const std::vector<ui::ListColumn> kExclusionColumns = {{"Kind", 900}, {"Excluded", 3300}};

const char* KindText(settings::Exclusion::Kind kind) {
  switch (kind) {
    case settings::Exclusion::Kind::File: return "File";
    case settings::Exclusion::Kind::Folder: return "Folder";
    case settings::Exclusion::Kind::Pattern: return "Pattern";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// The dynamic property through which each check box carries its help text; widgets without it
// leave the panel unchanged.
const char* const kHelpProperty = "quelmHelp";
const QColor kHelpText(80, 80, 80);

}  // namespace

fConfigurationSettings::fConfigurationSettings(QWidget* owner, settings::Settings& settings)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
  setObjectName(QStringLiteral("fConfigurationSettings"));
  setWindowTitle(QStringLiteral("Configuration Settings"));
  setModal(true);

  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabConfigurationSettings"));
  // Indexed by Option::tab, so rows with tab 0 land on Scanner and rows with tab 1 on Guard.
  QWidget* pages[2] = {new QWidget(tabs), new QWidget(tabs)};
  for (QWidget* page : pages) new QVBoxLayout(page);
  tabs->addTab(pages[0], QStringLiteral("Scanner"));
  tabs->addTab(pages[1], QStringLiteral("Guard"));
  // Built before the check boxes; this call also sets lvwExclusions_, txtPattern_ and the buttons
  // that the lambdas and ShowExclusions use.
  tabs->addTab(MakeExclusionsPage(tabs), QStringLiteral("Exclusions"));

  for (const Option& option : kOptions) {
    auto* box = new QCheckBox(QString::fromUtf8(option.caption), pages[option.tab]);
    box->setObjectName(QString::fromUtf8(option.objectName));
    // Shows the record's current value, not the registry's; LoadSettings is not called here.
    box->setCheckState(StateOf((settings_.*option.field).load()));
    box->setProperty(kHelpProperty, QString::fromUtf8(option.help));
    // Sends the box's Enter, MouseMove and FocusIn events through eventFilter so that its help is
    // shown.
    box->installEventFilter(this);
    pages[option.tab]->layout()->addWidget(box);
  }
  // The stretch keeps the boxes packed at the top of each page.
  for (QWidget* page : pages) static_cast<QVBoxLayout*>(page->layout())->addStretch();

  auto* frame = new QGroupBox(QStringLiteral("[ Information ]"), this);
  frame->setObjectName(QStringLiteral("fraInformation"));
  // Disabling the frame disables the text box inside it as well, which is why the palette below
  // also covers the Disabled group.
  frame->setEnabled(false);
  txtInformation_ = new QPlainTextEdit(frame);
  txtInformation_->setObjectName(QStringLiteral("txtInformation"));
  txtInformation_->setReadOnly(true);
  // Grey text on white that stays readable inside the disabled frame
  // (about 7.5:1; the style's disabled grey on grey is about 1.6:1).
  QPalette palette = txtInformation_->palette();
  for (QPalette::ColorGroup group : {QPalette::Disabled, QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Text, kHelpText);
    palette.setColor(group, QPalette::Base, Qt::white);
  }
  txtInformation_->setPalette(palette);
  txtInformation_->setFixedHeight(80);
  (new QVBoxLayout(frame))->addWidget(txtInformation_);

  auto* cmdSave = new QPushButton(QStringLiteral("Save"), this);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  connect(cmdSave, &QPushButton::clicked, this, &fConfigurationSettings::Save);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(frame);
  layout->addLayout(buttons);
  // Pins the dialog to its layout's size hint, matching the fixed-size window hint.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void fConfigurationSettings::AddTypedPattern() {
  // Input of only whitespace adds nothing, and surrounding spaces are not stored.
  const QString text = txtPattern_->text().trimmed();
  if (text.isEmpty()) return;
  AddExclusion(settings::Exclusion::Kind::Pattern, text.toStdString());
  // Clearing the box fires textChanged, which disables Add Pattern again.
  txtPattern_->clear();
}

bool fConfigurationSettings::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtPattern_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main Return key and the keypad's Enter key add the typed pattern.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      AddTypedPattern();
      return true;
    }
  }
  // The help follows the mouse and the keyboard focus.
  if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove || event->type() == QEvent::FocusIn) {
    const QVariant help = watched->property(kHelpProperty);
    // Only the check boxes carry the property, so events on the pattern box leave the help text as
    // it is.
    if (help.isValid()) {
      QString text = help.toString();
      // The help texts use CR LF, and the plain text box gets single line feeds instead.
      txtInformation_->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
  }
  return QDialog::eventFilter(watched, event);
}

QWidget* fConfigurationSettings::MakeExclusionsPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("tabExclusions"));
  lvwExclusions_ = ui::MakeReportList(page, "lvwExclusions", kExclusionColumns);
  // Several rows can be selected and removed at once.
  lvwExclusions_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvwExclusions_->horizontalHeader()->setStretchLastSection(true);
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  auto* cmdAddFile = button("cmdAddFile", "Add File");
  auto* cmdAddFolder = button("cmdAddFolder", "Add Folder");
  cmdAddPattern_ = button("cmdAddPattern", "Add Pattern");
  cmdRemoveExclusion_ = button("cmdRemoveExclusion", "Remove");
  txtPattern_ = new QLineEdit(page);
  txtPattern_->setObjectName(QStringLiteral("txtPattern"));
  txtPattern_->setPlaceholderText(QStringLiteral("e.g. *.iso or node_modules"));
  // Both buttons start disabled, because the pattern box is empty and no row is selected.
  cmdAddPattern_->setEnabled(false);
  cmdRemoveExclusion_->setEnabled(false);

  connect(cmdAddFile, &QPushButton::clicked, this, [this] {
    // The filter follows the description|pattern form, with one entry "All Files" and the pattern
    // *. A cancelled picker adds nothing.
    if (const auto path = services::Dialogs().ChooseFile("Select a file to be excluded!", "All Files|*")) {
      AddExclusion(settings::Exclusion::Kind::File, *path);
    }
  });
  connect(cmdAddFolder, &QPushButton::clicked, this, [this] {
    const auto path = services::Dialogs().ChooseFolder("Select a folder to be excluded!");
    // Skips a cancelled picker, and also a chosen item without a file-system path, which comes
    // back as an empty text.
    if (path && !path->empty()) AddExclusion(settings::Exclusion::Kind::Folder, *path);
  });
  connect(txtPattern_, &QLineEdit::textChanged, this,
          [this](const QString& text) { cmdAddPattern_->setEnabled(!text.trimmed().isEmpty()); });
  connect(cmdAddPattern_, &QPushButton::clicked, this, &fConfigurationSettings::AddTypedPattern);
  // Enter in the box adds the pattern; the event filter keeps it from also
  // pressing the dialog's default button (which would open a file picker).
  txtPattern_->installEventFilter(this);
  connect(lvwExclusions_, &QTableWidget::itemSelectionChanged, this,
          [this] { cmdRemoveExclusion_->setEnabled(!lvwExclusions_->selectionModel()->selectedRows().isEmpty()); });
  connect(cmdRemoveExclusion_, &QPushButton::clicked, this, [this] {
    // Row numbers map straight to indices in exclusions_, because ShowExclusions appends the rows
    // in that order.
    std::vector<bool> selected(exclusions_.size(), false);
    for (const QModelIndex& index : lvwExclusions_->selectionModel()->selectedRows()) {
      selected[static_cast<size_t>(index.row())] = true;
    }
    std::vector<settings::Exclusion> kept;
    for (size_t i = 0; i < exclusions_.size(); ++i) {
      if (!selected[i]) kept.push_back(exclusions_[i]);
    }
    // Removes entries only from the window's copy; the stored list changes when Save runs.
    exclusions_ = std::move(kept);
    ShowExclusions();
  });

  auto* add = new QHBoxLayout;
  add->addWidget(cmdAddFile);
  add->addWidget(cmdAddFolder);
  add->addStretch();
  add->addWidget(cmdRemoveExclusion_);
  auto* pattern = new QHBoxLayout;
  pattern->addWidget(txtPattern_, 1);
  pattern->addWidget(cmdAddPattern_);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(lvwExclusions_, 1);
  layout->addLayout(add);
  layout->addLayout(pattern);

  // Loaded once, when the window is built; edits stay in exclusions_ until Save.
  exclusions_ = settings::LoadExclusions();
  ShowExclusions();
  return page;
}

void fConfigurationSettings::AddExclusion(settings::Exclusion::Kind kind, const std::string& text) {
  const settings::Exclusion added{kind, text};
  // A pair with the same kind and text is not added twice, but the same path may still appear once
  // as a File and once as a Folder.
  if (std::find(exclusions_.begin(), exclusions_.end(), added) == exclusions_.end()) exclusions_.push_back(added);
  ShowExclusions();
}

void fConfigurationSettings::ShowExclusions() {
  // Rebuilds the whole list from exclusions_ after every change.
  ui::ResetReportList(lvwExclusions_, kExclusionColumns);
  for (const settings::Exclusion& e : exclusions_) {
    ui::AppendListRow(lvwExclusions_, {QString::fromUtf8(KindText(e.kind)), QString::fromStdString(e.text)}, false);
  }
  ui::FitColumnsToTexts(lvwExclusions_, kExclusionColumns);
  // Remove stays disabled until a row is selected again.
  cmdRemoveExclusion_->setEnabled(false);
}

void fConfigurationSettings::Save() {
  for (const Option& option : kOptions) {
    // Each box is found by the objectName that the constructor gave it from the same table.
    const auto* box = findChild<QCheckBox*>(QString::fromUtf8(option.objectName));
    (settings_.*option.field) = ValueOf(box->checkState());
  }
  // Also writes the script host value from the record's ScriptBlocker, which this window does not
  // edit.
  settings::SaveSettings(/*includeScriptBlocker=*/true, settings_);
  if (!settings::SaveExclusions(exclusions_)) {
    // The dialog still closes after this notice, and the option writes are not checked.
    services::Notify("Couldn't save the exclusions!\r\nThe settings store cannot be written.", "Error",
                     services::MessageIcon::Critical);
  }
  accept();
}

void fConfigurationSettings::done(int result) {
  // Closing discards the window's state: the options go back to their defaults.
  settings_.ResetOptions();
  // Runs for Save through accept, and for Cancel or the close button through reject, so the reset
  // also follows Save's registry writes.
  QDialog::done(result);
}
