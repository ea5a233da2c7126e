// The About window: the product, the list of every threat name the loaded
// signature tables hold with its type and their count, and where to send
// suggestions and undetected samples.
#pragma once

#include <QDialog>

#include <memory>

namespace mInternalDatabase {
struct Tables;
}

class fAboutInformation : public QDialog {
  Q_OBJECT

 public:
  fAboutInformation(QWidget* owner, const mInternalDatabase::Tables& tables);

 private:
  QWidget* SetupGeneralTab();
  QWidget* SetupDetectionListTab(const mInternalDatabase::Tables& tables);
  QWidget* SetupHelpTab();
};
