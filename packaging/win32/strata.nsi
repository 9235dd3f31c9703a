; The Windows installer of Strata, built by make_installer.sh with makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=<install tree> -DPORCH=<porch.exe> -DPATHTOOL=<path_entry.exe>
;            -DGENERATED=<dir> -DOUTFILE=<exe>
; GENERATED holds the File and Delete lines of each component, made from the tree.
;
; porch runs first: its exit code 0 goes on, 1 (Quit, Escape) ends the installer at once with
; nothing installed and exit code 1. /S installs silently without porch; in silent mode
; /STANDINS adds the emulated card reader, /PATH adds bin to the user's PATH, /NOSDK leaves
; the SDK out.
;
; One installation per PC: an installation already there (the uninstall key names its folder) is
; removed by its own uninstaller before this one installs, so an install into the same folder is
; an upgrade of every component, and an install into another folder moves the installation
; there (the installer says so). The user's PATH is read and written by path_entry.exe, whole
; whatever its length. The uninstaller removes what its installation wrote and nothing else; a
; lodeWin32.dll it did not install is never replaced nor removed.
Unicode true
!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Strata"
!define PUBLISHER "Strata developers"
!define DOCS "share\doc\strata"

Name "Strata ${VERSION}"
Caption "Strata ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Strata"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUnInstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Strata"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Strata ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 the Strata developers"

Var Summary      ; what was installed and what was not, for the finish page
Var Previous     ; the folder of the installation already there, or ""

; Each page names itself in the window's caption ("Strata x.y.z Setup: Installation Folder").
!macro PAGE_CAPTION FUNCTION TEXT
  Function ${FUNCTION}
    SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:Strata ${VERSION} Setup: ${TEXT}"
  FunctionEnd
!macroend
!insertmacro PAGE_CAPTION CaptionComponents "Installation Options"
!insertmacro PAGE_CAPTION CaptionDirectory "Installation Folder"
!insertmacro PAGE_CAPTION CaptionFiles "Installing"
!insertmacro PAGE_CAPTION CaptionFinish "Completed"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose what to install. Point at a component to read what it holds."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW CaptionComponents
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW CaptionDirectory
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ConfirmMove
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW CaptionFiles
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW CaptionFinish
!define MUI_FINISHPAGE_TITLE "Strata ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "$Summary"
!define MUI_FINISHPAGE_TEXT_LARGE
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function Note  ; text on the stack: one line of the summary, and of the details
  Exch $0
  DetailPrint "$0"
  StrCpy $Summary "$Summary$0$\r$\n"
  Pop $0
FunctionEnd
!macro NOTE TEXT
  Push "${TEXT}"
  Call Note
!macroend

; An installation already there: its folder in $Previous when its uninstaller is there.
Function FindPrevious
  ReadRegStr $Previous HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Previous != ""
  ${AndIfNot} ${FileExists} "$Previous\uninstall.exe"
    StrCpy $Previous ""
  ${EndIf}
FunctionEnd

Function ConfirmMove
  Call FindPrevious
  ${If} $Previous != ""
  ${AndIf} $Previous != $INSTDIR
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Strata is installed in $Previous.$\r$\n$\r$\nInstalling into $INSTDIR moves it: the installation in $Previous is removed first." /SD IDOK IDOK +2
    Abort
  ${EndIf}
FunctionEnd

; Removes the installation already there with its own uninstaller, in place. Its PATH entry is
; taken out here first, whole (an uninstaller of an earlier release may cut a long PATH), and
; its record of it cleared so that it leaves the PATH alone.
Function RemovePrevious
  Call FindPrevious
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 >= 1
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $2 ""
    ${If} $0 == 2
      StrCpy $2 "created"
    ${EndIf}
    ExecWait '"$PLUGINSDIR\path_entry.exe" remove "$1\bin" $2' $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 0
  ${EndIf}
  ${If} $Previous == ""
    DeleteRegKey HKLM "${UNINSTALL_KEY}"  ; a record without its uninstaller
    Return
  ${EndIf}
  ${If} $Previous == $INSTDIR
    DetailPrint "Upgrading the installation in $INSTDIR: its files are replaced."
  ${Else}
    !insertmacro NOTE "The installation in $Previous was moved here (its files there are removed)."
  ${EndIf}
  ExecWait '"$Previous\uninstall.exe" /S _?=$Previous' $0
  Delete "$Previous\uninstall.exe"
  RMDir "$Previous"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
