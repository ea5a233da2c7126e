/*
 * Builds a fixed-size modal setup dialog: a picture strip on the left, the read-only licence, an
 * agree box and a button whose text is chosen once from whether the program is installed. Ticking
 * the box enables that button. Clicking it asks for confirmation, hides the dialog and runs the
 * install or uninstall through the installer functions with the stored context, hooks and progress
 * setup; the dialog then accepts.
 */
#include "installer/ui/fSetup.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "installer/InstallerIcons.h"
#include "services/DialogService.h"
#include "services/MessagePump.h"

namespace {

// Shown as plain text, so nothing in it is read as markup.
constexpr const char* kLicence =
    "QUELM ANTIVIRUS END-USER LICENSE AGREEMENT\n"
    "\n"
    "Please read this agreement carefully before you install Quelm Antivirus.\n"
    "\n"
    "1. You may install and use Quelm Antivirus on any number of computers that "
    "you own or administer, for private and for business use.\n"
    "\n"
    "2. Quelm Antivirus checks files, running programs and settings for known threats and "
    "for signs of unknown ones. No antivirus finds every threat: keep copies of your "
    "important files.\n"
    "\n"
    "3. Files you delete, repair or move into the quarantine with Quelm Antivirus are "
    "changed at your request. Check a finding before you delete a file you still need.\n"
    "\n"
    "4. The resident guard starts every time you log on and scans the folders you open "
    "and the drives you attach. Uninstall the program to stop it.\n"
    "\n"
    "5. Quelm Antivirus is provided \"as is\", without warranty of any kind. The authors "
    "are not liable for any damage arising from its use.\n"
    "\n"
    "By ticking \"Saya setuju\" (I agree) you accept this agreement.\n";

// The picture strip on the left: the program's icon on its colour.
QLabel* PictureStrip(QWidget* parent) {
  auto* strip = new QLabel(parent);
  strip->setObjectName(QStringLiteral("imgStrip"));
  QPixmap icon;
  const std::string_view png = installer_data::Icon128Data();
  // If the bytes do not load as PNG the pixmap stays null and the strip shows only its background
  // colour.
  icon.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
  strip->setPixmap(icon);
  strip->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  strip->setContentsMargins(12, 24, 12, 12);
  strip->setStyleSheet(QStringLiteral("background-color: #13386e;"));
  return strip;
}

}  // namespace

fSetup::fSetup(QWidget* owner, mInstaller::InstallContext context, installer::MainWindowHooks hooks,
               installer::ProgressSetup progress)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(std::move(context)),
      hooks_(std::move(hooks)),
      progress_(std::move(progress)) {
  setObjectName(QStringLiteral("fSetup"));
  setWindowTitle(QStringLiteral("Quelm Antivirus - Setup Wizard"));
  setModal(true);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(PictureStrip(this));
  auto* right = new QVBoxLayout;
  right->setContentsMargins(10, 10, 10, 10);
  outer->addLayout(right);

  auto* heading = new QLabel(QStringLiteral("End-User License Agreement (EULA)"), this);
  heading->setObjectName(QStringLiteral("lblEula"));
  right->addWidget(heading);
  auto* licence = new QPlainTextEdit(this);
  licence->setObjectName(QStringLiteral("txtLicense"));
  licence->setReadOnly(true);
  // Tab moves on to the next control instead of staying in the text box.
  licence->setTabChangesFocus(true);
  licence->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.25);
  licence->setFont(font);
  licence->setPlainText(QString::fromUtf8(kLicence));
  licence->setMinimumSize(360, 220);
  right->addWidget(licence);

  chkAgree_ = new QCheckBox(QStringLiteral("Saya setuju"), this);
  chkAgree_->setObjectName(QStringLiteral("chkAgree"));
  right->addWidget(chkAgree_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // The label is fixed here, and Patch decides what to do by reading it back, so these strings
  // must match the comparison there.
  cmdPatch_ = new QPushButton(mInstaller::IsInstalled() ? QStringLiteral("Uninstall") : QStringLiteral("Install"), this);
  cmdPatch_->setObjectName(QStringLiteral("cmdPatch"));
  // Disabled until the agree box is ticked; the toggled connection below also disables it again
  // when the box is unticked.
  cmdPatch_->setEnabled(false);
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  buttons->addWidget(cmdPatch_);
  buttons->addWidget(cmdCancel);
  right->addLayout(buttons);
  // Fixing the size to the layout's hint after all widgets are added keeps the window from being
  // resized.
  setFixedSize(sizeHint());

  connect(chkAgree_, &QCheckBox::toggled, cmdPatch_, &QPushButton::setEnabled);
  connect(cmdPatch_, &QPushButton::clicked, this, &fSetup::Patch);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void fSetup::Patch() {
  // Any label other than Install counts as uninstall.
  const bool install = cmdPatch_->text() == QStringLiteral("Install");
  if (install) {
    // A No answer returns with the dialog still open, so the user can try again or cancel.
    if (!services::AskYesNo("Do you want to install Quelm Antivirus now?", true)) return;
  } else if (!services::AskYesNo("Do you want to uninstall Quelm Antivirus now?\r\n"
                                 "Your system will be unprotected from viruses!",
                                 false)) {
    return;
  }
  // The setup dialog is hidden first, so only the progress window and notices are on screen during
  // the operation.
  hide();
  services::PumpMessages(1);
  if (install) {
    // The progress window is owned by this dialog's parent rather than by the hidden dialog
    // itself.
    installer::InstallProgram(mInstaller::InstallMode::Install, context_, hooks_, parentWidget(), progress_);
  } else {
    installer::UninstallProgram(context_, hooks_, parentWidget(), progress_);
  }
  // Accepted whether or not the operation went ahead; the outcome is reported by its own notices.
  accept();
}
