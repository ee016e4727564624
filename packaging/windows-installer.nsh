; The Windows installer's own steps, beside what CPack's NSIS template does
; (packaging/windows-packages.cmake includes this file at its top level,
; after defining QM_UNINSTALL_KEY, the installation's uninstall entry).
;
; The command-line programs' folder on the user's PATH: offered at the end of
; the installation, and in a silent installation (/S) taken only when asked
; for with /ADD_TO_PATH. The folder added is kept in the uninstall entry, so
; the uninstaller takes exactly that one away again. (CPack's own PATH page
; adds $INSTDIR\bin, which this layout does not have.)

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

; Tells running programs (Explorer, new consoles) that the environment changed.
!macro QmEnvironmentChanged
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Function QmOfferPath
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ADD_TO_PATH" $R1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION \
      "Put the folder of quellmark-cli and marlisk-cli on your PATH, so that a new console finds them?" \
      /SD IDNO IDYES qmAddToPath
    Return
  ${EndIf}
  qmAddToPath:
  ReadRegStr $R0 HKCU "Environment" "Path"
  ${If} $R0 == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$R0;$INSTDIR"
  ${EndIf}
  WriteRegStr SHCTX "${QM_UNINSTALL_KEY}" "AddedToUserPath" "$INSTDIR"
  !insertmacro QmEnvironmentChanged
FunctionEnd

; Rebuilds the user's PATH without the entry the installer added; every other
; entry stays as it was, in its order.
Function un.QmRemovePath
  ReadRegStr $R9 SHCTX "${QM_UNINSTALL_KEY}" "AddedToUserPath"
  ${If} $R9 == ""
    Return
  ${EndIf}
  ReadRegStr $R0 HKCU "Environment" "Path"
  StrCpy $R1 ""
  StrCpy $R4 0
  ${DoWhile} $R0 != ""
    ; The next entry, up to a ';' or the end.
    StrCpy $R2 ""
    ${Do}
      StrCpy $R3 $R0 1
      StrCpy $R0 $R0 "" 1
      ${If} $R3 == ";"
      ${OrIf} $R3 == ""
        ${ExitDo}
      ${EndIf}
      StrCpy $R2 "$R2$R3"
    ${Loop}
    ; StrCmp compares without case, as Windows compares folders.
    ${If} $R2 == $R9
      ${Continue}
    ${EndIf}
    ${If} $R4 == 0
      StrCpy $R1 $R2
    ${Else}
      StrCpy $R1 "$R1;$R2"
    ${EndIf}
    StrCpy $R4 1
  ${Loop}
  ${If} $R4 == 0
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $R1
  ${EndIf}
  !insertmacro QmEnvironmentChanged
FunctionEnd
