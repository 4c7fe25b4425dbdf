; The setup program of a Windows app built with the Vireo desktop kit.
; make_installer.cmake writes the app's settings and its file lists and
; runs makensis on this script with -DSETTINGS=<settings.nsh>.
;
; What the setup program does, for the current user only (no elevation):
;   - installs into <local application data>\Programs\<folder> (or the
;     folder chosen on the directory page or with /D=), with a Start-menu
;     shortcut and, on request (the components page, or /DESKTOPSHORTCUT),
;     one on the desktop; both start the app in its install folder, where it
;     finds data\ and its configuration file;
;   - registers the uninstaller under the current user's uninstall key;
;   - over an older or the same version, first runs the installed
;     uninstaller (which removes exactly the files that version installed
;     and keeps the user's data), then installs: an upgrade, or a repair;
;   - refuses a newer installed version with a message (exit code 2 in
;     silent mode, /S).
; The uninstaller removes what the installer wrote, file by file, and
; keeps anything else in the install folder, and the user's data unless
; asked (the components page, or /REMOVEUSERDATA). It also removes the
; folders the installer made above the install folder, when empty.
;
; Started as `uninstall.exe /S`, an uninstaller goes on in a copy of itself
; in the temporary folder and returns at once. The registered silent
; command (QuietUninstallString) runs it in place instead, with
; `_?=<install folder>`, so that it returns when the app is removed. A
; program cannot delete its own file while it runs: a copy of the
; uninstaller in the temporary folder (/CLEANUP) deletes uninstall.exe,
; and then the folders it leaves empty, as soon as the uninstaller has
; ended; the copy itself is deleted at the next restart, as the copy an
; uninstaller started without _?= runs from is.

Unicode true
Target amd64-unicode
!include "${SETTINGS}"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WordFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define UNINSTALLER "uninstall.exe"

; The outermost folder above the install folder that the installer made
; (for example <local application data>\Programs on a fresh account), or
; "": kept in the uninstall entry, so the uninstaller removes it again.
Var CreatedFolder
; The uninstaller was started by a setup program replacing this version:
; the setup program deletes it.
Var Upgrading

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor ${COMPRESSOR}
InstallDir "$LOCALAPPDATA\Programs\${INSTALL_FOLDER}"
; An installed version is upgraded where it is; /D= still wins.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The setup program's own version resource.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COMPANY}"

Section "${PRODUCT}" SectionProgram
  SectionIn RO
  SetShellVarContext current
  ; An installed version (older, or the same for a repair) goes first,
  ; through its own uninstaller, run in place so that it is waited for.
  ; The folders it made stay this version's to remove.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $CreatedFolder HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    DetailPrint "Removing the installed version from $0"
    ExecWait '"$0\${UNINSTALLER}" /S /UPGRADE _?=$0' $1
    ${If} $1 != 0
      Abort "The installed version in $0 could not be removed (exit code $1)."
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}

  Call FindFolderToCreate
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The shortcut's working folder is the output folder: the install folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" \
    "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  ${If} $CreatedFolder != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "CreatedFolder" "$CreatedFolder"
  ${EndIf}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $2
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" \
    "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"
SectionEnd

; NSIS itself takes /D= only unquoted, as the last argument; a folder with
; spaces comes quoted from most callers ("/D=C:\My Apps\x"): that form is
; read here, into $INSTDIR.
Function ReadQuotedInstallFolder
  StrLen $R1 $CMDLINE
  StrCpy $R0 0
  ${Do}
    ${If} $R0 >= $R1
      Return
    ${EndIf}
    StrCpy $R2 $CMDLINE 4 $R0
    ${If} $R2 S== '"/D='
      ${ExitDo}
    ${EndIf}
    IntOp $R0 $R0 + 1
  ${Loop}
  IntOp $R0 $R0 + 4
  StrCpy $R3 $CMDLINE "" $R0
  ; Up to the closing quote.
  StrLen $R1 $R3
  StrCpy $R0 0
  ${DoWhile} $R0 < $R1
    StrCpy $R2 $R3 1 $R0
    ${If} $R2 == '"'
      ${ExitDo}
    ${EndIf}
    IntOp $R0 $R0 + 1
  ${Loop}
  StrCpy $R3 $R3 $R0
  ${If} $R3 != ""
    StrCpy $INSTDIR $R3
  ${EndIf}
FunctionEnd

; The outermost missing folder above $INSTDIR, into $CreatedFolder, before
; the files make it; one the installed version made, and that is still
; above $INSTDIR, is kept.
Function FindFolderToCreate
  ${If} $CreatedFolder != ""
    StrLen $R1 "$CreatedFolder\"
    StrCpy $R2 "$INSTDIR" $R1
    ${If} $R2 == "$CreatedFolder\"
    ${AndIf} ${FileExists} "$CreatedFolder\*.*"
      Return
    ${EndIf}
  ${EndIf}
  StrCpy $CreatedFolder ""
  StrCpy $R0 "$INSTDIR"
  ${Do}
    ${GetParent} "$R0" $R0
    ${If} $R0 == ""
    ${OrIf} ${FileExists} "$R0\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $CreatedFolder "$R0"
  ${Loop}
