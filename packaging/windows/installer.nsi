; The per-user Windows installer: no administrator rights, the program in the user's own Programs
; folder, a Start-menu shortcut and an uninstall entry under HKCU.
;
;   setup.exe                 interactive install
;   setup.exe /S              silent install (exit code 0 when the program is installed)
;   setup.exe /S /UPDATE      what the updater runs: silent, waits up to 60 s for the running copy
;                             to end, replaces it and starts the new version as the old one left
;                             its window (--autostart); when the update fails, the installed copy
;                             is started that way again, unless a copy of the program runs
;   /WAIT=<seconds>           how long to wait for the running copy (60 s in an update, 5 s else);
;                             the tests shorten it
;   uninstall.exe [/S] [/PURGE]  removes the program, its shortcut, its uninstall entry, the link
;                             scheme and launch-at-login entries that start it; /PURGE also the
;                             settings and the web data (sign-ins)
;
; The new files are unpacked next to the installed folder first and swapped in with two renames once
; the running copy has ended, so an install that fails half-way leaves the working one in place.
; Both staging folders have names of this run's own, made by this run: a folder of the user's that
; happens to sit beside the installed one is never touched. Only the files the installer lists
; (PAYLOAD_LIST and uninstall.exe) are ever deleted; anything else found in the installed folder
; is carried over to the new one, and stays on uninstall.
; A running copy is one that holds the program's own single-instance mutex, or any process whose
; image is the installed program: a file that some other process merely reads (a virus scanner, an
; indexer) is not a running program.
;
; Exit codes: 0 done; 2 the program is still running; 3 the web view runtime is missing; 4 the new
; files could not be written; 5 the installed files could not be replaced; 6 the folder holds files
; that are not ours.
;
; Defined by the build (makensis -D...): PRODUCT_NAME, APP_ID, VERSION, VERSION_QUAD, DESCRIPTION,
; PUBLISHER, EXE_NAME, INSTALL_FOLDER, SCHEME, PAYLOAD_DIR, OUTFILE, INSTANCE_MUTEX_HEAD and
; INSTANCE_MUTEX_TAIL (the program's single-instance mutex name before and after the user's SID),
; PAYLOAD_LIST (an include file whose macro FOR_EACH_PAYLOAD_FILE names each installed file);
; optional ICON.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include MUI2.nsh
!include "${PAYLOAD_LIST}"

${UnStrStr}

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Where Task Manager and Settings keep the user's "disabled" mark for a Run value of the same name.
!define RUN_APPROVAL_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The Evergreen WebView2 Runtime's client id, as its own installers register it.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define UPDATE_WAIT_TICKS 240  ; of 250 ms: 60 s for the old copy to end after starting us
!define INSTALL_WAIT_TICKS 20  ; 5 s when a person runs the installer

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; The uninstaller is signed before it is packed, the setup once it is written.
  !uninstfinalize '${SIGN} "%1"' = 0
  !finalize '${SIGN} "%1"' = 0
!endif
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

!insertmacro MUI_PAGE_WELCOME
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var UpdateMode
Var Purge
Var WaitTicks      ; of 250 ms, for the running copy to end
Var InstanceMutex  ; the program's single-instance mutex for this user; empty when unknown

; ---- shared helpers ----------------------------------------------------------------------------

