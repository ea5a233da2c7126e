// The folder and file pickers of the windows, through the dialog service.
#pragma once

#include <string>

namespace ui {

// The folder picker. A choice that names no folder shows "Invalid Selection:
// Please select Drive Or Folder Only!" and opens the picker again. Empty
// when cancelled.
std::string BrowseForFolder(const std::string& title);

// The file picker with a "|"-separated filter. True and the chosen path, or
// false and an empty path when cancelled.
bool PickFile(const std::string& title, const std::string& filter, std::string* path);

}  // namespace ui
