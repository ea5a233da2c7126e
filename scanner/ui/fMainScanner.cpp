/*
 * Main scanner window: builds its buttons, labels, menus and three result lists in code, hands
 * scan runs to a ScanRunner and applies the runner's signals on the GUI thread. A run starts from
 * StartScanRun, StartMultipleScan or BeginExpressScan, which grey the controls and call Start. It
 * then passes through OnPhase and the progress signals and ends in OnFinished, which restores the
 * idle buttons and shows the report. IsScanning, expressMode_, multipleScanBusy_ and
 * actionRunning_ together decide which commands act at a given moment. The delete, quarantine,
 * trust, repair and normalize actions read the checked rows through the TableRows and
 * RegistryTableRows adapters. Attaching a Windows installation points the runner and the registry
 * store at its hives until it is detached or the window is destroyed.
 */
#include "scanner/ui/fMainScanner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "services/DialogService.h"
#include "settings/Settings.h"
#include "services/mForm.h"
#include "settings/ui/fConfigurationSettings.h"
#include "quarantine/ui/fQuarantineZone.h"
#include "signatures/ui/fAboutInformation.h"
#include "signatures/ui/fExternalUpdater.h"
#include "ui/mFormQt.h"
#include "engine/mEngine.h"
#include "fs/mFileFolder.h"
#include "fs/mUnicode.h"
#include "hives/HiveStore.h"
#include "platform/SystemInfo.h"
#include "services/MessagePump.h"
#include "signatures/mInternalDatabase.h"
#include "ui/Pickers.h"
#include "process/mProcessLib.h"
#include "registry/mRegistry.h"
#include "regscan/mEngineREG.h"
#include "scanner/Actions.h"
#include "signatures/mExternalDatabaseHandler.h"
#include "scanner/ui/ScanRunner.h"
#include "scanner/ui/fMultipleScan.h"
#include "scanner/ui/fReport.h"
#include "scanner/ui/fScanHistory.h"
#include "ui/ListView.h"
#include "ui/PathBox.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const QColor kOrange(255, 128, 0);
const QColor kLightBlue(122, 150, 223);

const std::vector<ui::ListColumn> kDetectionColumns = {
    {"Threat Code", 1800}, {"Type", 1000}, {"Location", 2145}, {"Size(KB)", 865}};
const std::vector<ui::ListColumn> kRegistryColumns = {
    {"Entry Name", 1800}, {"Type", 1000}, {"Key Path", 2145}, {"Default", 865}};
const std::vector<ui::ListColumn> kHiddenColumns = {{"Object Name", 1800}, {"Type", 1570}, {"Object Path", 2440}};
constexpr int kSizeColumn = 3;  // right-aligned in the main detections
constexpr int kPathColumn = 2;  // in each of the three lists

// A button image of our own: a coloured disc with a glyph, and a grey one.
QIcon ButtonImage(const QColor& colour, const QString& glyph) {
  QIcon icon;
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
    // Each icon gets two pixmaps: the given colour for Normal mode and a fixed grey for Disabled
    // mode, so a disabled button shows the grey disc.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(mode == QIcon::Normal ? colour : QColor(190, 190, 190));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, glyph);
    p.end();
    icon.addPixmap(pixmap, mode);
  }
  return icon;
}

// Active, Greyed and Hidden are the three states a tool button takes here: shown and enabled,
// shown but disabled, and not shown.
void Active(QToolButton* b) {
  b->setVisible(true);
  b->setEnabled(true);
}
void Greyed(QToolButton* b) {
  b->setVisible(true);
  b->setEnabled(false);
}
void Hidden(QToolButton* b) { b->setVisible(false); }

bool AnyChecked(const QTableWidget* list) { return ui::CountCheckedRows(list) > 0; }

// A result list as the action loops see it (for the main detections, the
// threat name and type are its first two columns).
class TableRows final : public scanner::DetectionRows {
 public:
  TableRows(QTableWidget* list, int pathColumn) : list_(list), pathColumn_(pathColumn) {}
  int Count() const override { return list_->rowCount(); }
  // Column 0 carries the row's check box, which both the read and the write here use.
  bool IsChecked(int row) const override { return list_->item(row, 0)->checkState() == Qt::Checked; }
  void SetChecked(int row, bool checked) override {
    list_->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  std::string PathOf(int row) const override { return list_->item(row, pathColumn_)->text().toStdString(); }
  std::string ThreatNameOf(int row) const override { return list_->item(row, 0)->text().toStdString(); }
  std::string ThreatTypeOf(int row) const override { return list_->item(row, 1)->text().toStdString(); }
  void Remove(int row) override { list_->removeRow(row); }

 private:
  QTableWidget* list_;
  int pathColumn_;
};

// Roles on the first cell of a registry row carry the hive, key, value name and profile that the
// visible columns do not show. RegistryTableRows::Row uses them to rebuild the full RegistryRow
// for a repair.
constexpr int kHiveRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;
constexpr int kProfileRole = Qt::UserRole + 3;

constexpr const char* kAttachCaption = "Attach Windows Installation\u2026";
constexpr const char* kDetachCaption = "Detach Windows Installation";
constexpr const char* kScanInstallationCaption = "Scan Installation";

// The registry findings list as the repair sees it.
class RegistryTableRows final : public mEngineREG::FindingRows {
 public:
  explicit RegistryTableRows(QTableWidget* list) : list_(list) {}
  int Count() const override { return list_->rowCount(); }
  bool IsChecked(int row) const override { return list_->item(row, 0)->checkState() == Qt::Checked; }
  // The four visible texts come first, then the four stored roles, in the order RegistryRow is
  // built.
  engine::RegistryRow Row(int row) const override {
    const QTableWidgetItem* first = list_->item(row, 0);
    return {first->text().toStdString(),
            list_->item(row, 1)->text().toStdString(),
            list_->item(row, 2)->text().toStdString(),
            list_->item(row, 3)->text().toStdString(),
            first->data(kHiveRole).toUInt(),
            first->data(kKeyRole).toString().toStdString(),
            first->data(kValueRole).toString().toStdString(),
            first->data(kProfileRole).toString().toStdString()};
  }
  void Remove(int row) override { list_->removeRow(row); }

