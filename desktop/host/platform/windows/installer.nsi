; The Velt installer for Windows: per user, no administrator rights. It installs
; velt-host.exe into the user's programs folder, a Start-menu shortcut carrying the
; application's AppUserModelID (so Windows shows its toasts), and an entry in the user's
; list of installed programs. The program itself writes its start-at-sign-in entry on
; first start; the uninstaller removes the program, the shortcut and that entry, and the
; user's data only when asked (the /PURGE switch, or "Yes" when it asks).
;
; makensis -DEXE=<velt-host.exe> -DAPP_ID=<id> -DVERSION=<x.y.z> -DOUT=<setup.exe> installer.nsi

; A 64-bit installer for the 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef EXE | APP_ID | VERSION | OUT
  !error "EXE, APP_ID, VERSION and OUT must be defined"
!endif

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Velt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Sets System.AppUserModel.ID on the shortcut $0 to $1 through the shell's own
; IShellLink, IPersistFile and IPropertyStore (vtable calls through the System plug-in).
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010b-0000-0000-C000-000000000046}"
!define IID_IPropertyStore "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}"
!define PKEY_AppUserModel_ID "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
Function SetShortcutAppId
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r2) i .r9'
  ${If} $9 != 0
    DetailPrint "no shell link object ($9)"
    Return
  ${EndIf}
  System::Call '$2->0(g "${IID_IPersistFile}", *p .r3) i .r9'
  ${If} $9 == 0
    System::Call '$3->5(w r0, i 2) i .r9'                          ; Load(path, STGM_READWRITE)
    System::Call '$2->0(g "${IID_IPropertyStore}", *p .r4) i .r9'
    ${If} $9 == 0
      System::Call '*(&w${NSIS_MAX_STRLEN} r1) p .r6'
      System::Call '*(i2 31, i2 0, i2 0, i2 0, p r6, p 0) p .r7'    ; PROPVARIANT, VT_LPWSTR
      System::Call '*(g "${PKEY_AppUserModel_ID}", i 5) p .r8'      ; PROPERTYKEY
      System::Call '$4->6(p r8, p r7) i .r9'                        ; SetValue
      ${If} $9 == 0
        System::Call '$4->7() i .r9'                                ; Commit
        System::Call '$3->6(p 0, i 1) i .r9'                        ; Save(NULL, TRUE)
      ${EndIf}
      System::Free $8
      System::Free $7
      System::Free $6
      System::Call '$4->2()'
    ${EndIf}
    System::Call '$3->2()'
  ${EndIf}
  System::Call '$2->2()'
FunctionEnd

Section "Velt"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=velt-host.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\velt-host.exe" "" "$INSTDIR\velt-host.exe" 0
  StrCpy $0 "$SMPROGRAMS\${PRODUCT}.lnk"
  StrCpy $1 "${APP_ID}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velt-host.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; A running copy holds its program file; the user ends it from the tray first.
  Delete "$INSTDIR\velt-host.exe"
  IfFileExists "$INSTDIR\velt-host.exe" 0 +3
    MessageBox MB_OK|MB_ICONEXCLAMATION "Velt is still running. Choose Quit in its tray menu, then uninstall again." /SD IDOK
    Abort
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your Velt data (messages and keys stored on this computer)?" /SD IDNO IDNO keep
  ${EndIf}
  RMDir /r "$APPDATA\${APP_ID}"
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
  keep:
SectionEnd
