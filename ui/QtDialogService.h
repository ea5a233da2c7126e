// The dialog service as Qt message boxes and file pickers, owned by the
// active window. Must be used on the GUI thread.
#pragma once

#include "services/DialogService.h"

namespace ui {

class QtDialogService final : public services::DialogService {
 public:
  services::MessageAnswer ShowMessage(const services::MessageRequest& request) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  std::optional<std::string> ChooseFile(const std::string& title, const std::string& filter) override;
};

// Makes PumpMessages run the Qt event loop once per step (on the GUI thread
// only; elsewhere it does nothing).
void InstallQtMessagePump();

}  // namespace ui
