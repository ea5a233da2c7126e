// The program's icon, embedded when the program is built (packaging/icons/).
#pragma once

#include <string_view>

namespace installer_data {

std::string_view IconSvgData();
std::string_view Icon16Data();
std::string_view Icon32Data();
std::string_view Icon48Data();
std::string_view Icon64Data();
std::string_view Icon128Data();
std::string_view Icon256Data();

}  // namespace installer_data
