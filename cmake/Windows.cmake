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
