/*
 * Builds the modal About dialog as three tabs, all made in the constructor: a general page with
 * the product name, version and description, a detection list filled from the signature tables
 * passed in, and a help page with the contact and upload addresses. Each Setup method creates a
 * page parented to the dialog and returns it for the tab widget, and the OK button accepts the
 * dialog. The tables are read only while the dialog is built, so the list and its count show the
 * tables as they were at that moment.
 */
#include "signatures/ui/fAboutInformation.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "signatures/mInternalDatabase.h"
#include "ui/ListView.h"

namespace {

// Where users reach the project. Placeholders until the project has its own
// addresses.
constexpr const char* kContactAddress = "quelmav@example.org";
constexpr const char* kUploadSite = "https://example.org/quelmav/upload";

// Header text and width for each column; the same vector goes to MakeReportList and
// FitColumnsToTexts so both see the same columns.
const std::vector<ui::ListColumn> kDetectionColumns = {{"Threat Code", 1800}, {"Type", 1000}};

// Every text on the pages goes through here: wrapping keeps long sentences inside the fixed-size
// window, and mouse selection lets the user copy the address and site; bold copies the label's
// current font so only the weight changes.
QLabel* Text(const QString& text, QWidget* parent, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  return label;
}

}  // namespace

// The window hints give a title bar with only a close button, with no minimize or maximize, and
// the size is fixed at the end of construction.
fAboutInformation::fAboutInformation(QWidget* owner, const mInternalDatabase::Tables& tables)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("fAboutInformation"));
  setWindowTitle(QStringLiteral("About QuelmAV"));
  setModal(true);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabAbout"));
  // Tabs appear in the order they are added, so General is the first page shown.
  tabs->addTab(SetupGeneralTab(), QStringLiteral("General"));
  tabs->addTab(SetupDetectionListTab(tables), QStringLiteral("Detection List"));
  tabs->addTab(SetupHelpTab(), QStringLiteral("Help and Support"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  ok->setDefault(true);
  // Being the default button, OK also takes Enter, and either way it ends the modal dialog through
  // accept().
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs, 1);
  layout->addWidget(ok, 0, Qt::AlignRight);
  // Fixed after the layout is set, so the tabs stretch (factor 1) and the OK row keeps its natural
  // height inside 400 by 380.
  setFixedSize(400, 380);
}

QWidget* fAboutInformation::SetupGeneralTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  QLabel* name = Text(QStringLiteral("Quelm Antivirus"), page, true);
  QFont big = name->font();
  // Scales the label's own size, so a 10-point default font becomes 16 points.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  name->setFont(big);
  layout->addWidget(name);
  // QStringLiteral only accepts a string literal, so QUELMAV_VERSION must expand to one at build
  // time.
  layout->addWidget(Text(QStringLiteral("Version ") + QStringLiteral(QUELMAV_VERSION), page));
  layout->addSpacing(8);
  layout->addWidget(Text(QStringLiteral("A desktop antivirus for removable drives and shared folders. It finds "
                                        "Windows-style malware by file checksums, by structural tests of executables, "
                                        "by byte and text patterns and by heuristics; it repairs the registry values "
                                        "that worms change, shows hidden files and folders again, and keeps "
                                        "suspicious files in a quarantine."),
                         page));
  layout->addStretch();
  return page;
}

QWidget* fAboutInformation::SetupDetectionListTab(const mInternalDatabase::Tables& tables) {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Text(QStringLiteral("This is the list of malware which QuelmAV could handle"), page));
  QTableWidget* list = ui::MakeReportList(page, "lvwSignatureList", kDetectionColumns);
  list->horizontalHeader()->setStretchLastSection(true);
  // Rows come straight from the tables given to the constructor; nothing is read from disk here.
  const auto rows = mInternalDatabase::DetectionListRows(tables);
  for (const auto& row : rows) {
    ui::AppendListRow(list, {QString::fromStdString(row.ThreatName), QString::fromStdString(row.ThreatType)}, false);
  }
  // Runs after the rows are in, so the widths take account of the longest threat name and type.
  ui::FitColumnsToTexts(list, kDetectionColumns);
  layout->addWidget(list, 1);
  auto* total = new QHBoxLayout;
  total->addWidget(Text(QStringLiteral("Total Signature"), page, true));
  // The count comes from the table's row count rather than from `rows`, so it always matches what
  // is shown: three rows give "3 Threats".
  QLabel* count = Text(QString::number(list->rowCount()) + QStringLiteral(" Threats"), page);
  count->setObjectName(QStringLiteral("lblSignatureCount"));
  total->addWidget(count, 1);
  layout->addLayout(total);
  return page;
}

QWidget* fAboutInformation::SetupHelpTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Text(QStringLiteral("Contact Author"), page, true));
  layout->addWidget(Text(QStringLiteral("If you have any suggestion, you found bugs error, or anything about Quelm "
                                        "Antivirus, please send it to:"),
                         page));
  layout->addWidget(Text(QStringLiteral("e-mail: ") + QString::fromLatin1(kContactAddress), page));
  layout->addSpacing(12);
  layout->addWidget(Text(QStringLiteral("Virus Upload"), page, true));
  layout->addWidget(
      Text(QStringLiteral("If you have undetected malware(viruses, worms, trojans, etc), please send it to:"), page));
  layout->addWidget(Text(QStringLiteral("website: ") + QString::fromLatin1(kUploadSite), page));
  layout->addStretch();
  return page;
}
