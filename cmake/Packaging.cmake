# Installation into /usr and the Debian package:
#   cmake -S . -B build && cmake --build build && (cd build && cpack -G DEB)
# The package's dependencies are computed from the programs' libraries
# (dpkg-shlibdeps).
include(GNUInstallDirs)

set(QUELM_PROGRAMS quelmav-scan quelmav-reg quelmav-quarantine)
foreach(program quelmav quelmav-guard)
  if(TARGET ${program})
    list(APPEND QUELM_PROGRAMS ${program})
  endif()
endforeach()

install(TARGETS ${QUELM_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program IN LISTS QUELM_PROGRAMS)
  install(FILES packaging/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/bash-completion/quelmav DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
endforeach()

if(TARGET quelmav)
  install(FILES packaging/quelmav.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 64 128 256)
    install(FILES packaging/icons/quelmav-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quelmav.png)
  endforeach()
  install(FILES packaging/icons/quelmav.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The resident guard starts at every log-on, as an installation by the
  # program itself arranges it.
  install(FILES packaging/quelmav-guard.desktop DESTINATION /etc/xdg/autostart)
endif()
# Tells the program that the package manager owns this installation.
install(FILES packaging/package DESTINATION ${CMAKE_INSTALL_DATADIR}/quelmav)

set(CPACK_PACKAGE_NAME quelmav)
set(CPACK_PACKAGE_VENDOR "Quelm Antivirus")
set(CPACK_PACKAGE_CONTACT "Quelm Antivirus <quelmav@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "antivirus for USB sticks and shared folders")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds Windows-style malware (infected executables, autorun and shortcut worms,\n"
  "malicious scripts), lists the hidden files worms leave, repairs what they\n"
  "break in a Windows registry, and keeps suspicious files in a quarantine.\n"
  "A resident guard scans the folders you open and the drives you attach.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time for the system journal, so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, man-db")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
