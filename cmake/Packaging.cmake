# Install layout and the Debian package.
#   <prefix>/lib/kringelfix/Kringelfix       the program, with Assets/ beside it
#   <prefix>/bin/kringelfix                  launcher on the PATH
#   <prefix>/share/applications/*.desktop    therapist and patient edition
#   <prefix>/share/icons/hicolor/...         application icon
include(GNUInstallDirs)

# Not the multiarch libdir: the program and its assets are one folder.
set(KF_INSTALL_PROGDIR lib/kringelfix)
if(IS_ABSOLUTE ${KF_INSTALL_PROGDIR})
  set(KF_INSTALL_PROGDIR_ABS ${KF_INSTALL_PROGDIR})
else()
  set(KF_INSTALL_PROGDIR_ABS ${CMAKE_INSTALL_PREFIX}/${KF_INSTALL_PROGDIR})
endif()

if(TARGET kringelfix)
  install(TARGETS kringelfix RUNTIME DESTINATION ${KF_INSTALL_PROGDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Assets/ DESTINATION ${KF_INSTALL_PROGDIR}/Assets
          PATTERN "README*" EXCLUDE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kringelfix.sh ${CMAKE_BINARY_DIR}/packaging/kringelfix @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/kringelfix DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kringelfix.desktop
                ${PROJECT_SOURCE_DIR}/packaging/kringelfix-patient.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/kringelfix-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kringelfix.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kringelfix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/Stufen.ini.example ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kringelfix)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kringelfix)
set(CPACK_PACKAGE_VENDOR "Kringelfix")
set(CPACK_PACKAGE_CONTACT "Kringelfix <kontakt@kringelfix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Visual-search training for hemispatial neglect")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Visual-search training for hemispatial neglect\n A full-screen game with a German user interface: the player clicks every\n target character on a board of letters or digits; hits, wrong clicks and\n omissions are counted for the left and the right half. Therapist and\n patient edition, training plans and a per-player protocol.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-open-sans, fonts-liberation2")
set(CPACK_STRIP_FILES ON)
include(CPack)
