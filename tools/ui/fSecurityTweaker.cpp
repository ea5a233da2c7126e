/*
 * Builds a modal dialog with one check box for the script blocker of a settings record, which it
 * holds by reference. The record must therefore outlive the dialog. The constructor clears the
 * record's blocker and reloads the settings, then shows the loaded value. OK copies the box into
 * the record and saves it. Cancel rejects without saving. Every way of closing passes through
 * done(), which clears the blocker again, so outside this dialog the record's blocker is off.
 */
#include "tools/ui/fSecurityTweaker.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/Settings.h"
#include "ui/DialogButtons.h"

namespace {
// Window sizes are given in twips; 15 twips make a pixel at 96 dots per inch.
constexpr int Pixels(int twips) { return (twips + 7) / 15; }
}  // namespace

fSecurityTweaker::fSecurityTweaker(QWidget* owner, settings::Settings& settings)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
  setObjectName(QStringLiteral("fSecurityTweaker"));
  setWindowTitle(QStringLiteral("Security Tweaker"));
  setModal(true);
  // The box shows the stored switch; an absent or odd value leaves it off.
  settings_.ResetScriptBlocker();
  settings::LoadSettings(settings_);

  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(QStringLiteral("[ File Execution ]"), this);
  frame->setObjectName(QStringLiteral("fraFileExecution"));
  frame->setAlignment(Qt::AlignRight);
  auto* inner = new QVBoxLayout(frame);
  chkScriptBlocker_ = new QCheckBox(QStringLiteral("Enable Script Blocker"), frame);
  chkScriptBlocker_->setObjectName(QStringLiteral("chkScriptBlocker"));
  chkScriptBlocker_->setChecked(settings_.ScriptBlocker.load());
  auto* note = new QLabel(QStringLiteral("(Block all command script like VBS)"), frame);
  note->setObjectName(QStringLiteral("lblScriptBlockerNote"));
  note->setStyleSheet(QStringLiteral("color: grey;"));
  inner->addWidget(chkScriptBlocker_);
  inner->addWidget(note);
  layout->addWidget(frame);

  QPushButton* cmdOK = ui::AddOkCancelRow(this, layout);
  // 3255 twips gives 3262 / 15 = 217 pixels wide and 121 high, or the size hint where that is
  // larger.
  setFixedSize(QSize(Pixels(3255), Pixels(1815)).expandedTo(sizeHint()));

  connect(cmdOK, &QPushButton::clicked, this, &fSecurityTweaker::Save);
}

void fSecurityTweaker::Save() {
  // The record is updated first, because SaveSettings writes from the record.
  settings_.ScriptBlocker = chkScriptBlocker_->isChecked();
  settings::SaveSettings(true, settings_);
  accept();
}

// accept, reject and the window's close button all end here. The reset therefore follows the save,
// and also happens on Cancel.
void fSecurityTweaker::done(int result) {
  settings_.ResetScriptBlocker();
  QDialog::done(result);
}
