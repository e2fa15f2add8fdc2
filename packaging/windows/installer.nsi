; Parvola's installer: per user, no administrator rights. It puts Parvola.exe, its third-party
; notices and its uninstaller under the user's programs folder, adds a Start-menu shortcut, an
; "Apps & features" entry and Parvola to Explorer's "Open with" for the twelve accepted
; extensions (its own application key in the user's classes only: no file type of its own, no
; extension's key touched, no default program changed), and its uninstaller takes back exactly
; those. Before it starts it says so when no WebView2 runtime is installed, and where to get one.
; The web view's profile folder (LocalAppData\com.orvelin.prod) belongs to the user and stays.
; makensis -DVERSION=1.2.0 -DEXE=<Parvola.exe> -DNOTICES=<notices.txt> -DICON=<icon.ico>
;          -DOUTFILE=<setup.exe> installer.nsi

!ifndef VERSION | EXE | NOTICES | ICON | OUTFILE
  !error "define VERSION, EXE, NOTICES, ICON and OUTFILE"
!endif

Unicode true
; Parvola is a 64-bit program, and so is the installer.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Parvola"
!define PUBLISHER "Orvelin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orvelin.prod"
!define CLASSES "Software\Classes"
!define APP_KEY "${CLASSES}\Applications\Parvola.exe"
; Earlier installers registered one file type for all twelve extensions, which gave every one
; of them Parvola's name and icon once Parvola was made their default; an update takes it back.
!define OLD_PROGID "Orvelin.Parvola.File"
; The WebView2 runtime's client key, per machine (in the 32-bit view) and per user.
!define WEBVIEW2_CLIENT "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

; Runs macro NAME once for each extension the card accepts.
!macro ForEachExtension NAME
  !insertmacro ${NAME} ".ofd"
  !insertmacro ${NAME} ".docx"
  !insertmacro ${NAME} ".jpg"
  !insertmacro ${NAME} ".png"
  !insertmacro ${NAME} ".zip"
  !insertmacro ${NAME} ".rar"
  !insertmacro ${NAME} ".bz2"
  !insertmacro ${NAME} ".gz"
  !insertmacro ${NAME} ".xz"
  !insertmacro ${NAME} ".zst"
  !insertmacro ${NAME} ".7z"
  !insertmacro ${NAME} ".pdf"
!macroend

; Open with lists an application for the types its SupportedTypes names; the types keep their own
; names, icons and programs.
!macro OfferOpenWith EXT
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" "${EXT}" ""
!macroend

; An earlier version's entry; the extension's own key goes only if nothing else was in it.
!macro WithdrawOldOpenWith EXT
  DeleteRegValue HKCU "${CLASSES}\${EXT}\OpenWithProgids" "${OLD_PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXT}"
!macroend

; Tells Explorer that file associations changed (SHCNE_ASSOCCHANGED, SHCNF_IDLIST).
!macro AssociationsChanged
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A reinstall or an update goes where the last one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Parvola.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one shown when the system's matches neither.
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "English"

LangString NoRuntime ${LANG_ENGLISH} "No Microsoft Edge WebView2 Runtime is installed on this computer, and Parvola cannot start without it.$\r$\n$\r$\nGet it from Microsoft at ${WEBVIEW2_DOWNLOAD}, before or after installing Parvola."
LangString NoRuntime ${LANG_TRADCHINESE} "這部電腦沒有安裝 Microsoft Edge WebView2 Runtime，沒有它 Parvola 無法啟動。$\r$\n$\r$\n請從 Microsoft 取得：${WEBVIEW2_DOWNLOAD}（在安裝 Parvola 之前或之後皆可）。"

; A runtime is installed where its client key holds a version in "pv"; none, an empty one or
; 0.0.0.0 means none is. Sets $0 to 1 when one is found.
!macro FindRuntime ROOT
  ReadRegStr $1 ${ROOT} "${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
!macroend

Function .onInit
  StrCpy $0 0
  SetRegView 32
  !insertmacro FindRuntime HKLM
  SetRegView 64
  !insertmacro FindRuntime HKCU
  SetRegView default
  ; Parvola installs all the same: the runtime may come afterwards.
  ${If} $0 == 0
    MessageBox MB_OK|MB_ICONINFORMATION "$(NoRuntime)" /SD IDOK
  ${EndIf}
FunctionEnd

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Section
  SetOutPath "$INSTDIR"
  File "/oname=Parvola.exe" "${EXE}"
  File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Parvola.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Parvola.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  !insertmacro ForEachExtension WithdrawOldOpenWith
  DeleteRegKey HKCU "${CLASSES}\${OLD_PROGID}"
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\Parvola.exe" "%1"'
  !insertmacro ForEachExtension OfferOpenWith
  !insertmacro AssociationsChanged
SectionEnd

; Only what the installer wrote: a folder the user chose that holds other files keeps them.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Parvola.exe"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !insertmacro ForEachExtension WithdrawOldOpenWith
  DeleteRegKey HKCU "${CLASSES}\${OLD_PROGID}"
  DeleteRegKey HKCU "${APP_KEY}"
  !insertmacro AssociationsChanged
SectionEnd
