#pragma once

#include "status.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The texts, check boxes and option of the settings window: what a Download
// Configuration File stores and what "OK and Finish" commits from.
struct SettingsForm {
    std::string syscon;
    std::array<std::string, 5> buscon;    // BUSCON0 to BUSCON4
    std::array<std::string, 5> addrsel;   // index 1 to 4 used (ADDRSEL1 to ADDRSEL4)
    std::array<bool, 5> check{};          // index 1 to 4 used (Chip Select 1 to 4)
    std::string ramStart;
    std::string startSeg;
    std::string startAdd;
    bool jump = true;  // "Jump to start address" selected, else "Generate Software Reset"

    friend bool operator==(const SettingsForm&, const SettingsForm&) = default;
};

// The text boxes a configuration line can set.
enum class FormField {
    Syscon,
    Buscon0, Buscon1, Buscon2, Buscon3, Buscon4,
    Addrsel1, Addrsel2, Addrsel3, Addrsel4,
    RamStart, StartSeg, StartAdd,
};
// The boxes of chip-select row n (1 to 4), and BUSCON0 for n = 0.
inline FormField busconField(int n) { return static_cast<FormField>(static_cast<int>(FormField::Buscon0) + n); }
inline FormField addrselField(int n) { return static_cast<FormField>(static_cast<int>(FormField::Addrsel1) + n - 1); }
std::string& fieldText(SettingsForm& form, FormField field);
const std::string& fieldText(const SettingsForm& form, FormField field);
// The window's control name of a field ("SYSCON", "BUSCON1", "ram_Start", ...).
const char* fieldName(FormField field);

// One assignment the reader found, in file order.
struct SetText {
    FormField field;
    std::string text;
    friend bool operator==(const SetText&, const SetText&) = default;
};
struct SetCheck {
    int row;  // 1 to 4
    bool checked;
    friend bool operator==(const SetCheck&, const SetCheck&) = default;
};
struct SetOption {
    bool jump;  // DJ: jump, DR: software reset
    friend bool operator==(const SetOption&, const SetOption&) = default;
};
using ConfigAssignment = std::variant<SetText, SetCheck, SetOption>;

struct ConfigReadResult {
    bool opened = false;        // false: the file could not be opened; nothing was read
    int openErrno = 0;          // the system's reason when it could not be opened, if any
    bool readFailed = false;    // a read error stopped the reading where it stood
    std::vector<ConfigAssignment> assignments;
    std::vector<int> badLines;  // 1-based numbers of lines with a format error
    bool formatError() const { return !badLines.empty(); }
};

// The assignment one line makes, or nothing for a format error.
std::optional<ConfigAssignment> classifyConfigLine(const std::string& line);
// How many characters of a line the reader keeps; no value is wider than four.
inline constexpr std::size_t kConfigLineKept = 64;

ConfigReadResult readConfigFile(const std::filesystem::path& path);
ConfigReadResult readConfigText(const std::string& contents);

// Applies one assignment to a form; returns true when it changed the form.
bool applyAssignment(SettingsForm& form, const ConfigAssignment& a);

// The 18 lines of the file, CR LF after each.
std::string configFileText(const SettingsForm& form);
Status writeConfigFile(const std::filesystem::path& path, const SettingsForm& form);