 private:
  QTableWidget* list_;
};

void AppendRow(QTableWidget* list, const QStringList& texts) {
  ui::AppendListRow(list, texts, true);
  // The list is recognised by its object name; only the main detections get their size column
  // right-aligned.
  if (list->objectName() == QStringLiteral("lvwVirFound")) {
    list->item(list->rowCount() - 1, kSizeColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
}

// The captions of a menu with a keyboard mnemonic each: the first letter of
// the caption that no earlier item of the menu uses yet.
QString WithMnemonic(const QString& caption, QString* used) {
  // Letters are compared lower-cased and used keeps lower-case letters. In the Scan menu, "Scan
  // Single File" takes s, so "Scan Directory" becomes "S&can Directory".
  for (int i = 0; i < caption.size(); ++i) {
    const QChar c = caption[i].toLower();
    if (c.isLetter() && !used->contains(c)) {
      used->append(c);
      return caption.left(i) + QLatin1Char('&') + caption.mid(i);
    }
  }
  return caption;
}

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

std::vector<std::string> LocalPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // A single non-local URL rejects the whole drop: the empty result makes dragEnterEvent refuse
    // the drag and dropEvent ignore the drop.
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

}  // namespace

fMainScanner::fMainScanner(MainScannerSetup setup, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      runner_(std::make_unique<ScanRunner>(state_, settings::CurrentSettings(), setup_.ownChecksum)) {
  setObjectName(QStringLiteral("fMainScanner"));
  setWindowTitle(QString::fromUtf8(mForm::kDesignCaption));
  // The order matters. SetupControls creates the buttons, labels and tabs_ that SetupResultLists
  // and ConnectRunner use. SetupInstallationMenus and SetupShortcuts look up, through MenuItem,
  // the items that SetupMenus has added.
  SetupControls();
  SetupResultLists();
  SetupMenus();
  SetupInstallationMenus();
  SetupShortcuts();
  ConnectRunner();
  setAcceptDrops(true);
  report_ = new fReport(this);
  // Greying imgDelete_ also greys imgQuarantine_, through the EnabledChange filter installed in
  // SetupControls.
  Hidden(imgStop_);
  for (QToolButton* b : {imgScan_, imgReport_, imgDelete_, imgRepair_, imgNormalize_}) Greyed(b);
  setFixedSize(660, 520);
}

fMainScanner::~fMainScanner() {
  runner_.reset();  // its scan ends first: the registry door must not change after this
  // The registry store goes back to this machine only when an installation was attached.
  if (windows_) mRegistry::UseStore(nullptr);
}

bool fMainScanner::IsScanning() const { return runner_->IsRunning(); }

// Searches each top menu's items and one level of submenus, comparing captions with the & removed.
// It returns null when nothing matches, and the callers here dereference the result, so they must
// pass captions that exist.
QAction* fMainScanner::MenuItem(const QString& caption) const {
  for (QAction* top : menuBar()->actions()) {
    for (QAction* item : top->menu()->actions()) {
      if (WithoutMnemonic(item->text()) == caption) return item;
      if (item->menu()) {
        for (QAction* sub : item->menu()->actions()) {
          if (WithoutMnemonic(sub->text()) == caption) return sub;
        }
      }
    }
  }
  return nullptr;
}

void fMainScanner::SetupControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* top = new QHBoxLayout;
  txtLocation_ = new ui::PathBox(central);
  txtLocation_->setObjectName(QStringLiteral("txtLocation"));
  txtLocation_->setPlaceholderText(QStringLiteral("Paste for Quick Selection Path!"));
  txtLocation_->setAcceptDrops(false);  // a drop goes to the window
  // Typing only updates the Scan button and the status line; the committed signal leads to
  // CommitLocation, which may ask whether to start.
  connect(txtLocation_, &QLineEdit::textChanged, this, &fMainScanner::UpdateLocationState);
  connect(txtLocation_, &ui::PathBox::committed, this, [this] { CommitLocation(); });
  top->addWidget(txtLocation_, 1);
  SetupButtons(central);
  for (QToolButton* b : {imgBrowse_, imgScan_, imgStop_, imgReport_}) top->addWidget(b);
  layout->addLayout(top);

  auto* status = new QGridLayout;
  lblStatus_ = new QLabel(QStringLiteral("Idle. Waiting for Command."), central);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblScan_ = new QLabel(central);
  lblScan_->setObjectName(QStringLiteral("lblScan"));
  // A minimum width of 1 lets the label shrink below its text, so a long object path does not
  // widen the grid.
  lblScan_->setMinimumWidth(1);
  status->addWidget(new QLabel(QStringLiteral("[STATUS]"), central), 0, 0);
  status->addWidget(lblStatus_, 0, 1, 1, 5);
  status->addWidget(lblScan_, 1, 0, 1, 6);
  const char* captions[] = {"Scanned File(s)", "Inaccessible File(s)", "Detected File(s)"};
  const char* names[] = {"lblScanCount", "lblInaccessibleCount", "lblDetectedCount"};
  QLabel** counters[] = {&lblScanCount_, &lblInaccessibleCount_, &lblDetectedCount_};
  // Captions sit in even columns, each followed by its counter: for i = 2, "Detected File(s)" goes
  // in column 4 and its counter in column 5.
  for (int i = 0; i < 3; ++i) {
    *counters[i] = new QLabel(QStringLiteral("-"), central);
    (*counters[i])->setObjectName(QString::fromLatin1(names[i]));
    status->addWidget(new QLabel(QString::fromLatin1(captions[i]), central), 2, i * 2);
    status->addWidget(*counters[i], 2, i * 2 + 1);
  }
  layout->addLayout(status);

  prgScan_ = new QProgressBar(central);
  prgScan_->setObjectName(QStringLiteral("prgScan"));
  prgScan_->setRange(0, 100);
  prgScan_->setValue(0);
  layout->addWidget(prgScan_);
  tmrScan_ = new QTimer(this);
  tmrScan_->setObjectName(QStringLiteral("tmrScan"));
  // A 1 ms timer steps the bar by 1 and wraps it from 100 back to 0, giving a moving bar while no
  // percentage is known. OnPhase starts it at Preparing and stops it at Walking, and OnFinished
  // stops it as well.
  tmrScan_->setInterval(1);
  connect(tmrScan_, &QTimer::timeout, this,
          [this] { prgScan_->setValue(prgScan_->value() < 100 ? prgScan_->value() + 1 : 0); });

  tabs_ = new QTabWidget(central);
  tabs_->setObjectName(QStringLiteral("AeroTab1"));
  layout->addWidget(tabs_, 1);

  auto* bottom = new QHBoxLayout;
  chkCheckAll_ = new QCheckBox(QStringLiteral("Check All"), central);
  chkCheckAll_->setObjectName(QStringLiteral("chkCheckAll"));
  connect(chkCheckAll_, &QCheckBox::clicked, this, &fMainScanner::CheckAll);
  bottom->addWidget(chkCheckAll_);
  bottom->addStretch();
  for (QToolButton* b : {imgDelete_, imgQuarantine_, imgRepair_, imgNormalize_}) bottom->addWidget(b);
  imgDelete_->installEventFilter(this);  // Quarantine follows Delete
  SetupGuardImages(central, bottom);
  layout->addLayout(bottom);
  setCentralWidget(central);
  // The filter on the central widget passes its mouse presses to mousePressEvent; see eventFilter.
  central->installEventFilter(this);
}

void fMainScanner::SetupGuardImages(QWidget* parent, QBoxLayout* row) {
  struct Spec {
    QToolButton** image;
    const char* name;
    const char* caption;
    QColor colour;
    const char* glyph;
  } specs[] = {
      {&imgRTPStart_, "imgRTPStart", "Portable Guard is Activated!", QColor(40, 150, 60), "\u2714"},
      {&imgRTPStop_, "imgRTPStop", "Portable Guard is Unactivated!", QColor(190, 40, 40), "\u2716"},
      {&imgInstalledRTP_, "imgInstalledRTP", "Guard was Installed!", QColor(60, 120, 200), "G"},
  };
  for (const Spec& s : specs) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(s.name));
    b->setText(QString::fromLatin1(s.caption));
    b->setToolTip(QString::fromLatin1(s.caption));
    b->setIcon(ButtonImage(s.colour, QString::fromUtf8(s.glyph)));
    b->setIconSize(QSize(20, 20));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    row->addWidget(b);
    *s.image = b;
  }
  connect(imgRTPStart_, &QToolButton::clicked, this, [this] {
    // Stopping the guard asks first, with no as the default answer; starting it asks nothing.
    if (services::AskYesNo("Do you want to disable guard?\r\nYour system will be unprotected from viruses!", false)) {
      emit guardStopRequested();
    }
  });
  connect(imgRTPStop_, &QToolButton::clicked, this, [this] { emit guardStartRequested(); });
  imgInstalledRTP_->setCheckable(false);
  // At start the installed image shows when setup_.installed is set; otherwise the unactivated
  // image shows.
  ShowGuardImage(setup_.installed ? GuardImage::Installed : GuardImage::Stop);
}

