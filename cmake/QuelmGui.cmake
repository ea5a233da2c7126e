# quelm_gui: the Qt windows. Windows show state and forward choices to the core.
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Test)
set(CMAKE_AUTOMOC ON)

add_library(quelm_gui STATIC
  app/ui/GuiModeHost.cpp
  app/ui/fSplashScreen.cpp
  guard/ui/GuardHost.cpp
  guard/ui/fGuard.cpp
  guard/ui/fPopUpMenu.cpp
  installer/ui/Installer.cpp
  installer/ui/fInstall.cpp
  installer/ui/fSetup.cpp
  quarantine/ui/fQuarantineZone.cpp
  scanner/ui/ScanRunner.cpp
  scanner/ui/fMainScanner.cpp
  scanner/ui/fMultipleScan.cpp
  scanner/ui/fReport.cpp
  scanner/ui/fScanHandler.cpp
  scanner/ui/fScanHistory.cpp
  settings/ui/fConfigurationSettings.cpp
  signatures/ui/fAboutInformation.cpp
  signatures/ui/fExternalUpdater.cpp
  tools/ui/fRegisteredProperty.cpp
  tools/ui/fSecurityTweaker.cpp
  ui/DialogButtons.cpp
  ui/ListView.cpp
  ui/PathBox.cpp
  ui/Pickers.cpp
  ui/QtDialogService.cpp
  ui/mFormQt.cpp
)
target_compile_options(quelm_gui PRIVATE ${QUELM_WARNINGS})
target_compile_definitions(quelm_gui PUBLIC QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
target_compile_definitions(quelm_gui PRIVATE QUELMAV_VERSION="${PROJECT_VERSION}")
target_link_libraries(quelm_gui PUBLIC quelm_core Qt6::Widgets Qt6::DBus)

add_executable(quelmav app/main.cpp)
target_compile_options(quelmav PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelmav PRIVATE quelm_gui quelm_options)