; The name of the program's single-instance mutex for this user: the build gives the parts around
; the user's SID, as the program derives it. Left empty when this user's SID cannot be read.
!macro INSTANCE_MUTEX_NAME un
Function ${un}InstanceMutexName
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $InstanceMutex ""
  System::Call 'kernel32::GetCurrentProcess() p .r0'
  System::Call 'advapi32::OpenProcessToken(p r0, i 8, *p .r1) i .r0'  ; TOKEN_QUERY
  ${If} $0 != 0
    StrCpy $2 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'  ; TokenUser's size
    ${If} $2 > 0
      System::Alloc $2
      Pop $3
      System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r0'
      ${If} $0 != 0
        System::Call '*$3(p .r0)'  ; TOKEN_USER begins with the address of the user's SID
        System::Call 'advapi32::ConvertSidToStringSidW(p r0, *p .r2) i .r0'
        ${If} $0 != 0
          System::Call 'kernel32::lstrcpynW(w .r0, p r2, i ${NSIS_MAX_STRLEN})'
          System::Call 'kernel32::LocalFree(p r2)'
          StrCpy $InstanceMutex "${INSTANCE_MUTEX_HEAD}$0${INSTANCE_MUTEX_TAIL}"
        ${EndIf}
      ${EndIf}
      System::Free $3
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro INSTANCE_MUTEX_NAME ""
!insertmacro INSTANCE_MUTEX_NAME "un."

; Whether a process runs the installed program's file. A copy that has handed its claim to the new
; version it is updating to still runs, with its files in use, until it has ended; the mutex no
; longer tells of it. Output: 1 or 0.
!macro RUNS_FROM_FOLDER un
Function ${un}RunsFromFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $0 0
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'  ; TH32CS_SNAPPROCESS
  ${If} $1 != -1
    System::Alloc 568  ; PROCESSENTRY32W: dwSize, cntUsage, th32ProcessID at 8, szExeFile at 44
    Pop $2
    System::Call '*$2(i 568)'
    System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
    ${DoWhile} $3 != 0
      IntPtrOp $4 $2 + 44
      System::Call 'kernel32::lstrcpynW(w .r5, p r4, i 260)'
      ${If} $5 == "${EXE_NAME}"
        System::Call '*$2(i, i, i .r4)'
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r4'  ; PROCESS_QUERY_LIMITED_INFORMATION
        ${If} $4 != 0
          System::Call 'kernel32::QueryFullProcessImageNameW(p r4, i 0, w .r5, *i ${NSIS_MAX_STRLEN}) i .r3'
          System::Call 'kernel32::CloseHandle(p r4)'
          ; NSIS compares text regardless of case, as Windows compares paths.
          ${If} $3 != 0
          ${AndIf} $5 == "$INSTDIR\${EXE_NAME}"
            StrCpy $0 1
            ${Break}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
    ${Loop}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro RUNS_FROM_FOLDER ""
!insertmacro RUNS_FROM_FOLDER "un."

; Whether a copy of the program holds its claim as this user's running copy: one that would take a
; new start as a second launch and show its window. Without the mutex's name, any process of the
; installed program counts. Output: 1 or 0.
!macro CLAIM_HELD un
Function ${un}ClaimHeld
  Push $0
  Push $1
  ${If} $InstanceMutex == ""
    Call ${un}RunsFromFolder
    Pop $0
  ${Else}
    StrCpy $1 $InstanceMutex
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w r1) p .r1'  ; SYNCHRONIZE
    ; A name this user may not open is not the program's: its own mutex admits this user.
    ${If} $1 != 0
      System::Call 'kernel32::CloseHandle(p r1)'
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro CLAIM_HELD ""
!insertmacro CLAIM_HELD "un."

; Waits until no copy of the installed program runs. Input: ticks of 250 ms on the stack. Output: 1
; free, 0 still running.
!macro WAIT_FOR_PROGRAM_END un
Function ${un}WaitForProgramEnd
  Exch $0
  Push $1
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE_NAME}"
      StrCpy $1 1
      ${Break}
    ${EndIf}
    Call ${un}ClaimHeld
    Pop $1
    ${If} $1 == 0
      Call ${un}RunsFromFolder
      Pop $1
    ${EndIf}
    ${If} $1 == 0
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

; The files this installer put into a folder, and only those, go.
!macro DELETE_LISTED_FILE dir name
  Delete "${dir}\${name}"
