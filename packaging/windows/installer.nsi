; The per-user Windows installer: no administrator rights, the program in the user's own Programs
; folder, a Start-menu shortcut and an uninstall entry under HKCU.
;
;   setup.exe                 interactive install
;   setup.exe /S              silent install (exit code 0 when the program is installed)
;   setup.exe /S /UPDATE      what the updater runs: silent, waits up to 60 s for the running copy
;                             to end, replaces it and starts the new version
;   uninstall.exe [/S] [/PURGE]  removes the program, its shortcut, its uninstall entry, the link
;                             scheme and launch-at-login entries that start it; /PURGE also the
;                             settings and the web data (sign-ins)
;
; The new files are unpacked next to the installed folder first and swapped in with two renames once
; the running copy has ended, so an install that fails half-way leaves the working one in place.
;
; Exit codes: 0 done; 2 the program is still running; 3 the web view runtime is missing; 4 the new
; files could not be written; 5 the installed files could not be replaced; 6 the folder holds files
; that are not ours.
;
; Defined by the build (makensis -D...): PRODUCT_NAME, APP_ID, VERSION, VERSION_QUAD, DESCRIPTION,
; PUBLISHER, EXE_NAME, INSTALL_FOLDER, SCHEME, PAYLOAD_DIR, OUTFILE; optional ICON.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include MUI2.nsh

${UnStrStr}

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The Evergreen WebView2 Runtime's client id, as its own installers register it.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define UPDATE_WAIT_TICKS 240  ; of 250 ms: 60 s for the old copy to end after starting us
!define INSTALL_WAIT_TICKS 20  ; 5 s when a person runs the installer

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${INSTALL_FOLDER}"
; An update or a new install goes where the last install went (a /D=... given then, say).
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var UpdateMode
Var Purge

; ---- shared helpers ----------------------------------------------------------------------------

; Waits until nothing runs from the installed program: a running program's file cannot be opened
; for writing without sharing. Input: ticks of 250 ms on the stack. Output: 1 free, 0 still running.
!macro WAIT_FOR_PROGRAM_END un
Function ${un}WaitForProgramEnd
  Exch $0
  Push $1
  Push $2
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE_NAME}"
      StrCpy $1 1
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${EXE_NAME}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r1 ?e'
    Pop $2
    ${If} $1 != -1
      System::Call 'kernel32::CloseHandle(p r1)'
      StrCpy $1 1
      ${Break}
    ${EndIf}
    ; ERROR_SHARING_VIOLATION means it runs; any other refusal is left for the swap to report.
    ${If} $2 != 32
      StrCpy $1 1
      ${Break}
    ${EndIf}
    ${If} $0 <= 0
      StrCpy $1 0
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $0 $0 - 1
  ${Loop}
  StrCpy $0 $1
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_END ""
!insertmacro WAIT_FOR_PROGRAM_END "un."

; A folder is ours to replace or remove when it is missing, empty, or holds our program and our
; uninstaller. Input: folder on the stack. Output: 1 or 0.
!macro IS_OUR_FOLDER un
Function ${un}IsOurFolder
  Exch $0
  ${If} ${FileExists} "$0\${EXE_NAME}"
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    StrCpy $0 1
  ${ElseIfNot} ${FileExists} "$0\*.*"
    StrCpy $0 1
  ${Else}
    ${DirState} "$0" $0
    ${If} $0 == 0
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
  Exch $0
FunctionEnd
!macroend
!insertmacro IS_OUR_FOLDER ""
!insertmacro IS_OUR_FOLDER "un."

; Ends the installer with `code` after telling a person why (nothing is shown when silent).
!macro FAIL code text
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel ${code}
  Quit
!macroend

; ---- installer ---------------------------------------------------------------------------------

