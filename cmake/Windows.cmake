# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program: icon, manifest and version resource, no console
# window, and an install layout that is the program folder itself:
#   Kringelfix.exe, its Qt, SDL and MinGW runtime DLLs, qt.conf,
#   plugins/ (platform, style, image formats), translations/qtbase_de.qm,
#   Assets/, the licences
# `cmake --install <build> --prefix <folder>` gives a folder that runs as it
# is; the setup program and the portable zip are made from it.
set(KF_WIN_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
configure_file(${KF_WIN_DIR}/kringelfix.rc.in ${CMAKE_BINARY_DIR}/kringelfix.rc @ONLY)
target_sources(kringelfix PRIVATE ${CMAKE_BINARY_DIR}/kringelfix.rc)
set_target_properties(kringelfix PROPERTIES WIN32_EXECUTABLE ON)

install(TARGETS kringelfix RUNTIME DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Assets/ DESTINATION Assets PATTERN "README*" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Stufen.ini.example ${PROJECT_SOURCE_DIR}/packaging/Kringelfix.ini
        ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              $<TARGET_FILE:Qt6::PrintSupport> $<TARGET_FILE:SDL2::SDL2> $<TARGET_FILE:SDL2_mixer::SDL2_mixer>
        DESTINATION .)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found (${path})")
  endif()
  install(FILES ${path} DESTINATION .)
endforeach()

install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION plugins/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION plugins/styles)
install(FILES $<TARGET_FILE:Qt6::QJpegPlugin> $<TARGET_FILE:Qt6::QICOPlugin> DESTINATION plugins/imageformats)

# Qt's German translation is the same file on every platform; Debian has it.
find_file(KF_QTBASE_DE qtbase_de.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KF_QTBASE_DE)
  message(FATAL_ERROR "qtbase_de.qm not found: install qt6-translations-l10n")
endif()
install(FILES ${KF_QTBASE_DE} DESTINATION translations)
file(WRITE ${CMAKE_BINARY_DIR}/qt.conf "[Paths]\r\nPrefix=.\r\nPlugins=plugins\r\nTranslations=translations\r\n")
install(FILES ${CMAKE_BINARY_DIR}/qt.conf DESTINATION .)

# The licences of what the program folder bundles, as Debian states them for
# the very sources built here; the host packages come from the same sources.
foreach(pair "libqt6core6:Qt" "qt6-translations-l10n:Qt-Übersetzungen" "libsdl2-2.0-0:SDL2"
             "libsdl2-mixer-2.0-0:SDL2_mixer" "libjpeg62-turbo:libjpeg-turbo"
             "gcc-mingw-w64-base:GCC-Laufzeitbibliotheken" "mingw-w64-common:MinGW-w64")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 pkg)
  list(GET pair 1 name)
  if(NOT EXISTS /usr/share/doc/${pkg}/copyright)
    message(FATAL_ERROR "No licence of ${name}: /usr/share/doc/${pkg}/copyright is missing")
  endif()
  install(FILES /usr/share/doc/${pkg}/copyright DESTINATION Lizenzen RENAME ${name}.txt)
endforeach()

# Qt and SDL are under the LGPL (SDL: zlib), the GCC runtime under the GPL
# with its runtime exception: beside their licences the program folder names
# the exact Debian source packages they were built from, where anyone can get
# the sources.
set(KF_WIN_SOURCES_FILE ${KF_WIN_PREFIX}/../Quellen.txt)
if(NOT EXISTS ${KF_WIN_SOURCES_FILE})
  message(FATAL_ERROR "${KF_WIN_SOURCES_FILE} is missing: the Windows pieces are from an older build (scripts/windows/deps.sh)")
endif()
file(STRINGS ${KF_WIN_SOURCES_FILE} KF_WIN_BUILT)
list(FILTER KF_WIN_BUILT EXCLUDE REGEX "^googletest ") # the tests' only
execute_process(COMMAND dpkg-query -W [=[-f=${source:Package} ${source:Version}\n]=]
                        gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev qt6-translations-l10n
                OUTPUT_VARIABLE KF_WIN_HOST_SOURCES OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE KF_DPKG_RC)
if(NOT KF_DPKG_RC EQUAL 0)
  message(FATAL_ERROR "dpkg-query cannot name the MinGW runtime's and the translations' source packages")
endif()
string(REPLACE "\n" ";" KF_WIN_HOST_SOURCES "${KF_WIN_HOST_SOURCES}")
set(KF_SOURCES_TEXT
  "Quelltexte der mitgelieferten Bibliotheken\r\n"
  "==========================================\r\n\r\n"
  "Kringelfix bringt Qt (LGPL 3), SDL2 und SDL2_mixer (zlib-Lizenz), libjpeg-turbo\r\n"
  "(IJG- und BSD-Lizenz) sowie die Laufzeitbibliotheken von GCC und MinGW-w64 mit.\r\n"
  "Ihre Lizenzen stehen in diesem Ordner. Gebaut wurden sie unverändert aus\r\n"
  "diesen Quellpaketen von Debian 12 (Name, Version):\r\n\r\n")
foreach(line ${KF_WIN_BUILT} ${KF_WIN_HOST_SOURCES})
  string(APPEND KF_SOURCES_TEXT "  ${line}\r\n")
endforeach()
string(APPEND KF_SOURCES_TEXT
  "\r\nDie Quelltexte gibt es unter Debian mit \"apt-get source NAME=VERSION\" oder\r\n"
  "für jedes von ihnen unter https://snapshot.debian.org/package/NAME/VERSION/ –\r\n"
  "wie Kringelfix sie baut, steht in scripts/windows/deps.sh seines Quelltexts.\r\n")
string(REPLACE ";" "" KF_SOURCES_TEXT "${KF_SOURCES_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/Quellen.txt "${KF_SOURCES_TEXT}")
install(FILES ${CMAKE_BINARY_DIR}/Quellen.txt DESTINATION Lizenzen)
