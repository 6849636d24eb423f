; The VELDRIN installer for 64-bit Windows. Built by the windows build's target veldrin_windows_package
; (scripts/package-windows.sh), which passes:
;   VERSION    the program's version, four numbers
;   PUBLISHER  the publisher shown in Add/Remove Programs (the version record's CompanyName)
;   STAGE      the folder with VELDRIN.exe, README.txt, licenses.txt (the notices of the libraries
;              built in), fonts\ (the certificate's DejaVu Sans with its
;              notice) and, when built, veldrin-cli.exe
;   CLI        defined when veldrin-cli.exe is among them
;   ICON       the program's icon file
;   OUTFILE    the installer to write
;
; Per-machine: into Program Files\VELDRIN, the Start-menu shortcut for all users, the uninstaller
; registered under HKLM. "/S" installs and uninstalls silently; "/D=FOLDER" (last on the command
; line) installs elsewhere.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VELDRIN"

Name "VELDRIN ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VELDRIN"
BrandingText "VELDRIN ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "VELDRIN"
VIAddVersionKey /LANG=1033 "FileDescription" "VELDRIN ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\VELDRIN.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "VELDRIN" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/VELDRIN.exe"
!ifdef CLI
  File "${STAGE}/veldrin-cli.exe"
!endif
  File "${STAGE}/README.txt"
  File "${STAGE}/licenses.txt"
  SetOutPath "$INSTDIR\fonts"
  File "${STAGE}/fonts/DejaVuSans.ttf"
  File "${STAGE}/fonts/DejaVuSans-Bold.ttf"
  File "${STAGE}/fonts/DejaVu-copyright.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\VELDRIN.lnk" "$INSTDIR\VELDRIN.exe" "" "$INSTDIR\VELDRIN.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "VELDRIN"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\VELDRIN.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; What the folder holds, in KiB, as Add/Remove Programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\VELDRIN.lnk"
  Delete "$INSTDIR\VELDRIN.exe"
  Delete "$INSTDIR\veldrin-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\licenses.txt"
  Delete "$INSTDIR\fonts\DejaVuSans.ttf"
  Delete "$INSTDIR\fonts\DejaVuSans-Bold.ttf"
  Delete "$INSTDIR\fonts\DejaVu-copyright.txt"
  RMDir "$INSTDIR\fonts"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
