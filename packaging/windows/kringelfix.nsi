; The setup program of Kringelfix for Windows (NSIS 3, Unicode), made by
; scripts/windows/package.sh with
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<program folder>
;            -DFILES=<uninstall list> -DICON=<kringelfix.ico> -DOUTFILE=<setup.exe>
; "/S" installs silently into "Programme\Kringelfix" (or "/D=<folder>").
; The uninstaller removes what the setup program put there and leaves the
; players' data (users.ini, Protokolle\) where they are.
; A 64-bit setup program for the 64-bit program (and no 32-bit Wine needed to test it).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

Name "Kringelfix"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kringelfix"
InstallDirRegKey HKLM "Software\Kringelfix" "InstallDir"
RequestExecutionLevel admin
BrandingText "Kringelfix ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "Kringelfix"
VIAddVersionKey /LANG=1031 "FileDescription" "Kringelfix - Einrichtung"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "CompanyName" "Kringelfix"
VIAddVersionKey /LANG=1031 "LegalCopyright" "Kringelfix"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kringelfix"

!insertmacro MUI_PAGE_WELCOME
; The GPL asks for no consent to use the program: shown, not to be accepted.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Kringelfix ist freie Software unter der GNU General Public License, Version 3 oder später."
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kringelfix.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kringelfix jetzt starten"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Kringelfix braucht ein 64-Bit-Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Kringelfix"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\Deinstallieren.exe"
  WriteRegStr HKLM "Software\Kringelfix" "InstallDir" "$INSTDIR"

  ; Both editions, for every user of the computer.
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\Kringelfix.lnk" "$INSTDIR\Kringelfix.exe" "" "$INSTDIR\Kringelfix.exe" 0 \
    SW_SHOWNORMAL "" "Suchtraining bei Neglect für die Praxis"
  CreateShortCut "$SMPROGRAMS\Kringelfix für zu Hause.lnk" "$INSTDIR\Kringelfix.exe" "/patient" \
    "$INSTDIR\Kringelfix.exe" 0 SW_SHOWNORMAL "" "Suchtraining bei Neglect für zu Hause"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kringelfix"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kringelfix.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kringelfix"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Deinstallieren.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Deinstallieren.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Only what the setup program installed, file by file: in a writable
  ; program folder the players' data lie beside it and must stay.
  !include "${FILES}"
  Delete "$INSTDIR\Deinstallieren.exe"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\Kringelfix.lnk"
  Delete "$SMPROGRAMS\Kringelfix für zu Hause.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Kringelfix"
SectionEnd
