; The Windows installer of the Orvel client: per user, no administrator rights, into a folder the
; user can write (the program keeps its two files beside itself). scripts/package builds it with
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.2.3 -DSTAGE=<staged zip folder> -DICON=<orvel.ico>
;            -DSIDE_BITMAP=<164x314 .bmp> -DHEADER_BITMAP=<150x57 .bmp>
;            -DLICENSES=<licenses.nsh> -DOUTFILE=<setup.exe> installer/orvel.nsi
; The icon and both pictures are made at build time from the logo (cmake/windows_resources.cmake).
; LICENSES names a file, written by scripts/package, of two macros that install and remove the
; licence notices one by name: the uninstaller must not empty a licenses\ folder that was already
; there (installed with /D= into a shared folder such as C:\Tools).
; Silent use: setup.exe /S installs (closing a running copy); uninstall.exe /S removes it again.

; 64-bit like the program itself (which needs 64-bit Windows); Unicode for the Chinese texts.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!macro REQUIRE name
  !ifndef ${name}
    !error "${name} must be given with -D${name}=..."
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE STAGE
!insertmacro REQUIRE ICON
!insertmacro REQUIRE OUTFILE
!insertmacro REQUIRE LICENSES
!insertmacro REQUIRE SIDE_BITMAP
!insertmacro REQUIRE HEADER_BITMAP
!include "${LICENSES}"

!define PRODUCT "Orvel账号"
!define PUBLISHER "Orvel"
!define EXE "orvel-client.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvelClient"
; What the program holds while it runs, and its main window (GLFW's window class, the title).
!define RUNNING_MUTEX_PREFIX "Local\Orvel.Client.Running."
!define WINDOW_CLASS "GLFW30"
; The files the program writes beside itself: the service address, the sign-in and why requests failed.
!define SETTINGS_FILE "orvel-client.conf.json"
!define ACCOUNT_FILE "orvel-account.json"
; Left beside the account file while a sign-out waits for the next start (the file was held).
!define SIGN_OUT_FILE "orvel-sign-out.json"
!define LOG_FILE "orvel-client.log"
; The current order, a damaged copy of it set aside, and the downloaded pictures (one flat folder).
!define ORDERS_FILE "orvel-orders.json"
!define CACHE_DIR "orvel-cache"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orvel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The program's own look instead of the wizard's default pictures, in the installer and the uninstaller.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SIDE_BITMAP}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BITMAP}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "此程序将把 ${PRODUCT} ${VERSION} 安装到你的用户文件夹中,不需要管理员权限。$\r$\n$\r$\n如果 ${PRODUCT} 正在运行,安装前会先关闭它。已保存的服务器地址、登录信息和订单记录会保留。$\r$\n$\r$\n点击 [下一步(N)] 继续。"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "启动 ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_WELCOMEPAGE_TEXT "此程序将从你的电脑上卸载 ${PRODUCT}。$\r$\n$\r$\n如果 ${PRODUCT} 正在运行,卸载前会先关闭它。保存在这台电脑上的服务器地址、登录信息、订单记录和图片缓存会一并删除:只在这台电脑上退出登录。$\r$\n$\r$\n点击 [下一步(N)] 继续。"
!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "OriginalFilename" "orvel-client-${VERSION}-windows-x64-setup.exe"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© ${PUBLISHER}"

; Closes a running copy, so that its executable can be replaced or removed: asks first (a silent
; run goes ahead), asks the window to close, and waits for the program to end.
!macro DEFINE_CLOSE_RUNNING_COPY prefix
Function ${prefix}CloseRunningCopy
  Call ${prefix}IsRunning
  Pop $0
  ${If} $0 == 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} 正在运行。点击“确定”关闭它并继续。" /SD IDOK IDOK close
  Abort