FunctionEnd

; After the sections, whose ids it uses.
Function .onInit
  SetShellVarContext current
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ; 1: the installed version is the newer one.
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} $0 is installed, which is newer than ${VERSION}, the version of this setup program. Uninstall ${PRODUCT} $0 first to install ${VERSION}." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  Call ReadQuotedInstallFolder
  ${GetParameters} $2
  ; The desktop shortcut: when asked on the command line, or kept when the
  ; installed version has one.
  ClearErrors
  ${GetOptions} $2 "/DESKTOPSHORTCUT" $3
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
    !insertmacro SelectSection ${SectionDesktop}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "The program files and a Start-menu shortcut."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "A shortcut on the desktop."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; --- The uninstaller -----------------------------------------------------

Section "un.${PRODUCT}" SectionUninstallProgram
  SectionIn RO
  SetShellVarContext current
  ; Exactly the files this version installed; anything else stays.
  !include "${UNFILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "Kept $INSTDIR: it holds files that were not installed."
    MessageBox MB_OK|MB_ICONINFORMATION "$INSTDIR was kept: it holds files that ${PRODUCT} did not install." /SD IDOK
  ${EndIf}

  ; The folders the installer made above the install folder, each when
  ; empty, from the inside out (only those under the one recorded).
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  StrLen $R2 "$R1\"
  StrCpy $R3 "$INSTDIR" $R2
  ${If} $R1 == ""
  ${OrIf} $R3 != "$R1\"
    StrCpy $R1 "$INSTDIR"
  ${EndIf}
  Call un.RemoveEmptyFolders
  ; Still there: this is the uninstaller, running in place (_?=). Its file
  ; goes once it has ended, then its folder and those above up to $R1,
  ; when empty. A setup program replacing this version deletes it itself.
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
  ${AndIf} $Upgrading != 1
    GetTempFileName $R5
    CopyFiles /SILENT "$INSTDIR\${UNINSTALLER}" "$R5"
    SetOutPath "$TEMP"
    Exec '"$R5" /CLEANUP="$R1" _?=$INSTDIR'
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

!ifdef USER_DATA
Section /o "un.My data" SectionUserData
  SetShellVarContext current
  DetailPrint "Removing $LOCALAPPDATA\${USER_DATA}"
  RMDir /r "$LOCALAPPDATA\${USER_DATA}"
SectionEnd
!endif

; The copy that removes an uninstaller run in place once it has ended:
; uninstall.exe, then $INSTDIR and the folders above it up to the one
; /CLEANUP= names, each when empty. It waits at most a minute.
Function un.CleanUpAfterUninstaller
  StrCpy $R0 0
  ${Do}
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNotThen} ${FileExists} "$INSTDIR\${UNINSTALLER}" ${|} ${ExitDo} ${|}
    IntOp $R0 $R0 + 1
    ${IfThen} $R0 >= 600 ${|} Return ${|}
    Sleep 100
  ${Loop}
  Call un.RemoveEmptyFolders
FunctionEnd

; $INSTDIR, then each folder above it up to $R1, each when it is empty.
Function un.RemoveEmptyFolders
  StrCpy $R0 "$INSTDIR"
  ${Do}
    RMDir "$R0"
    ${IfThen} $R0 == "$R1" ${|} ${ExitDo} ${|}
    ${un.GetParent} "$R0" $R0
  ${LoopUntil} $R0 == ""
FunctionEnd

Function un.onInit
  SetShellVarContext current
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/CLEANUP=" $R1
  ${IfNot} ${Errors}
    Call un.CleanUpAfterUninstaller
    Delete /REBOOTOK "$EXEPATH"
    Quit
  ${EndIf}
  ClearErrors
  ${un.GetOptions} $0 "/UPGRADE" $1
  ${IfNot} ${Errors}
    StrCpy $Upgrading 1
  ${EndIf}
  !ifdef USER_DATA
    ${un.GetParameters} $0
    ClearErrors
    ${un.GetOptions} $0 "/REMOVEUSERDATA" $1
    ${IfNot} ${Errors}
      !insertmacro SelectSection ${SectionUserData}
    ${EndIf}
  !endif
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionUninstallProgram} "The program files, the shortcuts and the uninstaller's entry."
  !ifdef USER_DATA
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionUserData} "$LOCALAPPDATA\${USER_DATA}: what ${PRODUCT} keeps for you; left in place unless chosen."
  !endif
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