Function HasWebView2
  Push $0
  ; A usable runtime has a version other than empty or 0.0.0.0, per machine (listed in the 32-bit
  ; view on 64-bit Windows) or for this user.
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $UpdateMode 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $UpdateMode 1
    SetSilent silent
  ${EndIf}
  ; The program that updates itself has shown that its runtime works; a check that misreads a
  ; runtime installed in some other way must not hold back its updates.
  ${If} $UpdateMode == 0
    Call HasWebView2
    Pop $0
    ${If} $0 == 0
      MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT_NAME} shows its workbench with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nInstall the WebView2 Runtime (Evergreen) from Microsoft, then run this installer again. Open Microsoft's download page now?" /SD IDNO IDNO +2
        ExecShell "open" "${WEBVIEW2_URL}"
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  StrCpy $R9 "$INSTDIR.new"
  StrCpy $R8 "$INSTDIR.old"

  Push $INSTDIR
  Call IsOurFolder
  Pop $0
  ${If} $0 == 0
    !insertmacro FAIL 6 "$INSTDIR already holds other files. ${PRODUCT_NAME} installs only into a folder of its own."
  ${EndIf}

  ; Everything new is unpacked and complete before anything installed is touched.
  SetOutPath "$TEMP"
  RMDir /r "$R9"
  ClearErrors
  SetOverwrite on
  SetOutPath "$R9"
  File /r "${PAYLOAD_DIR}\*.*"
  WriteUninstaller "$R9\uninstall.exe"
  ${If} ${Errors}
    SetOutPath "$TEMP"
    RMDir /r "$R9"
    !insertmacro FAIL 4 "The new files could not be written to $R9 (is the disk full?). Nothing was changed."
  ${EndIf}
  ; The installer's working folder must not be one of the two it renames.
  SetOutPath "$TEMP"

  ${If} $UpdateMode == 1
    Push ${UPDATE_WAIT_TICKS}
  ${Else}
    Push ${INSTALL_WAIT_TICKS}
  ${EndIf}
  Call WaitForProgramEnd
  Pop $0
  ${If} $0 == 0
    RMDir /r "$R9"
    !insertmacro FAIL 2 "${PRODUCT_NAME} is running. Quit it from its tray menu and run the installer again."
  ${EndIf}

  ; The swap: the old folder steps aside, the new one takes its name; should the second rename fail,
  ; the old one comes back. A folder still in use (a virus scanner, say) gets until the deadline.
  RMDir /r "$R8"
  ${If} ${FileExists} "$INSTDIR\*.*"
    StrCpy $1 ${INSTALL_WAIT_TICKS}
    ${Do}
      ClearErrors
      Rename "$INSTDIR" "$R8"
      ${IfNot} ${Errors}
        ${Break}
      ${EndIf}
      ${If} $1 <= 0
        RMDir /r "$R9"
        !insertmacro FAIL 5 "$INSTDIR could not be replaced: a file in it is in use. Nothing was changed."
      ${EndIf}
      Sleep 250
      IntOp $1 $1 - 1
    ${Loop}
  ${EndIf}
  ClearErrors
  Rename "$R9" "$INSTDIR"
  ${If} ${Errors}
    Rename "$R8" "$INSTDIR"
    RMDir /r "$R9"
    !insertmacro FAIL 5 "The new files could not be moved to $INSTDIR. The installed version was kept."
  ${EndIf}
  RMDir /r "$R8"

  CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Comments" "${DESCRIPTION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$0"

  ; The updated program starts by itself, in its own folder; a person starts it from the last page.
  ${If} $UpdateMode == 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${EXE_NAME}"'
    ; The updater handed its verified download over to us, in a folder of its own. A running
    ; program cannot delete its own file: a hidden command does, within seconds of our end (three
    ; tries, a second or two apart), then removes the folder if nothing else is in it.
    ${GetFileName} "$EXEDIR" $0
    StrCpy $0 $0 15
    ${If} $0 == "dravlen-update-"
      SetOutPath "$TEMP"
      StrCpy $1 'ping -n 3 127.0.0.1 1>nul 2>nul & del /f /q "$EXEPATH" 1>nul 2>nul'
      ExecShell "open" "$SYSDIR\cmd.exe" '/d /q /c $1 & $1 & $1 & rmdir "$EXEDIR" 1>nul 2>nul' SW_HIDE
    ${EndIf}
  ${EndIf}
  SetErrorLevel 0
SectionEnd

; ---- uninstaller -------------------------------------------------------------------------------

Function un.onInit
  SetShellVarContext current
  StrCpy $Purge 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    StrCpy $Purge 1
  ${EndIf}
FunctionEnd

; Whether the text on the stack starts our installed program. Output: 1 or 0.
Function un.StartsOurProgram
  Exch $0
  ${UnStrStr} $0 $0 '$INSTDIR\${EXE_NAME}"'
  ${If} $0 == ""
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd

Section "Uninstall"
  Push ${INSTALL_WAIT_TICKS}
  Call un.WaitForProgramEnd
  Pop $0
  ${If} $0 == 0
    !insertmacro FAIL 2 "${PRODUCT_NAME} is running. Quit it from its tray menu, then uninstall it."
  ${EndIf}

  ; The link scheme and the launch-at-login entry are written by the program itself; only entries
  ; that start this copy are removed, so another program's registration stays.
  ReadRegStr $0 HKCU "Software\Classes\${SCHEME}\shell\open\command" ""
  Push $0
  Call un.StartsOurProgram
  Pop $0
  ${If} $0 == 1
    DeleteRegKey HKCU "Software\Classes\${SCHEME}"
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    EnumRegValue $2 HKCU "${RUN_KEY}" $1
    ${If} ${Errors}
    ${OrIf} $2 == ""
      ${Break}
    ${EndIf}
    ReadRegStr $3 HKCU "${RUN_KEY}" $2
    Push $3
    Call un.StartsOurProgram
    Pop $3
    ${If} $3 == 1
      DeleteRegValue HKCU "${RUN_KEY}" $2
    ${Else}
      IntOp $1 $1 + 1
    ${EndIf}
  ${Loop}

  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"

  SetOutPath "$TEMP"
  Push $INSTDIR
  Call un.IsOurFolder
  Pop $0
  ${If} $0 == 1
    RMDir /r "$INSTDIR"
  ${EndIf}
  RMDir /r "$INSTDIR.old"
  RMDir /r "$INSTDIR.new"

  ; Settings (roaming) and the web view's data (local) stay unless asked: they hold the sign-in.
  ${If} $Purge == 1
    RMDir /r "$APPDATA\${APP_ID}"
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
  ${EndIf}
  SetErrorLevel 0
SectionEnd
