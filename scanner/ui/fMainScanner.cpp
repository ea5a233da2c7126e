#include "scanner/ui/fMainScanner.h"

#include <QCheckBox>
#include <QCloseEvent>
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
#include "scanner/ui/ScanRunner.h"
#include "scanner/ui/fReport.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const QColor kOrange(255, 128, 0);
const QColor kLightBlue(122, 150, 223);

struct Column {
  const char* caption;
  int twips;
  bool right = false;
};
const std::vector<Column> kDetectionColumns = {{"Threat Code", 1800}, {"Type", 1000}, {"Location", 2145},
                                               {"Size(KB)", 865, true}};
const std::vector<Column> kRegistryColumns = {{"Entry Name", 1800}, {"Type", 1000}, {"Key Path", 2145},
                                              {"Default", 865}};
const std::vector<Column> kHiddenColumns = {{"Object Name", 1800}, {"Type", 1570}, {"Object Path", 2440}};

const std::vector<Column>& ColumnsOf(const QTableWidget* list) {
  const QString name = list->objectName();
  if (name == QStringLiteral("lvwVirFound")) return kDetectionColumns;
  if (name == QStringLiteral("lvwRegFound")) return kRegistryColumns;
  return kHiddenColumns;
}

// A button image of our own: a coloured disc with a glyph, and a grey one.
QIcon ButtonImage(const QColor& colour, const QString& glyph) {
  QIcon icon;
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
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

void Active(QToolButton* b) {
  b->setVisible(true);
  b->setEnabled(true);
}
void Greyed(QToolButton* b) {
  b->setVisible(true);
  b->setEnabled(false);
}
void Hidden(QToolButton* b) { b->setVisible(false); }

bool AnyChecked(const QTableWidget* list) {
  for (int r = 0; r < list->rowCount(); ++r) {
    if (list->item(r, 0)->checkState() == Qt::Checked) return true;
  }
  return false;
}

// A result list as the action loops see it (for the main detections, the
// threat name and type are its first two columns).
class TableRows final : public scanner::DetectionRows {
 public:
  TableRows(QTableWidget* list, int pathColumn) : list_(list), pathColumn_(pathColumn) {}
  int Count() const override { return list_->rowCount(); }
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
  const int row = list->rowCount();
  list->insertRow(row);
  const auto& columns = ColumnsOf(list);
  for (int c = 0; c < texts.size(); ++c) {
    auto* item = new QTableWidgetItem(texts[c]);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (c == 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (c == 0) item->setCheckState(Qt::Unchecked);
    if (columns[static_cast<size_t>(c)].right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    list->setItem(row, c, item);
  }
}

}  // namespace

fMainScanner::fMainScanner(MainScannerSetup setup, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      runner_(std::make_unique<ScanRunner>(state_, settings::CurrentSettings(), setup_.ownChecksum)) {
  setObjectName(QStringLiteral("fMainScanner"));
  setWindowTitle(QString::fromUtf8(mForm::kDesignCaption));
  SetupControls();
  SetupResultLists();
  SetupMenus();
  SetupInstallationMenus();
  ConnectRunner();
  report_ = new fReport(this);
  Hidden(imgStop_);
  for (QToolButton* b : {imgScan_, imgReport_, imgDelete_, imgRepair_, imgNormalize_}) Greyed(b);
  setFixedSize(660, 520);
}

fMainScanner::~fMainScanner() {
  runner_.reset();  // its scan ends first: the registry door must not change after this
  if (windows_) mRegistry::UseStore(nullptr);
}

bool fMainScanner::IsScanning() const { return runner_->IsRunning(); }

QAction* fMainScanner::MenuItem(const QString& caption) const {
  for (QAction* top : menuBar()->actions()) {
    for (QAction* item : top->menu()->actions()) {
      if (item->text() == caption) return item;
      if (item->menu()) {
        for (QAction* sub : item->menu()->actions()) {
          if (sub->text() == caption) return sub;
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
  txtLocation_ = new QLineEdit(central);
  txtLocation_->setObjectName(QStringLiteral("txtLocation"));
  txtLocation_->setPlaceholderText(QStringLiteral("Paste for Quick Selection Path!"));
  connect(txtLocation_, &QLineEdit::textChanged, this, &fMainScanner::ValidateLocation);
  top->addWidget(txtLocation_, 1);
  SetupButtons(central);
  for (QToolButton* b : {imgBrowse_, imgScan_, imgStop_, imgReport_}) top->addWidget(b);
  layout->addLayout(top);

  auto* status = new QGridLayout;
  lblStatus_ = new QLabel(QStringLiteral("Idle. Waiting for Command."), central);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblScan_ = new QLabel(central);
  lblScan_->setObjectName(QStringLiteral("lblScan"));
  lblScan_->setMinimumWidth(1);
  status->addWidget(new QLabel(QStringLiteral("[STATUS]"), central), 0, 0);
  status->addWidget(lblStatus_, 0, 1, 1, 5);
  status->addWidget(lblScan_, 1, 0, 1, 6);
  const char* captions[] = {"Scanned File(s)", "Inaccessible File(s)", "Detected File(s)"};
  const char* names[] = {"lblScanCount", "lblInaccessibleCount", "lblDetectedCount"};
  QLabel** counters[] = {&lblScanCount_, &lblInaccessibleCount_, &lblDetectedCount_};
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
  imgGuard_ = new QLabel(QStringLiteral("Portable Guard is Unactivated!"), central);
  imgGuard_->setObjectName(QStringLiteral("imgRTPStop"));
  imgGuard_->setToolTip(QStringLiteral("Portable Guard is Unactivated!"));
  bottom->addWidget(imgGuard_);
  layout->addLayout(bottom);
  setCentralWidget(central);
  central->installEventFilter(this);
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
    auto* list = new QTableWidget(tabs_);
    list->setObjectName(QString::fromLatin1(s.name));
    const auto& columns = ColumnsOf(list);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList captions;
    for (const Column& c : columns) captions << QString::fromLatin1(c.caption);
    list->setHorizontalHeaderLabels(captions);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(20);
    list->setWordWrap(false);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Text, s.colour);
    list->setPalette(palette);
    connect(list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
      if (item->column() == 0 && !suppressCheckEvents_) RefreshActionButtons();
    });
    ResetResultList(list);
    tabs_->addTab(list, QString::fromLatin1(s.caption));
    *s.list = list;
  }
}

void fMainScanner::ResetResultList(QTableWidget* list) {
  list->setRowCount(0);
  const auto& columns = ColumnsOf(list);
  for (size_t c = 0; c < columns.size(); ++c) list->setColumnWidth(static_cast<int>(c), TwipsToPixels(columns[c].twips));
}

void fMainScanner::SetupMenus() {
  struct MenuSpec {
    const char* title;
    std::vector<const char*> items;
  };
  const MenuSpec menus[] = {
      {"File", {"Restart QuelmAV", "-", "Add File(s) As Virus", "Quarantine Zone", "-", "Exit.."}},
      {"Scan",
       {"Scan Single File", "Scan Directory", "-", "Scan Multiple", "-", "Quarantine Selected Main Detection(s)"}},
      {"Options", {"Configuration Settings"}},
      {"Tools", {"Restart Explorer", "-", "Security Tweaker", "System Properties Editor"}},
      {"Help", {"Install", "Upgrade", "Uninstall", "-", "About Quelm Antivirus"}},
  };
  for (const MenuSpec& spec : menus) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(spec.title));
    for (const char* item : spec.items) {
      if (std::string(item) == "-") {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(item));
      if (std::string(item) == "System Properties Editor") {
        auto* sub = new QMenu(menu);
        sub->addAction(QStringLiteral("Change Registered Owner"));
        sub->addAction(QStringLiteral("Change Registered Organization"));
        action->setMenu(sub);
      }
    }
  }
  const bool installed = setup_.installed;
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
  QAction* quarantineItem = MenuItem(QStringLiteral("Quarantine Selected Main Detection(s)"));
  connect(qobject_cast<QMenu*>(quarantineItem->parent()), &QMenu::aboutToShow, this,
          [this, quarantineItem] { quarantineItem->setEnabled(imgQuarantine_->isEnabled()); });
  on("Exit..", [this] { close(); });
  on("Scan Single File", [this] { ScanSingleFile(); });
  on("Scan Directory", [this] { Browse(); });
  on("Restart QuelmAV", [this] {
    if (!services::AskYesNo("Do you want to restart Quelm Antivirus now?", false)) return;
    hide();
    QProcess::startDetached(QString::fromStdString(platform::OwnExecutablePath()), {});
    mForm::ExitProgram();
  });
  on("Restart Explorer", [this] {
    if (!services::AskYesNo("This action will close all opened Windows on Explorer.\r\nDo you want to restart explorer now?",
                         false)) {
      return;
    }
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
      if (!row.Profile.empty()) {
        for (int c = 0; c < lvwRegFound_->columnCount(); ++c) {
          lvwRegFound_->item(lvwRegFound_->rowCount() - 1, c)->setToolTip(QStringLiteral("Profile: ") + Q(row.Profile));
        }
      }
    }
  });
  connect(r, &ScanRunner::hiddenObjectsAdded, this, [this](const std::vector<engine::HiddenRow>& rows) {
    for (const auto& row : rows) AppendRow(lvwHidFound_, {Q(row.Name), Q(row.Kind), Q(row.Path)});
  });
  connect(r, &ScanRunner::statusChanged, lblStatus_, &QLabel::setText);
  connect(r, &ScanRunner::scanObjectChanged, lblScan_, &QLabel::setText);
  connect(r, &ScanRunner::scannedCountChanged, this,
          [this](int n) { lblScanCount_->setText(QString::number(n) + QStringLiteral(" File(s)")); });
  connect(r, &ScanRunner::inaccessibleCountChanged, this,
          [this](int n) { lblInaccessibleCount_->setText(QString::number(n) + QStringLiteral(" File(s)")); });
  connect(r, &ScanRunner::progressChanged, this, [this](double percent) {
    prgScan_->setValue(static_cast<int>(std::nearbyint(percent)));
    lblStatus_->setText(QStringLiteral("Scanning ") + Q(mEngine::ProgressText(percent)) + QStringLiteral("% Complete"));
  });
  connect(r, &ScanRunner::phaseEntered, this, &fMainScanner::OnPhase);
  connect(r, &ScanRunner::finished, this, &fMainScanner::OnFinished);
}

void fMainScanner::ValidateLocation() {
  if (expressMode_ || IsScanning()) return;
  if (!scanner::IsValidScanLocation(txtLocation_->text().toStdString())) {
    Greyed(imgScan_);
    lblStatus_->setText(QStringLiteral("Validating Path..."));
    return;
  }
  Active(imgScan_);
  lblStatus_->setText(QStringLiteral("Ready To Scan"));
  if (services::AskYesNo("Do you want to start scanning now?", true)) StartScanRun();
}

void fMainScanner::StartScanRun() {
  if (IsScanning()) return;
  if (lvwVirFound_->rowCount() > 0 &&
      !services::AskYesNo("The last scan result will be cleared.\r\nDo you want to continue?", false)) {
    return;  // declined: the run does not start and nothing changes
  }
  txtLocation_->setReadOnly(true);
  chkCheckAll_->setChecked(false);
  chkCheckAll_->setEnabled(false);
  for (QToolButton* b : {imgBrowse_, imgStop_, imgReport_, imgDelete_, imgRepair_, imgNormalize_}) Greyed(b);
  Hidden(imgScan_);
  SetScanMenusEnabled(false, true);
  prgScan_->setValue(0);
  for (QLabel* l : {lblScanCount_, lblInaccessibleCount_, lblDetectedCount_}) l->setText(QStringLiteral("-"));
  for (QTableWidget* list : {lvwVirFound_, lvwRegFound_, lvwHidFound_}) ResetResultList(list);
  runner_->Start(txtLocation_->text().toStdString());
}

void fMainScanner::OnPhase(scanner::Phase phase) {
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
  prgScan_->setValue(barValue);
  SetIdleButtons();
  Hidden(imgStop_);
  SetScanMenusEnabled(true, true);
  txtLocation_->setReadOnly(false);
  chkCheckAll_->setEnabled(true);
  report_->SetReportText(runner_->ReportText());
  mForm::EndOfScanBeep();
  ShowReport();
  emit scanRunEnded();
}

void fMainScanner::SetIdleButtons() {
  Active(imgBrowse_);
  if (mUnicode::FolderExists(txtLocation_->text().toStdString())) {
    Active(imgScan_);
  } else {
    Greyed(imgScan_);
  }
  Active(imgReport_);
  RefreshActionButtons();
}

void fMainScanner::RequestStop() {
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
  report_->setWindowModality(Qt::ApplicationModal);
  report_->show();
  report_->raise();
}

void fMainScanner::RefreshActionButtons() {
  const std::pair<QTableWidget*, QToolButton*> pairs[] = {
      {lvwVirFound_, imgDelete_}, {lvwRegFound_, imgRepair_}, {lvwHidFound_, imgNormalize_}};
  for (const auto& [list, button] : pairs) {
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
  MenuItem(QString::fromUtf8(kDetachCaption))->setEnabled(enabled && windows_);
  MenuItem(QString::fromUtf8(kScanInstallationCaption))->setEnabled(enabled && windows_);
}

void fMainScanner::SetActionFrame(bool running) {
  actionRunning_ = running;
  SetScanMenusEnabled(!running, false);
  if (running) {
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
  if (lvwVirFound_->rowCount() == 0) ResetResultList(lvwVirFound_);
}

void fMainScanner::QuarantineSelected() {
  if (!imgQuarantine_->isEnabled()) return;
  if (!services::AskYesNo("Are you sure you want to quarantine selected threat(s)?", true)) return;
  SetActionFrame(true);
  TableRows rows(lvwVirFound_, 2);
  const auto stayed = scanner::QuarantineCheckedDetections(rows, setup_.ownChecksum,
                                                           [this](const std::string& s) { lblStatus_->setText(Q(s)); });
  SetActionFrame(false);
  if (lvwVirFound_->rowCount() == 0) ResetResultList(lvwVirFound_);
  if (stayed.empty()) return;
  std::string text = "Couldn't quarantine selected threat(s)!";
  for (const std::string& line : stayed) text += "\r\n" + line;
  services::Notify(text, "Information", services::MessageIcon::Exclamation);
}

void fMainScanner::RepairSelected() {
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
  const std::string folder = ui::BrowseForFolder("Select a drive or folder to be scan!");
  if (!folder.empty()) txtLocation_->setText(Q(folder));
}

void fMainScanner::ScanSingleFile() {
  std::string path;
  if (!ui::PickFile("Select a file to be scan!", "All Files|*.*", &path)) return;
  engine::ScanContext ctx(settings::CurrentSettings(), mInternalDatabase::Databases(), setup_.ownChecksum);
  ctx.SetWindows(windows_);
  services::Notify(mEngine::CheckSingleFile(path, ctx));
}

void fMainScanner::OpenConfigurationSettings() {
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
  QMenu* file = menuBar()->actions().at(0)->menu();
  QAction* addFile = MenuItem(QStringLiteral("Add File(s) As Virus"));
  QAction* attach = new QAction(QString::fromUtf8(kAttachCaption), file);
  QAction* detach = new QAction(QString::fromUtf8(kDetachCaption), file);
  file->insertActions(addFile, {attach, detach});
  file->insertSeparator(addFile);
  QMenu* scan = menuBar()->actions().at(1)->menu();
  const QList<QAction*> items = scan->actions();
  QAction* scanInstallation = new QAction(QString::fromUtf8(kScanInstallationCaption), scan);
  scan->insertAction(items.at(items.indexOf(MenuItem(QStringLiteral("Scan Multiple"))) - 1), scanInstallation);
  connect(attach, &QAction::triggered, this, [this] { AttachInstallation(); });
  connect(detach, &QAction::triggered, this, [this] { DetachInstallation(); });
  connect(scanInstallation, &QAction::triggered, this, [this] {
    if (!windows_ || IsScanning()) return;
    const QString mount = Q(windows_->MountRoot());
    if (txtLocation_->text() == mount) {
      ValidateLocation();
    } else {
      txtLocation_->setText(mount);
    }
  });

  lblInstallation_ = new QLabel(this);
  lblInstallation_->setObjectName(QStringLiteral("lblInstallation"));
  lblInstallation_->setContentsMargins(6, 0, 6, 2);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(lblInstallation_, 1);
  ShowInstallation();
}

void fMainScanner::ShowInstallation() {
  const bool idle = !IsScanning() && !actionRunning_;
  MenuItem(QString::fromUtf8(kDetachCaption))->setEnabled(idle && windows_);
  MenuItem(QString::fromUtf8(kScanInstallationCaption))->setEnabled(idle && windows_);
  if (!windows_) {
    lblInstallation_->clear();
    statusBar()->hide();
    return;
  }
  std::string profiles;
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
  mRegistry::UseStore(windows_->Store(profiles.empty() ? "" : profiles.front()));
  // Findings of another registry must not be repaired in this one.
  ResetResultList(lvwRegFound_);
  RefreshActionButtons();
  ShowInstallation();
}

void fMainScanner::DetachInstallation() {
  if (!windows_ || IsScanning() || actionRunning_) return;
  windows_.reset();
  runner_->SetWindows(nullptr);
  mRegistry::UseStore(nullptr);
  ResetResultList(lvwRegFound_);
  RefreshActionButtons();
  ShowInstallation();
}

void fMainScanner::mousePressEvent(QMouseEvent* event) {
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
    mousePressEvent(static_cast<QMouseEvent*>(event));
  }
  return QMainWindow::eventFilter(watched, event);
}

void fMainScanner::closeEvent(QCloseEvent* event) {
  if ((IsScanning() || actionRunning_) &&
      !services::AskYesNo("Current Scanning isn't complete yet!\r\nAre you sure you want to exit from scanner?", false)) {
    event->ignore();
    return;
  }
  event->accept();
  mForm::ExitProgram();
}