void fMainScanner::ShowGuardImage(GuardImage image) {
  imgRTPStart_->setVisible(image == GuardImage::Start);
  imgRTPStop_->setVisible(image == GuardImage::Stop);
  imgInstalledRTP_->setVisible(image == GuardImage::Installed);
  // The installed guard runs in its own process: this one offers no start.
  imgRTPStop_->setEnabled(image != GuardImage::Installed);
  // The installed image only displays a state and takes no mouse events.
  imgInstalledRTP_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

QToolButton* fMainScanner::GuardImageButton(GuardImage image) const {
  switch (image) {
    case GuardImage::Start: return imgRTPStart_;
    case GuardImage::Stop: return imgRTPStop_;
    case GuardImage::Installed: return imgInstalledRTP_;
  }
  // Reached only with a value outside the three enumerators.
  return nullptr;
}

void fMainScanner::SetupButtons(QWidget* parent) {
  struct Spec {
    QToolButton** button;
    const char* name;
    const char* tooltip;
    QColor colour;
    const char* glyph;
    void (fMainScanner::*command)();
  } specs[] = {
      {&imgBrowse_, "imgBrowse", "Browse", QColor(70, 110, 170), "\u2026", &fMainScanner::Browse},
      {&imgScan_, "imgScan", "Start Scan", QColor(40, 150, 60), "\u25B6", &fMainScanner::StartScanRun},
      {&imgStop_, "imgStop", "Stop Scan", QColor(190, 40, 40), "\u25A0", &fMainScanner::RequestStop},
      {&imgReport_, "imgReport", "Report", QColor(90, 90, 150), "R", &fMainScanner::ShowReport},
      {&imgDelete_, "imgDelete", "Delete Selected Main Detection(s)", QColor(190, 40, 40), "\u2716",
       &fMainScanner::DeleteSelected},
      {&imgQuarantine_, "imgQuarantine", "Quarantine Selected Main Detection(s)", QColor(120, 80, 160), "Q",
       &fMainScanner::QuarantineSelected},
      {&imgRepair_, "imgRepair", "Repair Selected Registry Value(s)", QColor(200, 130, 30), "\u2714",
       &fMainScanner::RepairSelected},
      {&imgNormalize_, "imgNormalize", "Normalize Selected Hidden(s)", QColor(60, 120, 200), "N",
       &fMainScanner::NormalizeSelected},
  };
  for (const Spec& s : specs) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(s.name));
    b->setToolTip(QString::fromLatin1(s.tooltip));
    b->setIcon(ButtonImage(s.colour, QString::fromUtf8(s.glyph)));
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    // Each clicked signal calls the member function its Spec points to.
    connect(b, &QToolButton::clicked, this, s.command);
    *s.button = b;
  }
}

void fMainScanner::SetupResultLists() {
  struct Spec {
    QTableWidget** list;
    const char* name;
    const char* caption;
    QColor colour;
  } specs[] = {{&lvwVirFound_, "lvwVirFound", "Main Detection", kOrange},
               {&lvwRegFound_, "lvwRegFound", "Registry Value", kOrange},
               {&lvwHidFound_, "lvwHidFound", "Hidden Files/Folders", kLightBlue}};
  for (const Spec& s : specs) {
    // The column set is chosen by the list's object name.
    const std::vector<ui::ListColumn>& columns = std::string(s.name) == "lvwVirFound"   ? kDetectionColumns
                                                 : std::string(s.name) == "lvwRegFound" ? kRegistryColumns
                                                                                        : kHiddenColumns;
    QTableWidget* list = ui::MakeReadableList(tabs_, s.name, columns, kPathColumn);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Text, s.colour);
    list->setPalette(palette);
    connect(list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
      // Only column 0 changes matter, since that column holds the check boxes. CheckAll sets
      // suppressCheckEvents_ so that a mass change refreshes the buttons once, not once per row.
      if (item->column() == 0 && !suppressCheckEvents_) RefreshActionButtons();
    });
    ResetResultList(list);
    tabs_->addTab(list, QString::fromLatin1(s.caption));
    *s.list = list;
  }
}

