/*
 * Wraps the dialog service's pickers. The folder picker repeats until the user either cancels or
 * picks an existing folder. The file picker always overwrites the caller's path.
 */
#include "ui/Pickers.h"

#include "fs/mUnicode.h"
#include "services/DialogService.h"

namespace ui {

std::string BrowseForFolder(const std::string& title) {
  while (true) {
    const auto chosen = services::Dialogs().ChooseFolder(title);
    if (!chosen) return {};
    // An empty choice counts as an invalid selection rather than a cancel, so the picker opens
    // again.
    if (!chosen->empty() && mUnicode::FolderExists(*chosen)) return *chosen;
    services::Notify("Invalid Selection: Please select Drive Or Folder Only!", "Information",
                     services::MessageIcon::Exclamation);
  }
}

bool PickFile(const std::string& title, const std::string& filter, std::string* path) {
  const auto chosen = services::Dialogs().ChooseFile(title, filter);
  *path = chosen ? mUnicode::TrimAtNull(*chosen) : std::string();
  return chosen.has_value();
}

}  // namespace ui
