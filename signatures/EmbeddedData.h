// The signature data files, embedded when the program is built.
#pragma once

#include <string_view>

namespace signatures {

std::string_view CrcSignatureData();
std::string_view Md5SignatureData();
std::string_view StringSignatureData();
std::string_view IconSignatureData();
std::string_view EngineNameData();
std::string_view ExecutableTypeData();
std::string_view RunOnceMarkData();
std::string_view RegistryRuleData();
std::string_view RegistryPlanData();
std::string_view RegistryBaselineData();

}  // namespace signatures
