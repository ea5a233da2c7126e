// The row of buttons that closes a small dialog.
#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

namespace ui {

// Adds a right-aligned "OK" (the default button, named cmdOK) and "Cancel"
// (cmdCancel, which rejects the dialog) to `layout`. Returns OK, for the
// caller to connect.
QPushButton* AddOkCancelRow(QDialog* dialog, QBoxLayout* layout);

}  // namespace ui