!macroend
!macro DELETE_LISTED un
Function ${un}DeleteListed
  Exch $0
  !insertmacro FOR_EACH_PAYLOAD_FILE DELETE_LISTED_FILE "$0"
  Delete "$0\uninstall.exe"
  Pop $0
FunctionEnd
!macroend
!insertmacro DELETE_LISTED ""
!insertmacro DELETE_LISTED "un."

; Makes a folder beside the installed one, named `<installed>.<what>-<process id>-<tick>`, which
; no one else has made: an existing one is not ours. Input: what. Output: the folder, or "".
Function MakeStagingFolder
  Exch $0
  Push $1
  Push $2
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  System::Call 'kernel32::GetTickCount() i .r2'
  StrCpy $0 "$INSTDIR.$0-$1-$2"
  ; The folder that holds them may be new: a first install into Programs, or a /D= choice.
  ${GetParent} "$INSTDIR" $1
  CreateDirectory "$1"
  System::Call 'kernel32::CreateDirectoryW(w r0, p 0) i .r1'
  ${If} $1 == 0
    StrCpy $0 ""
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; What is left in the old folder once our files are deleted from it belongs to the user: it moves
; into the new folder, unless that has an entry of the same name. The old folder goes when empty.
Function CarryOver
  Push $0
  Push $1
  Push $R8
  Call DeleteListed
  FindFirst $0 $1 "$R8\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
    ${AndIfNot} ${FileExists} "$INSTDIR\$1"
      Rename "$R8\$1" "$INSTDIR\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  RMDir "$R8"
  Pop $1
  Pop $0
FunctionEnd

; Ends the installer with `code` after telling a person why (nothing is shown when silent).
!macro FAIL code text
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel ${code}
  Quit
!macroend

; The same for the installer, which after a failed update first starts the installed copy again.
!macro INSTALL_FAIL code text
  Call StartInstalledAgain
  !insertmacro FAIL ${code} "${text}"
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

; The program that starts an update gives up its claim and ends. Whatever stops the update, the
; user must not be left without the program until the next login: the installed copy starts again
; as the old one left its window (in the tray after a hidden start), unless a copy already holds the
; claim, which would take the start as a second launch and show its window.
Function StartInstalledAgain
  ${If} $UpdateMode == 1
  ${AndIf} ${FileExists} "$INSTDIR\${EXE_NAME}"
    Call ClaimHeld
    Pop $0
    ${If} $0 == 0
      SetOutPath "$INSTDIR"
      Exec '"$INSTDIR\${EXE_NAME}" --autostart'
      SetOutPath "$TEMP"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The wait for the running copy, in ticks of 250 ms: /WAIT=<seconds> when it is a whole number from
