; The Windows installer: per user (no administrator), under the user's local programs folder,
; with a Start-menu entry and an uninstaller registered for the current user. /S installs or
; uninstalls silently (the update flow uses it). The data folder (%LOCALAPPDATA%\KAVRO Desktop)
; belongs to the creator and is never touched.
;
; makensis -DVERSION=<x.y.z> -DPROGRAM=<kavro-desktop.exe> -DOUTFILE=<setup.exe> [-DSIGN=<cmd>]

; 64-bit like the program (and Wine without its 32-bit part runs it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "KAVRO Desktop"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KAVRO Desktop"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "LegalCopyright" "KAVRO"

!ifdef SIGN
  ; %1 is the file makensis has just written.
  !uninstfinalize '${SIGN} "%1"'
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"

  ; The new program goes beside the old one first: a full disk or a failed write leaves the
  ; installed program as it was.
  ClearErrors
  File "/oname=kavro-desktop.exe.new" "${PROGRAM}"
  IfErrors 0 written
    Delete "$INSTDIR\kavro-desktop.exe.new"
    MessageBox MB_ICONSTOP "${PRODUCT} could not be written to $INSTDIR (is the disk full?). Nothing was changed." /SD IDOK
    SetErrorLevel 2
    Quit
  written:

  ; A running program keeps its file: replacing it would fail half way.
  IfFileExists "$INSTDIR\kavro-desktop.exe" 0 replace
  ClearErrors
  Delete "$INSTDIR\kavro-desktop.exe"
  IfErrors 0 replace
    Delete "$INSTDIR\kavro-desktop.exe.new"
    MessageBox MB_ICONSTOP "${PRODUCT} is running. Close it and run the installer again. Nothing was changed." /SD IDOK
    SetErrorLevel 3
    Quit
  replace:
  Rename "$INSTDIR\kavro-desktop.exe.new" "$INSTDIR\kavro-desktop.exe"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\kavro-desktop.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "KAVRO"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kavro-desktop.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ClearErrors
  Delete "$INSTDIR\kavro-desktop.exe"
  IfErrors 0 removed
    MessageBox MB_ICONSTOP "${PRODUCT} is running. Close it and uninstall again." /SD IDOK
    SetErrorLevel 3
    Quit
  removed:
  Delete "$INSTDIR\kavro-desktop.exe.new"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
