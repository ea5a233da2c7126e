// The report window: the last scan report in a read-only box, and Close.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class fReport : public QDialog {
  Q_OBJECT

 public:
  explicit fReport(QWidget* owner);
  void SetReportText(const std::string& text);
  QString ReportText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QPlainTextEdit* txtLog_ = nullptr;
};
