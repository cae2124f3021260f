# SPDX-License-Identifier: GPL-3.0-or-later
# Install layout and the Debian package.
#   <prefix>/lib/kringelfix/Kringelfix        the program; its folder is the program folder
#   <prefix>/lib/kringelfix/Assets            -> <prefix>/share/kringelfix/Assets
#   <prefix>/lib/kringelfix/Kringelfix.ini    -> <sysconf>/kringelfix/Kringelfix.ini (conffile)
#   <prefix>/lib/kringelfix/Stufen.ini        -> <sysconf>/kringelfix/Stufen.ini (the admin's, if any)
#   <prefix>/bin/kringelfix                   launcher on the PATH, manual page in section 1
#   <prefix>/share/applications/*.desktop     therapist and patient edition
#   <prefix>/share/metainfo/*.metainfo.xml    AppStream entry for software centres
#   <prefix>/share/icons/hicolor/...          application icon
#   <prefix>/share/doc/kringelfix/            copyright, changelog, README, Stufen.ini example
#
# A therapy program, not a game: the launcher lives in /usr/bin beside the
# other user programs (a game's would go to /usr/games with a section 6
# manual page), and the package goes to section "science", where Debian keeps
# medical software.
include(GNUInstallDirs)

# Not the multiarch libdir: the program looks for its files beside itself.
set(KF_INSTALL_PROGDIR lib/kringelfix)
if(IS_ABSOLUTE ${KF_INSTALL_PROGDIR})
  set(KF_INSTALL_PROGDIR_ABS ${KF_INSTALL_PROGDIR})
else()
  set(KF_INSTALL_PROGDIR_ABS ${CMAKE_INSTALL_PREFIX}/${KF_INSTALL_PROGDIR})
endif()
set(KF_INSTALL_CONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kringelfix)
set(KF_INSTALL_ASSETDIR_ABS ${CMAKE_INSTALL_FULL_DATADIR}/kringelfix/Assets)
set(KF_INSTALL_DOCDIR_ABS ${CMAKE_INSTALL_FULL_DATADIR}/doc/kringelfix)
set(KF_APP_ID de.kringelfix.kringelfix)
# The date of the newest release, shown in the manual page's footer.
set(KF_RELEASE_DATE 2026-12-20)

# kf_install_link(LINK TARGET): a symbolic link made at install time.
function(kf_install_link link target)
  get_filename_component(dir ${link} DIRECTORY)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${dir}\")
file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}${link}\" SYMBOLIC)")
endfunction()

if(TARGET kringelfix)
  set(pkg ${CMAKE_BINARY_DIR}/packaging)
  install(TARGETS kringelfix RUNTIME DESTINATION ${KF_INSTALL_PROGDIR})
  # A stripped install also drops the compilers' version notes, as dh_strip does.
  if(CMAKE_OBJCOPY)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}${KF_INSTALL_PROGDIR_ABS}/$<TARGET_FILE_NAME:kringelfix>\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Assets/ DESTINATION ${KF_INSTALL_ASSETDIR_ABS}
          PATTERN "README*" EXCLUDE)
  # Links within /usr are relative, links out of it absolute.
  file(RELATIVE_PATH assets_rel ${KF_INSTALL_PROGDIR_ABS} ${KF_INSTALL_ASSETDIR_ABS})
  kf_install_link(${KF_INSTALL_PROGDIR_ABS}/Assets ${assets_rel})
  kf_install_link(${KF_INSTALL_PROGDIR_ABS}/Kringelfix.ini ${KF_INSTALL_CONFDIR}/Kringelfix.ini)
  kf_install_link(${KF_INSTALL_PROGDIR_ABS}/Stufen.ini ${KF_INSTALL_CONFDIR}/Stufen.ini)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/Kringelfix.ini DESTINATION ${KF_INSTALL_CONFDIR})

  configure_file(${PROJECT_SOURCE_DIR}/packaging/kringelfix.sh ${pkg}/kringelfix @ONLY)
  install(PROGRAMS ${pkg}/kringelfix DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${KF_APP_ID}.desktop
                ${PROJECT_SOURCE_DIR}/packaging/${KF_APP_ID}.patient.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${KF_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kringelfix)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/kringelfix-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kringelfix.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kringelfix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # Manual page and changelog compressed as Debian wants them: the best
  # compression, no name or time stamp inside.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kringelfix.1.in ${pkg}/kringelfix.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${pkg}/changelog COPYONLY)
  foreach(f kringelfix.1 changelog)
    add_custom_command(OUTPUT ${pkg}/${f}.gz
      COMMAND gzip -9 -n -k -f ${pkg}/${f}
      DEPENDS ${pkg}/${f} VERBATIM)
  endforeach()
  add_custom_target(kf_package_docs ALL DEPENDS ${pkg}/kringelfix.1.gz ${pkg}/changelog.gz)
  install(FILES ${pkg}/kringelfix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${pkg}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_SOURCE_DIR}/packaging/Stufen.ini.example ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${KF_INSTALL_DOCDIR_ABS})
  file(WRITE ${pkg}/conffiles "${KF_INSTALL_CONFDIR}/Kringelfix.ini\n")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kringelfix)
set(CPACK_PACKAGE_VENDOR "Kringelfix")
set(CPACK_PACKAGE_CONTACT "Kringelfix <kontakt@kringelfix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual search training for hemispatial neglect")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Kringelfix is a visual search training game for people with hemispatial
neglect, who overlook one side of space after a stroke, and for the
therapists who treat them. A board of letters or digits fills the screen;
the player clicks every target character and then confirms. Each round
counts hits, wrong clicks and omitted targets separately for the left and
the right half and moves the player up or down a ladder of stages.

The therapist edition manages several players, settings, training plans and
a patient overview; the patient edition trains one player at home and hands
the results back to the practice as a file. Every round goes into a
per-player protocol that opens in a spreadsheet program.

The user interface is in German.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-open-sans, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The configuration file goes to /etc, outside the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
