/*
 * Appends a horizontal row to the given layout: a stretch, then OK and Cancel, so the buttons sit
 * at the right. Both buttons are parented to the dialog. Cancel is wired to reject here; OK is
 * returned unconnected, for each dialog to connect its own save.
 */
#include "ui/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace ui {

QPushButton* AddOkCancelRow(QDialog* dialog, QBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cmdOK = new QPushButton(QStringLiteral("OK"), dialog);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  QObject::connect(cmdCancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return cmdOK;
}

}  // namespace ui
