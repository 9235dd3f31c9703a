; The Windows installer of Strata, built by make_installer.sh with makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=<install tree> -DPORCH=<porch.exe> -DGENERATED=<dir> -DOUTFILE=<exe>
; GENERATED holds files.nsh: the File and Delete lines of each component, made from the tree.
;
; porch runs first: its exit code 0 goes on, 1 (Quit, Escape) ends the installer at once with
; nothing installed and exit code 1. /S installs silently without porch; in silent mode
; /STANDINS adds the emulated card reader, /PATH adds bin to the user's PATH, /NOSDK leaves
; the SDK out. The uninstaller removes what this installation wrote and nothing else.
Unicode true
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh
${StrStr}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Strata"

Name "Strata ${VERSION}"
Caption "Strata ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Strata"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUnInstDetails show
AutoCloseWindow true
XPStyle on

ComponentText "Choose what to install. The emulated card reader is for testing without hardware: leave it out on a PC with a card reader."
DirText "Strata will be installed into this folder."

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Strata library and strata-img (required)" SecMain
  SectionIn RO
  !include "${GENERATED}/main.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Strata ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "SDK: headers, import library, CMake and pkg-config files, host guide, API reference" SecSdk
  !include "${GENERATED}/sdk.nsh"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Sdk" 1
SectionEnd

Section /o "Emulated card reader (stand-in lodeWin32.dll), for testing without hardware" SecStandins
  ; A lodeWin32.dll of the reader's maker (beside strata.dll or on the search path) is kept:
  ; the stand-in would hide the real readers.
  SearchPath $0 "lodeWin32.dll"
  ${If} ${FileExists} "$INSTDIR\bin\lodeWin32.dll"
    StrCpy $0 "$INSTDIR\bin\lodeWin32.dll"
  ${EndIf}
  ${If} $0 != ""
    DetailPrint "A lodeWin32.dll is installed already ($0): it is kept, the stand-in is not installed."
  ${Else}
    !include "${GENERATED}/standins.nsh"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Standins" 1
  ${EndIf}
SectionEnd

Section /o "Add strata-img to the PATH (of this user)" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  ${StrStr} $1 ";$0;" ";$INSTDIR\bin;"
  ${If} $1 == ""
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR\bin"
    ${Else}
      StrCpy $0 "$0;$INSTDIR\bin"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

Function .onInit
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/STANDINS" $1
    ${IfNot} ${Errors}
      !insertmacro SelectSection ${SecStandins}
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
      !insertmacro SelectSection ${SecPath}
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/NOSDK" $1
    ${IfNot} ${Errors}
      !insertmacro UnselectSection ${SecSdk}
    ${EndIf}
    Return
  ${EndIf}
  ; porch is for people: it runs before anything else, and only its 0 goes on.
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=porch.exe" "${PORCH}"
  ClearErrors
  ExecWait '"$PLUGINSDIR\porch.exe"' $0
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "The prerequisites check (porch.exe) could not be started."
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${If} $0 != 0
    ; Cancelled by the user: nothing was installed.
    SetErrorLevel 1
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${GENERATED}/un_main.nsh"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Sdk"
  ${If} $0 == 1
    !include "${GENERATED}/un_sdk.nsh"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Standins"
  ${If} $0 == 1
    !include "${GENERATED}/un_standins.nsh"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 == 1
    ReadRegStr $1 HKCU "Environment" "Path"
    ${UnStrRep} $1 ";$1;" ";$INSTDIR\bin;" ";"
    ; Take off the separators added above.
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
    ${If} $1 == ""
      DeleteRegValue HKCU "Environment" "Path"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" $1
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  ; Folders go only when empty: whatever else is in them stays.
  !include "${GENERATED}/un_dirs.nsh"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
