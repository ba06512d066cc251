; The per-user Windows installer: no administrator, everything under the user's own
; folders and HKCU. Built by cmake/windows_package.cmake, which passes
;   VERSION       1.0.0
;   PUBLISHER     the name shown under Apps
;   ABOUT_URL     the address shown under Apps
;   PROGRAMS_DIR  the folder holding the signed halvergan.exe and halvergan.com
;   ICON          halvergan.ico
;   OUTFILE       the installer to write

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS Win10
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define APPS_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvergan"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Halvergan"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Halvergan"
InstallDirRegKey HKCU "${APPS_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Halvergan"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Halvergan Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\halvergan.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Open Halvergan"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Functions both the installer and the uninstaller need ("un." names the uninstaller's).
!macro SHARED_FUNCTIONS un

; Ends every Halvergan program of this user (a user without administrator rights cannot
; end another user's) and waits until the program files can be replaced.
Function ${un}EndRunningHalvergan
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM halvergan.exe /IM halvergan.com'
  Pop $0
  StrCpy $1 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\halvergan.exe"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\halvergan.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 50
      ${Break}
    ${EndIf}
    Sleep 200
  ${Loop}
FunctionEnd

; In: $R1, a PATH value. Out: $R0, the same entries without empty ones and without the
; install folder (letter case and a final backslash not counted).
Function ${un}PathWithoutInstdir
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R0 ""
  StrCpy $R2 ""
  StrCpy $R3 0
  ${Do}
    StrCpy $R4 $R1 1 $R3
    ${If} $R4 == ";"
    ${OrIf} $R4 == ""
      ${If} $R2 != ""
      ${AndIf} $R2 != "$INSTDIR"
      ${AndIf} $R2 != "$INSTDIR\"
        ${If} $R0 == ""
          StrCpy $R0 $R2
        ${Else}
          StrCpy $R0 "$R0;$R2"
        ${EndIf}
      ${EndIf}
      ${If} $R4 == ""
        ${Break}
      ${EndIf}
      StrCpy $R2 ""
    ${Else}
      StrCpy $R2 "$R2$R4"
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  Pop $R4
  Pop $R3
  Pop $R2
FunctionEnd

; Out: $R1, the user's PATH value ("" when there is none); the error flag is set when a
; value exists but is too long for the installer's strings, and must then be left alone.
Function ${un}ReadUserPath
  ClearErrors
  ReadRegStr $R1 HKCU "Environment" "Path"
  ${If} ${Errors}
    StrCpy $R1 ""
    StrCpy $0 0
    ${Do}
      ClearErrors
      EnumRegValue $1 HKCU "Environment" $0
      ${If} ${Errors}
      ${OrIf} $1 == ""
        ClearErrors
        ${Break}
      ${EndIf}
      ${If} $1 == "Path"
        SetErrors
        ${Break}
      ${EndIf}
      IntOp $0 $0 + 1
    ${Loop}
  ${EndIf}
FunctionEnd

; Writes $R0 as the user's PATH when it differs from $R1, and tells running programs.
Function ${un}WriteUserPath
  ${If} $R0 S== $R1
    Return
  ${EndIf}
  ${If} $R0 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $R0
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

Section "Halvergan" SecProgram
  SectionIn RO
  SetShellVarContext current
  Call EndRunningHalvergan
  SetOutPath "$INSTDIR"
  File "${PROGRAMS_DIR}/halvergan.exe"
  File "${PROGRAMS_DIR}/halvergan.com"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Halvergan.lnk" "$INSTDIR\halvergan.exe" "" "$INSTDIR\halvergan.exe" 0
  Delete "$DESKTOP\Halvergan.lnk"  ; made again below unless the user unticked it

  Call ReadUserPath
  ${If} ${Errors}
    DetailPrint "Your PATH is too long to change here; add $INSTDIR to it yourself."
  ${Else}
    Call PathWithoutInstdir
    ${If} $R0 == ""
      StrCpy $R0 "$INSTDIR"
    ${Else}
      StrCpy $R0 "$R0;$INSTDIR"
    ${EndIf}
    Call WriteUserPath
  ${EndIf}

  WriteRegStr HKCU "${APPS_KEY}" "DisplayName" "Halvergan"
  WriteRegStr HKCU "${APPS_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${APPS_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${APPS_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegStr HKCU "${APPS_KEY}" "DisplayIcon" "$INSTDIR\halvergan.exe,0"
  WriteRegStr HKCU "${APPS_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${APPS_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${APPS_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${APPS_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APPS_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${APPS_KEY}" "EstimatedSize" $0
SectionEnd

Section "Desktop shortcut" SecDesktop
  SetShellVarContext current
  CreateShortCut "$DESKTOP\Halvergan.lnk" "$INSTDIR\halvergan.exe" "" "$INSTDIR\halvergan.exe" 0
SectionEnd

; The user's data (%APPDATA%\Halvergan: settings, log, task history) stays.
Section "Uninstall"
  SetShellVarContext current
  Call un.EndRunningHalvergan
  Delete "$INSTDIR\halvergan.exe"
  Delete "$INSTDIR\halvergan.com"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Halvergan.lnk"
  Delete "$DESKTOP\Halvergan.lnk"

  Call un.ReadUserPath
  ${IfNot} ${Errors}
    Call un.PathWithoutInstdir
    Call un.WriteUserPath
  ${EndIf}

  DeleteRegValue HKCU "${RUN_KEY}" "Halvergan"
  DeleteRegKey HKCU "${APPS_KEY}"
SectionEnd
