// The editors of the registered owner (fRegisteredOwner) and the registered
// organization (fRegisteredOrganization): the old value, a new one of at
// most 63 characters, and OK to write it. The outcome is read back and
// reported.
#pragma once

#include <QDialog>

#include "tools/mSystemProperties.h"

class QLineEdit;

class fRegisteredProperty : public QDialog {
  Q_OBJECT

 public:
  fRegisteredProperty(QWidget* owner, mSystemProperties::Property property);

 private:
  void Save();

  mSystemProperties::Property property_;
  QLineEdit* txtNew_ = nullptr;
};