; 1 to 3600, else the mode's own.
!macro READ_WAIT un
Function ${un}ReadWait
  Exch $0
  StrCpy $WaitTicks $0
  Push $1
  Push $2
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/WAIT=" $1
  ${IfNot} ${Errors}
    IntOp $2 $1 + 0
    ${If} $2 == $1
    ${AndIf} $2 > 0
    ${AndIf} $2 <= 3600
      IntOp $WaitTicks $2 * 4
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro READ_WAIT ""
!insertmacro READ_WAIT "un."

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
  ${If} $UpdateMode == 1
    Push ${UPDATE_WAIT_TICKS}
  ${Else}
    Push ${INSTALL_WAIT_TICKS}
  ${EndIf}
  Call ReadWait
  Call InstanceMutexName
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
  Push $INSTDIR
  Call IsOurFolder
  Pop $0
  ${If} $0 == 0
    !insertmacro INSTALL_FAIL 6 "$INSTDIR already holds other files. ${PRODUCT_NAME} installs only into a folder of its own."
  ${EndIf}

  ; Everything new is unpacked and complete before anything installed is touched.
  SetOutPath "$TEMP"
  Push "new"
  Call MakeStagingFolder
  Pop $R9
  ${If} $R9 == ""
    !insertmacro INSTALL_FAIL 4 "No folder for the new files could be made beside $INSTDIR (is the disk full?). Nothing was changed."
  ${EndIf}
  ClearErrors
  SetOverwrite on
  SetOutPath "$R9"
  File /r "${PAYLOAD_DIR}\*.*"
  WriteUninstaller "$R9\uninstall.exe"
  ${If} ${Errors}
    SetOutPath "$TEMP"
    RMDir /r "$R9"
    !insertmacro INSTALL_FAIL 4 "The new files could not be written to $R9 (is the disk full?). Nothing was changed."
  ${EndIf}
  ; The installer's working folder must not be one of the two it renames.
  SetOutPath "$TEMP"

  Push $WaitTicks
  Call WaitForProgramEnd
  Pop $0
  ${If} $0 == 0
    RMDir /r "$R9"
    !insertmacro INSTALL_FAIL 2 "${PRODUCT_NAME} is running. Quit it from its tray menu and run the installer again."
  ${EndIf}

  ; The swap: the old folder steps aside, the new one takes its name; should the second rename fail,
  ; the old one comes back. A folder still in use (a virus scanner, say) gets until the deadline.
  ; The old folder's new name is made as a folder first, so that no one else's can be in its way;
  ; the rename replaces that empty folder.
  StrCpy $R8 ""
  ${If} ${FileExists} "$INSTDIR\*.*"
    Push "old"
    Call MakeStagingFolder
    Pop $R8
    ${If} $R8 == ""
      RMDir /r "$R9"
      !insertmacro INSTALL_FAIL 4 "No folder for the installed files could be made beside $INSTDIR. Nothing was changed."
    ${EndIf}
    StrCpy $1 ${INSTALL_WAIT_TICKS}
    ${Do}
      RMDir "$R8"
      ClearErrors
      Rename "$INSTDIR" "$R8"
      ${IfNot} ${Errors}
        ${Break}
      ${EndIf}
      ${If} $1 <= 0
        RMDir "$R8"
        RMDir /r "$R9"
        !insertmacro INSTALL_FAIL 5 "$INSTDIR could not be replaced: a file in it is in use. Nothing was changed."
      ${EndIf}
      Sleep 250
      IntOp $1 $1 - 1
    ${Loop}
  ${EndIf}
  ClearErrors
  Rename "$R9" "$INSTDIR"
  ${If} ${Errors}
    ${If} $R8 != ""
      Rename "$R8" "$INSTDIR"
    ${EndIf}
    RMDir /r "$R9"
    !insertmacro INSTALL_FAIL 5 "The new files could not be moved to $INSTDIR. The installed version was kept."
  ${EndIf}
  ${If} $R8 != ""
    Call CarryOver
  ${EndIf}

  ; A shortcut works in the folder that is current when it is made. The renames are done, so the
  ; installer may work in $INSTDIR for that moment.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
  SetOutPath "$TEMP"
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

  ; The updated program starts by itself, in its own folder, as the old one left its window; a person
  ; starts it from the last page.
  ${If} $UpdateMode == 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${EXE_NAME}" --autostart'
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
  Push ${INSTALL_WAIT_TICKS}
  Call un.ReadWait
  Call un.InstanceMutexName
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
  Push $WaitTicks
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
      DeleteRegValue HKCU "${RUN_APPROVAL_KEY}" $2
    ${Else}
      IntOp $1 $1 + 1
    ${EndIf}
  ${Loop}

  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ; Only our own files go: whatever else the user keeps in the folder stays, and the folder with it.
  SetOutPath "$TEMP"
  Push $INSTDIR
  Call un.DeleteListed
  RMDir "$INSTDIR"

  ; Settings (roaming) and the web view's data (local) stay unless asked: they hold the sign-in.
  ${If} $Purge == 1
    RMDir /r "$APPDATA\${APP_ID}"
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
  ${EndIf}
  SetErrorLevel 0
SectionEnd