void fMainScanner::ResetResultList(QTableWidget* list) { ui::ResetReadableList(list); }

void fMainScanner::SetupMenus() {
  struct MenuSpec {
    const char* title;
    std::vector<const char*> items;
  };
  // A "-" entry marks a separator.
  const MenuSpec menus[] = {
      {"File", {"Restart QuelmAV", "-", "Add File(s) As Virus", "Quarantine Zone", "-", "Exit.."}},
      {"Scan",
       {"Scan Single File", "Scan Directory", "-", "Scan Multiple", "Scan History\u2026", "-",
        "Quarantine Selected Main Detection(s)", "Trust Selected Main Detection(s)"}},
      {"Options", {"Configuration Settings"}},
      {"Tools", {"Restart Explorer", "-", "Security Tweaker", "System Properties Editor"}},
      {"Help", {"Install", "Upgrade", "Uninstall", "-", "About Quelm Antivirus"}},
  };
  // usedTitles spans the whole menu bar, while used starts empty for each menu, so item mnemonics
  // are unique only within their own menu.
  QString usedTitles;
  for (const MenuSpec& spec : menus) {
    QMenu* menu = menuBar()->addMenu(WithMnemonic(QString::fromUtf8(spec.title), &usedTitles));
    QString used;
    for (const char* item : spec.items) {
      if (std::string(item) == "-") {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(WithMnemonic(QString::fromUtf8(item), &used));
      // The submenu keeps its own set of used letters.
      if (std::string(item) == "System Properties Editor") {
        auto* sub = new QMenu(menu);
        QString usedInSub;
        sub->addAction(WithMnemonic(QStringLiteral("Change Registered Owner"), &usedInSub));
        sub->addAction(WithMnemonic(QStringLiteral("Change Registered Organization"), &usedInSub));
        action->setMenu(sub);
      }
    }
  }
  const bool installed = setup_.installed;
  // Install shows only when not installed and Uninstall only when installed; Upgrade stays hidden.
  MenuItem(QStringLiteral("Install"))->setVisible(!installed);
  MenuItem(QStringLiteral("Uninstall"))->setVisible(installed);
  MenuItem(QStringLiteral("Upgrade"))->setVisible(false);

  auto on = [this](const char* caption, auto slot) {
    connect(MenuItem(QString::fromUtf8(caption)), &QAction::triggered, this, slot);
  };
  on("Configuration Settings", [this] { OpenConfigurationSettings(); });
  on("Quarantine Zone", [this] { OpenQuarantineZone(); });
  on("Add File(s) As Virus", [this] { OpenExternalUpdater(); });
  on("About Quelm Antivirus", [this] { OpenAboutInformation(); });
  on("Quarantine Selected Main Detection(s)", [this] { QuarantineSelected(); });
  on("Trust Selected Main Detection(s)", [this] { TrustSelected(); });
  // Each time the Scan menu opens, its quarantine and trust items take imgQuarantine_'s enabled
  // state, which in turn follows imgDelete_.
  QAction* quarantineItem = MenuItem(QStringLiteral("Quarantine Selected Main Detection(s)"));
  QAction* trustItem = MenuItem(QStringLiteral("Trust Selected Main Detection(s)"));
  // Both act on the rows Delete acts on, under the same rule.
  connect(qobject_cast<QMenu*>(quarantineItem->parent()), &QMenu::aboutToShow, this, [this, quarantineItem, trustItem] {
    quarantineItem->setEnabled(imgQuarantine_->isEnabled());
    trustItem->setEnabled(imgQuarantine_->isEnabled());
  });
  on("Exit..", [this] { close(); });
  on("Scan Single File", [this] { ScanSingleFile(); });
  on("Scan Directory", [this] { Browse(); });
  on("Scan Multiple", [this] { OpenMultipleScanner(); });
  on("Scan History\u2026", [this] { OpenScanHistory(); });
  on("Restart QuelmAV", [this] {
    if (!services::AskYesNo("Do you want to restart Quelm Antivirus now?", false)) return;
    // The window hides, a detached copy of the executable starts with kStartMinimizedVariable set
    // to "1" in its environment, and then this process exits.
    hide();
    // The new instance opens its window minimised.
    QProcess restart;
    restart.setProgram(QString::fromStdString(platform::OwnExecutablePath()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(fMainScanner::kStartMinimizedVariable), QStringLiteral("1"));
    restart.setProcessEnvironment(env);
    restart.startDetached();
    mForm::ExitProgram();
  });
  on("Restart Explorer", [this] {
    if (!services::AskYesNo("This action will close all opened Windows on Explorer.\r\nDo you want to restart explorer now?",
                         false)) {
      return;
    }
    // Processes are killed by name with the program's own checksum passed along, and then the home
    // folder is opened.
    mProcessLib::KillProcessesByName("explorer.exe", setup_.ownChecksum);
    services::PumpMessages(1);
    // The desktop's file manager stands for the shell here.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QDir::homePath()});
  });
}

void fMainScanner::ConnectRunner() {
  ScanRunner* r = runner_.get();
  connect(r, &ScanRunner::mainDetectionsAdded, this,
          [this](const std::vector<engine::DetectionRow>& rows, int detected) {
            for (const auto& row : rows) {
              // Every buffered row is appended; the detected label changes only when the batch
              // carries a count, that is, when detected is not -1.
              AppendRow(lvwVirFound_, {Q(row.ThreatName), Q(row.ThreatType), Q(row.Path), Q(row.Size)});
            }
            if (detected >= 0) lblDetectedCount_->setText(QString::number(detected) + QStringLiteral(" File(s)"));
          });
  connect(r, &ScanRunner::registryFindingsAdded, this, [this](const std::vector<engine::RegistryRow>& rows) {
    for (const auto& row : rows) {
      AppendRow(lvwRegFound_, {Q(row.EntryName), Q(row.Kind), Q(row.KeyPath), Q(row.DefaultText)});
      // The value itself travels with the row, for the repair.
      QTableWidgetItem* first = lvwRegFound_->item(lvwRegFound_->rowCount() - 1, 0);
      first->setData(kHiveRole, row.Hive);
      first->setData(kKeyRole, Q(row.Key));
      first->setData(kValueRole, Q(row.ValueName));
      first->setData(kProfileRole, Q(row.Profile));
      // For a row that came from a profile, the profile name is added to every cell's tooltip.
      if (!row.Profile.empty()) {
        for (int c = 0; c < lvwRegFound_->columnCount(); ++c) {
          QTableWidgetItem* cell = lvwRegFound_->item(lvwRegFound_->rowCount() - 1, c);
          cell->setToolTip(cell->text() + QStringLiteral("\nProfile: ") + Q(row.Profile));
        }
      }
    }
  });
  connect(r, &ScanRunner::hiddenObjectsAdded, this, [this](const std::vector<engine::HiddenRow>& rows) {
    for (const auto& row : rows) AppendRow(lvwHidFound_, {Q(row.Name), Q(row.Kind), Q(row.Path)});
  });
  // Status and object texts go straight to their labels.
  connect(r, &ScanRunner::statusChanged, lblStatus_, &QLabel::setText);
  connect(r, &ScanRunner::scanObjectChanged, lblScan_, &QLabel::setText);
  connect(r, &ScanRunner::scannedCountChanged, this,
          [this](int n) { lblScanCount_->setText(QString::number(n) + QStringLiteral(" File(s)")); });
  connect(r, &ScanRunner::inaccessibleCountChanged, this,
          [this](int n) { lblInaccessibleCount_->setText(QString::number(n) + QStringLiteral(" File(s)")); });
  connect(r, &ScanRunner::progressChanged, this, [this](double percent) {
    // The bar stays where it was when a question about the run opened, and
    // where it was when the user stopped the run.
    if (state_.Pause.IsHeld() || state_.CancelRequested) return;
    prgScan_->setValue(static_cast<int>(std::nearbyint(percent)));
    lblStatus_->setText(QStringLiteral("Scanning ") + Q(mEngine::ProgressText(percent)) + QStringLiteral("% Complete"));
  });
  connect(r, &ScanRunner::phaseEntered, this, &fMainScanner::OnPhase);
  connect(r, &ScanRunner::finished, this, &fMainScanner::OnFinished);
}

// Typing shows whether the text is a folder to scan; only a committed path
// asks (on Linux "/" is a folder, so asking while typing would ask at the
// first key).
void fMainScanner::UpdateLocationState() {
  // Nothing changes during an express scan or a running scan, so the controls a run has set stay
  // as they are.
  if (expressMode_ || IsScanning()) return;
  const bool valid = scanner::IsValidScanLocation(txtLocation_->text().toStdString());
  if (valid) {
    Active(imgScan_);
  } else {
    Greyed(imgScan_);
  }
  // "Validating Path..." stands for any text that IsValidScanLocation refuses.
  lblStatus_->setText(valid ? QStringLiteral("Ready To Scan") : QStringLiteral("Validating Path..."));
}

void fMainScanner::CommitLocation(bool allowFile) {
  if (expressMode_ || IsScanning() || multipleScanBusy_) return;
  const std::string text = txtLocation_->text().toStdString();
  // A file is accepted only when the caller allows it, as for a single dropped path, and only as
  // an absolute path to an existing file; otherwise only a valid folder location goes on.
  const bool file = allowFile && !text.empty() && text[0] == '/' && mUnicode::FileExists(text);
  UpdateLocationState();
  if (!file && !scanner::IsValidScanLocation(text)) return;
  Active(imgScan_);
  lblStatus_->setText(QStringLiteral("Ready To Scan"));
  // The question defaults to yes.
  if (services::AskYesNo("Do you want to start scanning now?", true)) StartScanRun();
}

bool fMainScanner::PrepareScanRun() {
  // Only rows in the main detections prompt the question; registry and hidden rows are cleared
  // without asking.
  if (lvwVirFound_->rowCount() > 0 &&
      !services::AskYesNo("The last scan result will be cleared.\r\nDo you want to continue?", false)) {
    return false;  // declined: the run does not start and nothing changes
  }
  txtLocation_->setReadOnly(true);
  chkCheckAll_->setChecked(false);
  chkCheckAll_->setEnabled(false);
  // Stop stays visible but greyed until the Walking phase makes it active, and Scan is hidden for
  // the whole run.
  for (QToolButton* b : {imgBrowse_, imgStop_, imgReport_, imgDelete_, imgRepair_, imgNormalize_}) Greyed(b);
  Hidden(imgScan_);
  SetScanMenusEnabled(false, true);
  prgScan_->setValue(0);
  for (QLabel* l : {lblScanCount_, lblInaccessibleCount_, lblDetectedCount_}) l->setText(QStringLiteral("-"));
  for (QTableWidget* list : {lvwVirFound_, lvwRegFound_, lvwHidFound_}) ResetResultList(list);
  return true;
}

void fMainScanner::StartScanRun() {
  if (IsScanning() || !PrepareScanRun()) return;
  // The one-string Start scans the box's text as both the location and the only item.
  runner_->Start(txtLocation_->text().toStdString());
}

bool fMainScanner::StartMultipleScan(const std::vector<std::string>& items) {
  if (IsScanning()) return false;
  // The flag is set before PrepareScanRun asks, so CommitLocation and Browse do nothing in the
  // meantime. It is cleared again if the question is declined.
  multipleScanBusy_ = true;
  // Clearing fires textChanged, so UpdateLocationState greys Scan before PrepareScanRun hides it.
  txtLocation_->clear();  // shows the placeholder
  txtLocation_->setEnabled(false);
  if (!PrepareScanRun()) {
    txtLocation_->setEnabled(true);
    multipleScanBusy_ = false;
    return false;
  }
  // An empty location leaves the header without a location line, so this run's history entry shows
  // no location.
  runner_->Start(ScanRunner::Request{"", items, false});
  return true;
}

void fMainScanner::OpenMultipleScanner(const std::vector<std::string>& paths) {
  if (IsScanning()) return;
  fMultipleScan dialog(this, [this](const std::vector<std::string>& items) { return StartMultipleScan(items); });
  // Each path is listed as a folder when it exists as one, otherwise as a file.
  for (const std::string& path : paths) dialog.AddPath(path, mUnicode::FolderExists(path));
  dialog.exec();
}

void fMainScanner::OpenScanHistory() {
  fScanHistory dialog(this);
  dialog.exec();
}

void fMainScanner::BeginExpressScan(const std::string& path) {
  if (IsScanning()) return;
  // Set first, so that UpdateLocationState, reached through setText's textChanged, returns at
  // once.
  expressMode_ = true;
  txtLocation_->setText(QString::fromStdString(path));
  txtLocation_->setReadOnly(true);
  chkCheckAll_->setEnabled(false);
  for (QLabel* l : {lblScanCount_, lblInaccessibleCount_, lblDetectedCount_}) l->setText(QStringLiteral("-"));
  for (QToolButton* b : {imgBrowse_, imgStop_, imgReport_, imgDelete_, imgRepair_, imgNormalize_}) Greyed(b);
  Hidden(imgScan_);
  // Passing false for includeMultiple leaves the Scan Multiple item as it was; unlike
  // PrepareScanRun, nothing is asked here.
  SetScanMenusEnabled(false, false);
  // The express request turns off the memory, registry and boot-sector phases.
  runner_->Start(ScanRunner::Request{path, {path}, true});
}

int fMainScanner::MainDetectionCount() const { return lvwVirFound_->rowCount(); }

void fMainScanner::LeaveExpressMode() {
  expressMode_ = false;
  show();
  mForm::SetWideCaption(this);
}

void fMainScanner::OnPhase(scanner::Phase phase) {
  // The bar runs as a marquee from Preparing until Walking, when it restarts at 0 for real
  // percentages and Stop becomes usable.
  if (phase == scanner::Phase::Preparing) {
    prgScan_->setValue(0);
    tmrScan_->start();
  } else if (phase == scanner::Phase::Walking) {
    tmrScan_->stop();
    prgScan_->setValue(0);
    Active(imgStop_);
  }
}

void fMainScanner::OnFinished(int barValue) {
  tmrScan_->stop();
  if (state_.CancelledByUser) {
    // The scan may have reported a step that the bar did not take.
    lblStatus_->setText(QStringLiteral("Scanning Canceled at %1%").arg(prgScan_->value()));
  } else {
    // In this branch End also found no user stop and set the bar to 100, which barValue carries.
    prgScan_->setValue(barValue);
  }
  SetIdleButtons();
  Hidden(imgStop_);
  SetScanMenusEnabled(true, true);
  txtLocation_->setReadOnly(false);
  txtLocation_->setEnabled(true);
  multipleScanBusy_ = false;
  chkCheckAll_->setEnabled(true);
  // The report window gets the text the runner copied at the end of the run.
  report_->SetReportText(runner_->ReportText());
  mForm::EndOfScanBeep();
  // An express scan keeps its result in the express window until the user
  // asks for the details.
  if (!expressMode_) ShowReport();
  emit scanRunEnded();
}

void fMainScanner::SetIdleButtons() {
  Active(imgBrowse_);
  // Scan comes back active only when the box names an existing folder; after a list scan the box
  // is empty, so Scan stays grey.
  if (mUnicode::FolderExists(txtLocation_->text().toStdString())) {
    Active(imgScan_);
  } else {
    Greyed(imgScan_);
  }
  Active(imgReport_);
  RefreshActionButtons();
}

void fMainScanner::RequestStop() {
  if (!IsScanning()) return;
  // The scan holds at its next file while the question is open.
  engine::PauseGate::Scope hold(state_.Pause);
  // Answering yes sets both flags, so End reports the percentage and OnFinished shows the bar's
  // own value. Answering no clears CancelRequested again.
  if (services::AskYesNo("Are you sure you want to stop scan progress?", false)) {
    state_.CancelRequested = true;
    state_.CancelledByUser = true;
    txtLocation_->setEnabled(true);
    multipleScanBusy_ = false;
  } else {
    state_.CancelRequested = false;
  }
}

void fMainScanner::ShowReport() {
  // Application-modal: other windows take no input while the report is shown.
  report_->setWindowModality(Qt::ApplicationModal);
  report_->show();
  report_->raise();
}

void fMainScanner::RefreshActionButtons() {
  const std::pair<QTableWidget*, QToolButton*> pairs[] = {
      {lvwVirFound_, imgDelete_}, {lvwRegFound_, imgRepair_}, {lvwHidFound_, imgNormalize_}};
  for (const auto& [list, button] : pairs) {
    // A button is active only when its list has rows and at least one of them is checked.
    if (list->rowCount() > 0 && AnyChecked(list)) {
      Active(button);
    } else {
      Greyed(button);
    }
  }
}

void fMainScanner::CheckAll(bool checked) {
  suppressCheckEvents_ = true;
  for (QTableWidget* list : {lvwVirFound_, lvwRegFound_, lvwHidFound_}) {
    for (int r = 0; r < list->rowCount(); ++r) list->item(r, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  suppressCheckEvents_ = false;
  RefreshActionButtons();
}

void fMainScanner::SetScanMenusEnabled(bool enabled, bool includeMultiple) {
  for (const char* item : {"Restart QuelmAV", "Scan Single File", "Scan Directory"}) {
    MenuItem(QString::fromLatin1(item))->setEnabled(enabled);
  }
  if (includeMultiple) MenuItem(QStringLiteral("Scan Multiple"))->setEnabled(enabled);
  MenuItem(QString::fromUtf8(kAttachCaption))->setEnabled(enabled);
  // Detach and Scan Installation also need an attached installation.
  MenuItem(QString::fromUtf8(kDetachCaption))->setEnabled(enabled && windows_);
  MenuItem(QString::fromUtf8(kScanInstallationCaption))->setEnabled(enabled && windows_);
}

void fMainScanner::SetActionFrame(bool running) {
  // actionRunning_ blocks attaching and detaching, and makes closing ask first, while an action
  // works through the lists.
  actionRunning_ = running;
  SetScanMenusEnabled(!running, false);
  if (running) {
    // Greying Delete here also greys Quarantine through eventFilter.
    for (QToolButton* b : {imgBrowse_, imgScan_, imgReport_, imgDelete_, imgRepair_, imgNormalize_}) Greyed(b);
    return;
  }
  for (QToolButton* b : {imgBrowse_, imgScan_, imgReport_}) Active(b);
  RefreshActionButtons();
}

void fMainScanner::DeleteSelected() {
  if (!services::AskYesNo("Are you sure you want to delete selected threat(s)?", true)) return;
  SetActionFrame(true);
  TableRows rows(lvwVirFound_, 2);
  scanner::DeleteCheckedDetections(rows, setup_.ownChecksum, [this](const std::string& s) { lblStatus_->setText(Q(s)); });
  SetActionFrame(false);
  // A list left empty is reset as it is at the start of a run.
  if (lvwVirFound_->rowCount() == 0) ResetResultList(lvwVirFound_);
}

void fMainScanner::QuarantineSelected() {
  if (!imgQuarantine_->isEnabled()) return;
  if (!services::AskYesNo("Are you sure you want to quarantine selected threat(s)?", true)) return;
  SetActionFrame(true);
  TableRows rows(lvwVirFound_, 2);
  // stayed holds one line per entry that could not be quarantined; all of them are listed in one
  // notice.
  const auto stayed = scanner::QuarantineCheckedDetections(rows, setup_.ownChecksum,
                                                           [this](const std::string& s) { lblStatus_->setText(Q(s)); });
  SetActionFrame(false);
  if (lvwVirFound_->rowCount() == 0) ResetResultList(lvwVirFound_);
  if (stayed.empty()) return;
  std::string text = "Couldn't quarantine selected threat(s)!";
  for (const std::string& line : stayed) text += "\r\n" + line;
  services::Notify(text, "Information", services::MessageIcon::Exclamation);
}

void fMainScanner::TrustSelected() {
  if (!imgQuarantine_->isEnabled()) return;
  if (!services::AskYesNo("Are you sure you want to trust selected file(s)?\r\n"
                          "Quelm Antivirus will not report them again.",
                          true)) {
    return;
  }
  SetActionFrame(true);
  TableRows rows(lvwVirFound_, 2);
  const scanner::TrustOutcome outcome =
      scanner::TrustCheckedDetections(rows, [this](const std::string& s) { lblStatus_->setText(Q(s)); });
  SetActionFrame(false);
  if (lvwVirFound_->rowCount() == 0) ResetResultList(lvwVirFound_);
  // A failed write of the trusted list is reported on its own, and the rows that stayed are then
  // not listed.
  if (!outcome.written.ok()) {
    services::Notify(mExternalDatabaseHandler::WriteFailureMessage(mExternalDatabaseHandler::TrustedPath(),
                                                                   outcome.written),
                     "Error", services::MessageIcon::Critical);
    return;
  }
  if (outcome.stayed.empty()) return;
  std::string text = "Couldn't trust selected file(s)!";
  for (const std::string& line : outcome.stayed) text += "\r\n" + line;
  services::Notify(text, "Information", services::MessageIcon::Exclamation);
}

void fMainScanner::RepairSelected() {
  // The explorer question follows whether or not the repair was confirmed, but only when no
  // installation is attached.
  if (services::AskYesNo("Are you sure you want to repair selected registry value(s)?", true)) {
    SetActionFrame(true);
    RegistryTableRows rows(lvwRegFound_);
    mEngineREG::RepairRegistryFindings(rows, windows_.get());
    SetActionFrame(false);
    if (lvwRegFound_->rowCount() == 0) ResetResultList(lvwRegFound_);
  }
  // An attached installation's explorer does not run on this machine.
  if (!windows_ && services::AskYesNo(
          "It's recommended to restart the explorer after repairing the registry.\r\nDo you want to restart the "
          "explorer now?",
          true)) {
    mProcessLib::KillProcessesByName("explorer.exe", setup_.ownChecksum);
  }
}

void fMainScanner::NormalizeSelected() {
  if (!services::AskYesNo("Are you sure you want to normalize selected hidden(s)?", true)) return;
  SetActionFrame(true);
  TableRows rows(lvwHidFound_, 2);
  scanner::NormalizeCheckedHidden(rows);
  SetActionFrame(false);
  if (lvwHidFound_->rowCount() == 0) ResetResultList(lvwHidFound_);
}

void fMainScanner::Browse() {
  if (IsScanning() || multipleScanBusy_) return;
  const std::string folder = ui::BrowseForFolder("Select a drive or folder to be scan!");
  // Commit on the box leads to CommitLocation, which asks whether to start.
  if (!folder.empty()) txtLocation_->Commit(Q(folder));
}

void fMainScanner::ScanSingleFile() {
  std::string path;
  if (!ui::PickFile("Select a file to be scan!", "All Files|*.*", &path)) return;
  // The single-file check runs on the GUI thread with a context that has no stop flag, and its
  // result text is shown as a notice.
  engine::ScanContext ctx(settings::CurrentSettings(), mInternalDatabase::Databases(), setup_.ownChecksum);
  ctx.SetWindows(windows_);
  services::Notify(mEngine::CheckSingleFile(path, ctx));
}

void fMainScanner::OpenConfigurationSettings() {
  // The stored settings are reloaded so that the dialog opens with their current values.
  settings::LoadSettings(settings::CurrentSettings());
  fConfigurationSettings dialog(this, settings::CurrentSettings());
  dialog.exec();
}

void fMainScanner::OpenQuarantineZone() {
  fQuarantineZone dialog(this);
  dialog.exec();
}

void fMainScanner::OpenExternalUpdater() {
  fExternalUpdater dialog(this, mInternalDatabase::Databases());
  dialog.exec();
}

void fMainScanner::OpenAboutInformation() {
  fAboutInformation dialog(this, *mInternalDatabase::Databases());
  dialog.exec();
}

void fMainScanner::SetupInstallationMenus() {
  // Index 0 is the File menu and index 1 the Scan menu, in the order SetupMenus adds them.
  QMenu* file = menuBar()->actions().at(0)->menu();
  QAction* addFile = MenuItem(QStringLiteral("Add File(s) As Virus"));
  QAction* attach = new QAction(QString::fromUtf8(kAttachCaption), file);
  QAction* detach = new QAction(QString::fromUtf8(kDetachCaption), file);
  file->insertActions(addFile, {attach, detach});
  file->insertSeparator(addFile);
  QMenu* scan = menuBar()->actions().at(1)->menu();
  const QList<QAction*> items = scan->actions();
  QAction* scanInstallation = new QAction(QString::fromUtf8(kScanInstallationCaption), scan);
  // The entry just before Scan Multiple is a separator, so Scan Installation lands after Scan
  // Directory and before that separator.
  scan->insertAction(items.at(items.indexOf(MenuItem(QStringLiteral("Scan Multiple"))) - 1), scanInstallation);
  connect(attach, &QAction::triggered, this, [this] { AttachInstallation(); });
  connect(detach, &QAction::triggered, this, [this] { DetachInstallation(); });
  connect(scanInstallation, &QAction::triggered, this, [this] {
    if (!windows_ || IsScanning()) return;
    // Committing the mount root goes through CommitLocation, so the usual question starts the run.
    txtLocation_->Commit(Q(windows_->MountRoot()));
  });

  lblInstallation_ = new QLabel(this);
  lblInstallation_->setObjectName(QStringLiteral("lblInstallation"));
  lblInstallation_->setContentsMargins(6, 0, 6, 2);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(lblInstallation_, 1);
  ShowInstallation();
}

void fMainScanner::ShowInstallation() {
  // Detach and Scan Installation need no running scan or action and an attached installation.
  const bool idle = !IsScanning() && !actionRunning_;
  MenuItem(QString::fromUtf8(kDetachCaption))->setEnabled(idle && windows_);
  MenuItem(QString::fromUtf8(kScanInstallationCaption))->setEnabled(idle && windows_);
  if (!windows_) {
    lblInstallation_->clear();
    statusBar()->hide();
    return;
  }
  std::string profiles;
  // Profiles are joined with ", "; when there are none, the label reads "(no user profile)".
  for (const std::string& p : windows_->ScanProfiles()) profiles += (profiles.empty() ? "" : ", ") + p;
  lblInstallation_->setText(QStringLiteral("Attached Windows installation: ") + Q(windows_->MountRoot()) +
                            (profiles.empty() ? QStringLiteral(" (no user profile)")
                                              : QStringLiteral(" (profiles: ") + Q(profiles) + QStringLiteral(")")));
  statusBar()->show();
}

void fMainScanner::AttachInstallation() {
  if (IsScanning() || actionRunning_) return;
  const std::string folder = ui::BrowseForFolder("Select the folder where a Windows installation is mounted!");
  if (folder.empty()) return;
  std::string error;
  // On failure Open fills error, which is shown as a notice, and nothing else changes.
  auto windows = hives::WindowsInstallation::Open(folder, "", &error);
  if (!windows) {
    services::Notify(error, "Information", services::MessageIcon::Exclamation);
    return;
  }
  for (const std::string& note : windows->Notes()) {
    services::Notify(note, "Information", services::MessageIcon::Exclamation);
  }
  windows_ = std::move(windows);
  runner_->SetWindows(windows_);
  // The tools and the repair act on its hives from now on.
  const auto& profiles = windows_->ScanProfiles();
  // Uses the store of the first scan profile, or "" when there is no profile.
  mRegistry::UseStore(windows_->Store(profiles.empty() ? "" : profiles.front()));
  // Findings of another registry must not be repaired in this one.
  ResetResultList(lvwRegFound_);
  RefreshActionButtons();
  ShowInstallation();
}

void fMainScanner::DetachInstallation() {
  if (!windows_ || IsScanning() || actionRunning_) return;
  // The runner and the registry store both go back to this machine.
  windows_.reset();
  runner_->SetWindows(nullptr);
  mRegistry::UseStore(nullptr);
  ResetResultList(lvwRegFound_);
  RefreshActionButtons();
  ShowInstallation();
}

void fMainScanner::mousePressEvent(QMouseEvent* event) {
  // During a multiple scan a click changes nothing; otherwise it clears the box's focus and, when
  // the box is empty, restores the idle status.
  if (!multipleScanBusy_) {
    if (txtLocation_->text().isEmpty()) lblStatus_->setText(QStringLiteral("Idle. Waiting for Command."));
    txtLocation_->clearFocus();
  }
  QMainWindow::mousePressEvent(event);
}

bool fMainScanner::eventFilter(QObject* watched, QEvent* event) {
  // Quarantine works on the same rows as Delete, under the same rule.
  if (watched == imgDelete_ && event->type() == QEvent::EnabledChange) {
    imgQuarantine_->setEnabled(imgDelete_->isEnabled());
  }
  if (event->type() == QEvent::MouseButtonPress && watched == centralWidget()) {
    // A press is forwarded here and still passed on to the base filter, so the event is not
    // consumed.
    mousePressEvent(static_cast<QMouseEvent*>(event));
  }
  return QMainWindow::eventFilter(watched, event);
}

void fMainScanner::closeEvent(QCloseEvent* event) {
  // The scan holds at its next file while the question is open.
  engine::PauseGate::Scope hold(state_.Pause);
  // The question comes only while a scan or an action runs; accepting calls ExitProgram.
  if ((IsScanning() || actionRunning_) &&
      !services::AskYesNo("Current Scanning isn't complete yet!\r\nAre you sure you want to exit from scanner?", false)) {
    event->ignore();
    return;
  }
  event->accept();
  mForm::ExitProgram();
}

void fMainScanner::SetupShortcuts() {
  MenuItem(QStringLiteral("Scan Directory"))->setShortcut(QKeySequence::Open);
  MenuItem(QStringLiteral("Exit.."))->setShortcut(QKeySequence::Quit);
  auto* start = new QAction(this);
  start->setShortcut(Qt::Key_F5);
  connect(start, &QAction::triggered, this, [this] {
    // Each shortcut acts only when its button is visible and enabled, just as a click could.
    if (imgScan_->isVisible() && imgScan_->isEnabled()) StartScanRun();
  });
  auto* stop = new QAction(this);
  stop->setShortcut(Qt::Key_Escape);
  connect(stop, &QAction::triggered, this, [this] {
    if (imgStop_->isVisible() && imgStop_->isEnabled()) RequestStop();
  });
  addActions({start, stop});
  imgScan_->setToolTip(imgScan_->toolTip() + QStringLiteral(" (F5)"));
  imgStop_->setToolTip(imgStop_->toolTip() + QStringLiteral(" (Esc)"));
  imgBrowse_->setToolTip(imgBrowse_->toolTip() + QStringLiteral(" (Ctrl+O)"));
}

void fMainScanner::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when no scan, express scan or multiple scan is under way and every URL
  // is a local file.
  if (!IsScanning() && !expressMode_ && !multipleScanBusy_ && !LocalPaths(event->mimeData()).empty()) {
    event->acceptProposedAction();
  }
}

// One folder or file becomes the path, as if chosen; several open the
// multiple scanner with them listed.
void fMainScanner::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = LocalPaths(event->mimeData());
  // The drop itself checks only IsScanning.
  if (paths.empty() || IsScanning()) return;
  event->acceptProposedAction();
  if (paths.size() == 1) {
    txtLocation_->setText(Q(paths.front()));
    // allowFile lets a single dropped file be the run's one item, whereas typed text must name a
    // folder.
    CommitLocation(/*allowFile=*/true);
    return;
  }
  // After the drop has finished: the dialog runs its own event loop.
  QTimer::singleShot(0, this, [this, paths] { OpenMultipleScanner(paths); });
}
