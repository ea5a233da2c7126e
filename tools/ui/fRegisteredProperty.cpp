/*
 * Builds a modal, fixed-size editor for one registered property. A disabled field shows the value
 * read once at construction, a new field accepts at most kMaxLength characters, and an OK and
 * Cancel row closes the dialog. OK runs Save, which passes the new text to ChangeProperty, shows
 * the returned message if there is one, and accepts. Cancel rejects through the button row. Object
 * names are built from the value name, for example txtOldRegisteredOwner and
 * txtNewRegisteredOwner.
 */
#include "tools/ui/fRegisteredProperty.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/DialogService.h"
#include "ui/DialogButtons.h"

namespace {
// Twips to pixels at 15 a pixel, rounded to nearest: 3975 gives 3982 / 15 = 265, and 1815 gives
// 121.
constexpr int Pixels(int twips) { return (twips + 7) / 15; }
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

fRegisteredProperty::fRegisteredProperty(QWidget* owner, mSystemProperties::Property property)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      property_(property) {
  const auto texts = mSystemProperties::TextsOf(property);
  const std::string name = texts.valueName;  // RegisteredOwner, RegisteredOrganization
  setObjectName(QStringLiteral("f") + Q(name));
  setWindowTitle(QString::fromUtf8(texts.caption));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Old ") + QString::fromUtf8(texts.caption) + QStringLiteral(" :"), this));
  auto* txtOld = new QLineEdit(Q(mSystemProperties::ReadProperty(property)), this);
  txtOld->setObjectName(QStringLiteral("txtOld") + Q(name));
  txtOld->setEnabled(false);
  layout->addWidget(txtOld);
  layout->addWidget(new QLabel(QStringLiteral("New ") + QString::fromUtf8(texts.caption) + QStringLiteral(" :"), this));
  txtNew_ = new QLineEdit(this);
  txtNew_->setObjectName(QStringLiteral("txtNew") + Q(name));
  txtNew_->setMaxLength(mSystemProperties::kMaxLength);
  layout->addWidget(txtNew_);

  QPushButton* cmdOK = ui::AddOkCancelRow(this, layout);
  // The design size of 265 by 121 pixels, grown in either direction where the layout's size hint
  // needs more.
  setFixedSize(QSize(Pixels(3975), Pixels(1815)).expandedTo(sizeHint()));

  connect(cmdOK, &QPushButton::clicked, this, &fRegisteredProperty::Save);
}

void fRegisteredProperty::Save() {
  // An empty new text returns no message and writes nothing, but the dialog still closes as
  // accepted.
  if (const auto message = mSystemProperties::ChangeProperty(property_, txtNew_->text().toStdString())) {
    services::Dialogs().ShowMessage(*message);
  }
  accept();
}
