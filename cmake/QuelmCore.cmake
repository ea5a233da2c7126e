# quelm_core: everything that decides without a window. No Qt here.
add_library(quelm_core STATIC
  app/DialogService.cpp
  app/Random.cpp
  app/Settings.cpp
  app/mForm.cpp
  app/mMain.cpp
  fs/TextCase.cpp
  fs/Utf16.cpp
  fs/mFileFolder.cpp
  fs/mLibrary.cpp
  fs/mUnicode.cpp
  platform/Attributes.cpp
  platform/Drives.cpp
  platform/FileSystem.cpp
  platform/RegistryStore.cpp
  platform/StateRoot.cpp
  platform/SystemInfo.cpp
  registry/RegFile.cpp
  registry/mRegistry.cpp
)
target_include_directories(quelm_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(quelm_core PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelm_core PUBLIC SQLite::SQLite3 ZLIB::ZLIB OpenSSL::Crypto)

# Command-line front ends: a main plus the core.
add_library(quelm_cli STATIC cli/RegTool.cpp)
target_compile_options(quelm_cli PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelm_cli PUBLIC quelm_core)

add_executable(quelmav-reg cli/quelmav-reg.cpp)
target_compile_options(quelmav-reg PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelmav-reg PRIVATE quelm_cli)
