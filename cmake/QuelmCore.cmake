# The signature data files become sources returning their bytes.
set(QUELM_SIGNATURE_DATA
  crc.txt:CrcSignatureData
  md5.txt:Md5SignatureData
  strings.txt:StringSignatureData
  icons.txt:IconSignatureData
  engine_names.txt:EngineNameData
  executable_types.txt:ExecutableTypeData
  runonce.txt:RunOnceMarkData
  registry_rules.txt:RegistryRuleData
  registry_plan.txt:RegistryPlanData
  baseline.reg:RegistryBaselineData
)
set(QUELM_EMBEDDED_SOURCES)
foreach(entry IN LISTS QUELM_SIGNATURE_DATA)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 function)
  set(input ${PROJECT_SOURCE_DIR}/signatures/data/${file})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    COMMENT "Embedding signatures/data/${file}")
  list(APPEND QUELM_EMBEDDED_SOURCES ${output})
endforeach()

# The program's icon, which an installation puts into the icon theme.
set(QUELM_ICON_DATA
  quelmav.svg:IconSvgData
  quelmav-16.png:Icon16Data
  quelmav-32.png:Icon32Data
  quelmav-48.png:Icon48Data
  quelmav-64.png:Icon64Data
  quelmav-128.png:Icon128Data
  quelmav-256.png:Icon256Data
)
foreach(entry IN LISTS QUELM_ICON_DATA)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 function)
  set(input ${PROJECT_SOURCE_DIR}/packaging/icons/${file})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${function} -DNAMESPACE=installer_data
            -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    COMMENT "Embedding packaging/icons/${file}")
  list(APPEND QUELM_EMBEDDED_SOURCES ${output})
endforeach()

# libhivex reads and writes the hive files of an attached Windows installation.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIVEX REQUIRED IMPORTED_TARGET hivex)

# quelm_core: everything that decides without a window. No Qt here.
add_library(quelm_core STATIC
  ${QUELM_EMBEDDED_SOURCES}
  app/mMain.cpp
  engine/DeepScan.cpp
  engine/Exclusions.cpp
  engine/IconFingerprint.cpp
  engine/ScanTarget.cpp
  engine/StreamSearch.cpp
  engine/ThreatLog.cpp
  engine/Walker.cpp
  engine/WorkerPool.cpp
  engine/clsHeuristic.cpp
  engine/clsSearchString.cpp
  engine/mEngine.cpp
  engine/mExpressEngine.cpp
  engine/mINFFileReader.cpp
  engine/mPE.cpp
  fs/ByteSource.cpp
  fs/clsCRC32.cpp
  fs/mFileFolder.cpp
  fs/Md5.cpp
  fs/mLibrary.cpp
  fs/mUnicode.cpp
  guard/GuardRunner.cpp
  guard/mGuard.cpp
  hives/HiveFile.cpp
  hives/HiveStore.cpp
  hives/WindowsPaths.cpp
  installer/mInstaller.cpp
  platform/Attributes.cpp
  platform/Display.cpp
  platform/Drives.cpp
  platform/FileSystem.cpp
  platform/FolderWatch.cpp
  platform/Journal.cpp
  platform/Launcher.cpp
  platform/MountWatch.cpp
  platform/Links.cpp
  platform/Folder.cpp
  platform/NoFollowPath.cpp
  platform/Processes.cpp
  platform/RegistryStore.cpp
  platform/StateRoot.cpp
  platform/SystemInfo.cpp
  process/mProcessLib.cpp
  quarantine/mQuarantine.cpp
  registry/RegFile.cpp
  registry/mRegistry.cpp
  regscan/mEngineREG.cpp
  scanner/Actions.cpp
  scanner/ReportText.cpp
  scanner/ScanHistory.cpp
  scanner/ScanRun.cpp
  services/Clock.cpp
  services/DialogService.cpp
  services/MessagePump.cpp
  services/Random.cpp
  services/TextCase.cpp
  services/Utf16.cpp
  services/mForm.cpp
  settings/Settings.cpp
  signatures/mExternalDatabaseHandler.cpp
  signatures/mInternalDatabase.cpp
  tools/mSystemProperties.cpp
)
target_include_directories(quelm_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(quelm_core PRIVATE ${QUELM_WARNINGS})
# The journal's client library (libsystemd) is loaded when the first entry is
# sent, not linked: see platform/Journal.cpp.
target_link_libraries(quelm_core PUBLIC SQLite::SQLite3 ZLIB::ZLIB PNG::PNG PkgConfig::HIVEX ${CMAKE_DL_LIBS})

# --version and --help, answered alike by every program.
add_library(quelm_options STATIC cli/StandardOptions.cpp)
target_include_directories(quelm_options PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(quelm_options PRIVATE ${QUELM_WARNINGS})
target_compile_definitions(quelm_options PRIVATE QUELMAV_VERSION="${PROJECT_VERSION}")

# Command-line front ends: a main plus the core.
add_library(quelm_cli STATIC cli/GuardTool.cpp cli/Printable.cpp cli/QuarantineTool.cpp cli/RegTool.cpp cli/ScanTool.cpp)
target_compile_options(quelm_cli PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelm_cli PUBLIC quelm_core quelm_options nlohmann_json::nlohmann_json)

add_executable(quelmav-reg cli/quelmav-reg.cpp)
target_compile_options(quelmav-reg PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelmav-reg PRIVATE quelm_cli)

add_executable(quelmav-scan cli/quelmav-scan.cpp)
target_compile_options(quelmav-scan PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelmav-scan PRIVATE quelm_cli)

add_executable(quelmav-quarantine cli/quelmav-quarantine.cpp)
target_compile_options(quelmav-quarantine PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelmav-quarantine PRIVATE quelm_cli)

add_executable(quelmav-guard cli/quelmav-guard.cpp)
target_compile_options(quelmav-guard PRIVATE ${QUELM_WARNINGS})
target_link_libraries(quelmav-guard PRIVATE quelm_cli)
