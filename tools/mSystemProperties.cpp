#include "tools/mSystemProperties.h"

#include "registry/mRegistry.h"

namespace mSystemProperties {

PropertyTexts TextsOf(Property property) {
  if (property == Property::RegisteredOwner) return {"RegisteredOwner", "Registered Owner", "owner"};
  return {"RegisteredOrganization", "Registered Organization", "organization"};
}

std::string ReadProperty(Property property) {
  // The key is named with a closing backslash here and without one when
  // written; both name the same key.
  return mRegistry::ShowRead(mRegistry::ReadString(mRegistry::HKEY_LOCAL_MACHINE,
                                                   std::string(kCurrentVersionKey) + "\\", TextsOf(property).valueName));
}

std::optional<services::MessageRequest> ChangeProperty(Property property, const std::string& newText) {
  if (newText.empty()) return std::nullopt;
  const PropertyTexts texts = TextsOf(property);
  // Stored with its terminating zero, as REG_SZ data is: a text stored
  // without one reads back padded with spaces and never equals what was
  // written.
  mRegistry::WriteString(mRegistry::HKEY_LOCAL_MACHINE, kCurrentVersionKey, texts.valueName, newText + '\0');
  const std::string readBack = ReadProperty(property);
  services::MessageRequest message;
  message.title = "Confirmation";
  message.icon = services::MessageIcon::Information;
  const std::string noun = texts.noun;
  if (readBack != newText) {
    message.text = "Failed in writing the new registered " + noun + "!";
  } else {
    message.text = "The new registered " + noun + " has been change successfully!\r\nThe " + noun + " is " + readBack;
  }
  return message;
}

}  // namespace mSystemProperties
