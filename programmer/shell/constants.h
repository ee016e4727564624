#pragma once

#include <string_view>

// The programmer's own texts, exactly as the user sees them.
namespace Constants {

inline constexpr std::string_view kCaption = "QMX Corbanet Flash Programmer";
inline constexpr std::string_view kVersionAsBuilt = "Ver 1.10 - 04/01/2002";
inline constexpr std::string_view kVersion = "Ver 1.23 - 09/05/06";
inline constexpr std::string_view kProgramName = "Marlisk";

// Settings file, its sections and keys.
inline constexpr std::string_view kSettingsFileName = "Marlisk.ini";
inline constexpr std::string_view kSectionScreen = "SCREEN INFO";
inline constexpr std::string_view kKeyMainLeft = "Main Left";
inline constexpr std::string_view kKeyMainTop = "Main Top";
inline constexpr std::string_view kKeyMainWidth = "Main Width";
inline constexpr std::string_view kKeyMainHeight = "Main Height";
inline constexpr std::string_view kSectionConfiguration = "CONFIGURATION";
inline constexpr std::string_view kKeySerialPort = "Serial Port";
inline constexpr std::string_view kKeyBaudRate = "Baud Rate";
inline constexpr std::string_view kKeyLastFile = "Last File";
inline constexpr std::string_view kKeySerialDevice = "Serial Device";

// Serial values after validation.
inline constexpr int kDefaultPortNumber = 2;
inline constexpr std::string_view kDefaultBaudRate = "9600";
inline constexpr std::string_view kLowestBaudRate = "1200";
inline constexpr std::string_view kHighestBaudRate = "115200";

// Message boxes; "File Error" and the texts the link shares are in LinkText.
inline constexpr std::string_view kTitleInitialisationError = "Initialization Error";
inline constexpr std::string_view kErrorReadingSettings = "Error Reading Marlisk.ini file";
inline constexpr std::string_view kErrorWritingSettings = "Error Writinging Marlisk.ini file";
inline constexpr std::string_view kInitialisationErrorHeadline = "QMX Corbanet Programmer Initialization Error";
inline constexpr std::string_view kTitleAbout = "About Marlisk";

// Codes of the failures this program raises itself (system failures are
// described by their own reason in the description).
inline constexpr int kCodeValueOutOfRange = 1001;
inline constexpr int kCodeWindowRejectedValue = 1002;
inline constexpr int kCodeFileRead = 1003;
inline constexpr int kCodeFileWrite = 1004;
inline constexpr int kCodeFileTooLarge = 1005;
inline constexpr int kCodeFileLookup = 1006;

// Status bar.
inline constexpr std::string_view kPanelFileAsBuilt = "Filename";
inline constexpr std::string_view kPanelLengthAsBuilt = "0";
inline constexpr std::string_view kPanelPortAsBuilt = "Port[NC]";
inline constexpr std::string_view kNoFileSelected = "No File Selected";
inline constexpr std::string_view kBytesSuffix = "Bytes ";
inline constexpr std::string_view kPanelFileTip = "Path To Binary File To Be Downloaded To Target";
inline constexpr std::string_view kPanelPortTip = "Serial Port Settings (Set In marlisk.ini File)";
inline constexpr std::string_view kPanelTimeTip = "Local PC Time";

// Start-up values of the terminal control's numbered settings.
inline constexpr long kReceiveBufferBytes = 1048576;
inline constexpr long kTransmitBufferBytes = 1048576;
inline constexpr long kEmulation = 9;
inline constexpr long kDisplayValue = 1000;
inline constexpr long kHistoryLines = 500;

// Controls and tools.
inline constexpr std::string_view kConnectCaption = "&Connect";
inline constexpr std::string_view kUploadCaption = "&Upload Program";
inline constexpr std::string_view kVerifyCaption = "&Verify Data";
inline constexpr std::string_view kFrameCaption = "Controls";
inline constexpr std::string_view kVersionLabel = "Version Info";
inline constexpr std::string_view kMenuBarName = "Main Menu";
inline constexpr std::string_view kToolFile = "ID_File";
inline constexpr std::string_view kToolSelectFile = "ID_SelectFile";
inline constexpr std::string_view kToolClearDisplay = "ID_ClearDisplay";
inline constexpr std::string_view kToolExit = "ID_Exit";
// The Tools menu, between File and Help, with the one-step upload and verify.
inline constexpr std::string_view kToolTools = "ID_Tools";
inline constexpr std::string_view kToolUploadAndVerify = "ID_UploadAndVerify";
inline constexpr std::string_view kToolHelp = "ID_Help";
inline constexpr std::string_view kToolContents = "ID_Contents";
inline constexpr std::string_view kToolAbout = "ID_About";

}  // namespace Constants
