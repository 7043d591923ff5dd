; The Windows installer: per user, no administrator rights, into %LOCALAPPDATA%\Programs\vantrel-pet.
; makensis works in this folder: relative paths below start here; SOURCE is absolute.
; Built by `make package-windows` from what `make windows` put in build/windows:
;   makensis -DVERSION=0.1.0 -DSOURCE=$PWD/build/windows -DOUTFILE=... packaging/windows/vantrel-pet.nsi
; Silent use: installer.exe /S [/LOGINSTART]; the uninstaller: uninstall.exe /S.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined (makensis -DVERSION=...)"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined: the folder `make windows` filled (makensis -DSOURCE=...)"
!endif
!ifndef OUTFILE
  !define OUTFILE "vantrel-pet-${VERSION}-windows-x64-installer.exe"
!endif

!define PROGRAM "vantrel-pet"
!define PUBLISHER "Vantrel"
!define EXE "vantrel-pet.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PROGRAM}"
; The program's own login start (host/platform/windows/run_key.cpp): same key, same value name.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "com.vantrel.pet"
; Where the WebView2 Runtime records itself; the program reads the same values at start.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

Name "${PROGRAM}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PROGRAM}"
BrandingText "${PROGRAM} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PROGRAM}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PROGRAM} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "../../host/platform/win32/resources/vantrel-pet.ico"
!define MUI_UNICON "../../host/platform/win32/resources/vantrel-pet.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "现在打开桌宠"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; The pet service from this folder (node\node.exe) is ours and keeps no state it could lose:
; end it, found by its full image path and stopped by its process id, so that no other
; Node.js on the computer is touched. It would exit by itself after 5 idle minutes.
!macro STOP_OWN_SERVICE PREFIX
Function ${PREFIX}StopOwnService
  StrCpy $R9 "$INSTDIR\node\node.exe"
  ; TH32CS_SNAPPROCESS
  System::Call "kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1"
  ${If} $1 == -1
    Return
  ${EndIf}
  ; PROCESSENTRY32W is 568 bytes on x64; dwSize first, th32ProcessID the third field.
  System::Call "*(&i4 568, &i564) p .r2"
  System::Call "kernel32::Process32FirstW(p r1, p r2) i .r3"
  ${DoWhile} $3 <> 0
    System::Call "*$2(i, i, i .r4)"
    ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE
    System::Call "kernel32::OpenProcess(i 0x101001, i 0, i r4) p .r5"
    ${If} $5 P<> 0
      StrCpy $7 ""
      System::Call "kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r7, *i ${NSIS_MAX_STRLEN})"
      ${If} $7 == $R9
        DetailPrint "结束桌宠的后台服务（进程 $4）"
        System::Call "kernel32::TerminateProcess(p r5, i 0)"
        System::Call "kernel32::WaitForSingleObject(p r5, i 5000)"
      ${EndIf}
      System::Call "kernel32::CloseHandle(p r5)"
    ${EndIf}
    System::Call "kernel32::Process32NextW(p r1, p r2) i .r3"
  ${Loop}
  System::Free $2
  System::Call "kernel32::CloseHandle(p r1)"
FunctionEnd
!macroend
!insertmacro STOP_OWN_SERVICE ""
!insertmacro STOP_OWN_SERVICE "un."

; An older version may still be running from this folder: its files cannot be replaced until it
; ends. Ask the user to close it; a silent install gives up rather than leave a mix of versions.
!macro EnsureReplaceable FILE WHAT
  ${Do}
    ${IfNot} ${FileExists} "${FILE}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "${FILE}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${WHAT}仍在运行，无法更新：$\n${FILE}$\n$\n请先关闭它，然后点击“重试”。" /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2
    Quit
  ${Loop}
!macroend

Section "桌宠（必需）" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"

  !insertmacro EnsureReplaceable "$INSTDIR\${EXE}" "桌宠"
  Call StopOwnService
  !insertmacro EnsureReplaceable "$INSTDIR\node\node.exe" "桌宠的后台服务（node.exe，空闲 5 分钟后自行退出）"

  File "${SOURCE}/${EXE}"
  File "${SOURCE}/WebView2Loader.dll"
  ; Node.js for Windows and the pet service: the program starts them from beside itself.
  ; Replaced as a whole so no file of an older version stays behind.
  RMDir /r "$INSTDIR\node"
  RMDir /r "$INSTDIR\service"
  File /r "${SOURCE}/node"
  File /r "${SOURCE}/service"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PROGRAM}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen; when chosen, the same value the program's own setting writes. Left alone
; otherwise: the user may have turned it on from the pet.
Section /o "登录 Windows 时启动桌宠" SecLoginStart
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" "$\"$INSTDIR\${EXE}$\""
SectionEnd

; The user's data stays: %APPDATA%\com.vantrel.pet, %APPDATA%\vantrel-pet-service and the
; sign-in token in the Credential Manager.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro EnsureReplaceable "$INSTDIR\${EXE}" "桌宠"
  Call un.StopOwnService
  !insertmacro EnsureReplaceable "$INSTDIR\node\node.exe" "桌宠的后台服务（node.exe，空闲 5 分钟后自行退出）"

  Delete "$SMPROGRAMS\${PROGRAM}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\node"
  RMDir /r "$INSTDIR\service"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

; The WebView2 Runtime's version as the program finds it: machine-wide first, then this user's;
; empty or 0.0.0.0 means none.
Function WebView2Present
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; Without the runtime the pet cannot show itself: say so before installing. A silent install goes
; on; the program tells the user at its first start.
Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LOGINSTART" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecLoginStart}
  ${EndIf}

  IfSilent done
  Call WebView2Present
  ${If} $0 == ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "桌宠需要 Microsoft Edge WebView2 运行时才能显示，但这台电脑上还没有安装。$\n$\n\
      安装可以继续；请下载并安装 WebView2 运行时（Evergreen Bootstrapper），然后再打开桌宠：$\n\
      ${WEBVIEW2_DOWNLOAD}$\n$\n\
      现在打开下载页面吗？" IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${EndIf}
  done:
FunctionEnd