close:
  ; Every window of the program, should there be more than one.
  StrCpy $1 0
  ${Do}
    FindWindow $2 "${WINDOW_CLASS}" "${PRODUCT}" "" $1
    ${If} $2 == 0
      ${Break}
    ${EndIf}
    SendMessage $2 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    StrCpy $1 $2
  ${Loop}
  ; Up to 10 s for the program to end.
  ${For} $3 1 50
    Call ${prefix}IsRunning
    Pop $0
    ${If} $0 == 0
      Return
    ${EndIf}
    Sleep 200
  ${Next}
  MessageBox MB_ICONSTOP "无法关闭 ${PRODUCT}。请先关闭它,然后再试一次。" /SD IDOK
  Abort
FunctionEnd

; Pushes the running copy's mutex name: the prefix and this user's SID ("" when it cannot be read).
Function ${prefix}RunningMutexName
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  StrCpy $4 ""
  System::Call 'kernel32::GetCurrentProcess() p .r5'
  System::Call 'advapi32::OpenProcessToken(p r5, i 0x0008, *p .r8) i .r7'
  ${If} $7 <> 0
    System::Call 'advapi32::GetTokenInformation(p r8, i 1, p 0, i 0, *i .r6)'
    System::Alloc $6
    Pop $5
    System::Call 'advapi32::GetTokenInformation(p r8, i 1, p r5, i r6, *i .r6) i .r7'
    ${If} $7 <> 0
      System::Call '*$5(p .r6)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r6, *p .r7) i .r6'
      ${If} $6 <> 0
        System::Call '*$7(&w256 .r4)'
        System::Call 'kernel32::LocalFree(p r7)'
        StrCpy $4 "${RUNNING_MUTEX_PREFIX}$4"
      ${EndIf}
    ${EndIf}
    System::Free $5
    System::Call 'kernel32::CloseHandle(p r8)'
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Exch $4
FunctionEnd

; Pushes 1 while the program runs in this session, else 0. Uses $8 and $9.
Function ${prefix}IsRunning
  Call ${prefix}RunningMutexName
  Pop $8
  ${If} $8 == ""
    Push 0
    Return
  ${EndIf}
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w r8) p .r9'
  ${If} $9 <> 0
    System::Call 'kernel32::CloseHandle(p r9)'
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_CLOSE_RUNNING_COPY ""
!insertmacro DEFINE_CLOSE_RUNNING_COPY "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; An upgrade writes only the program's own files: the service address and the sign-in stay.
Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call CloseRunningCopy
  SetOutPath "$INSTDIR"
  File "${STAGE}\${EXE}"
  SetOutPath "$INSTDIR\licenses"
  !insertmacro INSTALL_LICENSES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "桌面快捷方式" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

; Removes what the installer wrote, each file by its name, and what the program writes beside
; itself: the settings, the account file (it holds a token, so uninstalling signs out on this PC)
; with the note of a sign-out still owed, the diagnostic log with its older generation, the orders
; with their lock and the damaged copies set aside (".bad" from older versions, ".bad-<time>" since),
; the picture cache and the temporary copies an interrupted save may have left. Folders go only
; when nothing of the user's is left in them.
Section "Uninstall"
  Call un.CloseRunningCopy
  Delete "$INSTDIR\${EXE}"
  !insertmacro UNINSTALL_LICENSES
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\${SETTINGS_FILE}"
  Delete "$INSTDIR\${ACCOUNT_FILE}"
  Delete "$INSTDIR\${SIGN_OUT_FILE}"
  Delete "$INSTDIR\${LOG_FILE}"
  Delete "$INSTDIR\${LOG_FILE}.1"
  Delete "$INSTDIR\${ORDERS_FILE}"
  Delete "$INSTDIR\${ORDERS_FILE}.bad"
  Delete "$INSTDIR\${ORDERS_FILE}.bad-*"
  Delete "$INSTDIR\${ORDERS_FILE}.lock"
  Delete "$INSTDIR\.${SETTINGS_FILE}.*.tmp"
  Delete "$INSTDIR\.${ACCOUNT_FILE}.*.tmp"
  Delete "$INSTDIR\.${SIGN_OUT_FILE}.*.tmp"
  Delete "$INSTDIR\.${ORDERS_FILE}.*.tmp"
  Delete "$INSTDIR\${CACHE_DIR}\*.*"
  RMDir "$INSTDIR\${CACHE_DIR}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