FunctionEnd

Section "Library and strata-img" SecMain
  SectionIn RO
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=path_entry.exe" "${PATHTOOL}"
  Call RemovePrevious
  !include "${GENERATED}/main.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Strata ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro NOTE "Installed: strata.dll and strata-img.exe in $INSTDIR\bin."
SectionEnd

Section "SDK for host developers" SecSdk
  !include "${GENERATED}/sdk.nsh"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Sdk" 1
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Strata"
  CreateShortCut "$SMPROGRAMS\Strata\Strata host guide.lnk" "$WINDIR\notepad.exe" '"$INSTDIR\${DOCS}\host-guide.md"'
  CreateShortCut "$SMPROGRAMS\Strata\Strata API reference.lnk" "$INSTDIR\${DOCS}\api\index.html"
  SetShellVarContext current
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "StartMenu" 1
  !insertmacro NOTE "Installed: the SDK (headers, strata.lib, libstrata.dll.a, samples, host guide, API reference; Start menu: Strata)."
SectionEnd

Section /o "Emulated card reader" SecStandins
  ; A lodeWin32.dll of the reader's maker (beside strata.dll or on the search path) is kept:
  ; the stand-in would hide the real readers. The installation's own was removed above.
  SearchPath $0 "lodeWin32.dll"
  ${If} ${FileExists} "$INSTDIR\bin\lodeWin32.dll"
    StrCpy $0 "$INSTDIR\bin\lodeWin32.dll"
  ${EndIf}
  ${If} $0 != ""
    !insertmacro NOTE "Not installed: the emulated card reader, because a lodeWin32.dll is installed already ($0); it is kept."
  ${Else}
    !include "${GENERATED}/standins.nsh"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Standins" 1
    !insertmacro NOTE "Installed: the emulated card reader (the stand-in lodeWin32.dll), for testing without hardware."
  ${EndIf}
SectionEnd

Section /o "strata-img on the PATH" SecPath
  ExecWait '"$PLUGINSDIR\path_entry.exe" add "$INSTDIR\bin"' $0
  ${If} $0 == 0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 1
    !insertmacro NOTE "Added $INSTDIR\bin to your PATH."
  ${ElseIf} $0 == 10
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathAdded" 2
    !insertmacro NOTE "Added $INSTDIR\bin to your PATH."
  ${ElseIf} $0 == 1
    !insertmacro NOTE "Your PATH holds $INSTDIR\bin already; it is left as it is."
  ${Else}
    !insertmacro NOTE "Your PATH is left as it is: it cannot be changed safely (not a plain string, or too long)."
  ${EndIf}
SectionEnd

Section "-Size"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2  ; KiB, as Windows reads it
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "strata.dll, which host programs load, and strata-img, the tool for Strata media and image files. Required."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSdk} "Headers, import libraries for GCC and Microsoft's linker, CMake and pkg-config files, samples, docs."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecStandins} "A stand-in lodeWin32.dll, for tests without a card reader; never put over a lodeWin32.dll there."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Puts the bin folder on your PATH so strata-img runs anywhere; uninstalling takes out just this entry."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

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
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=path_entry.exe" "${PATHTOOL}"
  SetOutPath "$TEMP"
  !include "${GENERATED}/un_main.nsh"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Sdk"
  ${If} $0 == 1
    !include "${GENERATED}/un_sdk.nsh"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "StartMenu"
  ${If} $0 == 1
    SetShellVarContext all
    Delete "$SMPROGRAMS\Strata\Strata host guide.lnk"
    Delete "$SMPROGRAMS\Strata\Strata API reference.lnk"
    RMDir "$SMPROGRAMS\Strata"
    SetShellVarContext current
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Standins"
  ${If} $0 == 1
    !include "${GENERATED}/un_standins.nsh"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 >= 1
    StrCpy $1 ""
    ${If} $0 == 2
      StrCpy $1 "created"  ; the value was made by the installer: it goes when empty
    ${EndIf}
    ExecWait '"$PLUGINSDIR\path_entry.exe" remove "$INSTDIR\bin" $1' $2
    ${If} $2 == 2
      DetailPrint "Your PATH could not be changed: take $INSTDIR\bin out of it yourself."
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  ; Folders go only when empty: whatever else is in them stays.
  !include "${GENERATED}/un_dirs.nsh"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
