/*
 * Reads and writes the line-based settings file and maps its lines to the fields of a settings
 * form. Reading classifies each line by its second and third characters and collects the resulting
 * assignments in file order, next to the numbers of the lines it could not classify; no form is
 * touched yet. applyAssignment then puts one assignment into a form, so applying them in order
 * lets a later line win over an earlier one. Writing goes the other way, from a form to the
 * complete text, which is then handed over in one piece.
 */
#include "config_file.h"

#include "atomic_file.h"
#include "text_lines.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

// BUSCON registers count from 0 and ADDRSEL registers from 1, and both use their number as the
// index, so addrsel[0] is not reachable from here. The return after the switch serves only values
// outside the enumeration.
std::string& fieldText(SettingsForm& form, FormField field)
{
    switch (field) {
    case FormField::Syscon: return form.syscon;
    case FormField::Buscon0: return form.buscon[0];
    case FormField::Buscon1: return form.buscon[1];
    case FormField::Buscon2: return form.buscon[2];
    case FormField::Buscon3: return form.buscon[3];
    case FormField::Buscon4: return form.buscon[4];
    case FormField::Addrsel1: return form.addrsel[1];
    case FormField::Addrsel2: return form.addrsel[2];
    case FormField::Addrsel3: return form.addrsel[3];
    case FormField::Addrsel4: return form.addrsel[4];
    case FormField::RamStart: return form.ramStart;
    case FormField::StartSeg: return form.startSeg;
    case FormField::StartAdd: return form.startAdd;
    }
    return form.syscon;
}

const std::string& fieldText(const SettingsForm& form, FormField field)
{
    // The other overload only selects a member and writes nothing, and the result becomes const
    // again on return.
    return fieldText(const_cast<SettingsForm&>(form), field);
}

const char* fieldName(FormField field)
{
    switch (field) {
    case FormField::Syscon: return "SYSCON";
    case FormField::Buscon0: return "BUSCON0";
    case FormField::Buscon1: return "BUSCON1";
    case FormField::Buscon2: return "BUSCON2";
    case FormField::Buscon3: return "BUSCON3";
    case FormField::Buscon4: return "BUSCON4";
    case FormField::Addrsel1: return "ADDRSEL1";
    case FormField::Addrsel2: return "ADDRSEL2";
    case FormField::Addrsel3: return "ADDRSEL3";
    case FormField::Addrsel4: return "ADDRSEL4";
    case FormField::RamStart: return "ram_Start";
    case FormField::StartSeg: return "Start_SEG";
    case FormField::StartAdd: return "Start_ADD";
    }
    return "";
}

namespace {

// The value of a line: the `width` characters from position 4, or what the
// line holds from there when it is shorter.
std::string valueOf(const std::string& line, std::size_t width)
{
    // substr throws when the start lies beyond the end, so the line must have at least 3
    // characters; with exactly 3 the value is empty.
    return line.substr(3, width);
}

}  // namespace

// The line "B1045F", quotes included, gives group B, item 1 and the value 045F. The first
// character is skipped without a look, and the value is cut by width alone: a short one, as in
// "SY12", keeps its closing quote as 12".
std::optional<ConfigAssignment> classifyConfigLine(const std::string& line)
{
    if (line.size() < 3)
        return std::nullopt;
    const char group = line[1];
    const char item = line[2];
    switch (group) {
    case 'A':
        if (item >= '1' && item <= '4')
            return SetText{addrselField(item - '0'), valueOf(line, 4)};
        break;
    case 'B':
        if (item >= '0' && item <= '4')
            return SetText{busconField(item - '0'), valueOf(line, 4)};
        break;
    case 'C':
        if (item >= '1' && item <= '4') {
            const char state = line.size() > 3 ? line[3] : '\0';
            // The writer only ever writes 0 or 1; another digit is a damaged
            // line, not a state.
            if (state >= '2' && state <= '9')
                return std::nullopt;
            // A missing state, a blank or the closing quote counts as unchecked.
            return SetCheck{item - '0', state == '1'};
        }
        break;
    case 'D':
        if (item == 'J')
            return SetOption{true};
        if (item == 'R')
            return SetOption{false};
        break;
    case 'S':
        if (item == 'A')
            return SetText{FormField::StartAdd, valueOf(line, 4)};
        if (item == 'S')
            return SetText{FormField::StartSeg, valueOf(line, 2)};
        if (item == 'Y')
            return SetText{FormField::Syscon, valueOf(line, 4)};
        if (item == 'R')
            return SetText{FormField::RamStart, valueOf(line, 4)};
        break;
    default:
        break;
    }
    return std::nullopt;
}

namespace {

ConfigReadResult readConfigStream(std::istream& in)
{
    ConfigReadResult result;
    result.opened = true;
    LineReader reader(in, kConfigLineKept);
    std::string line;
    int number = 0;
    while (reader.next(line)) {
        ++number;
        // A bad line does not end the reading: the good lines around it are still collected, and
        // its number, counted from 1, is noted.
        if (auto assignment = classifyConfigLine(line))
            result.assignments.push_back(std::move(*assignment));
        else
            result.badLines.push_back(number);
    }
    result.readFailed = reader.failed();
    return result;
}

void appendLine(std::string& out, const char* tag, const std::string& value, const char* filler)
{
    out += '"';
    out += tag;
    out += value;
    out += filler;
    out += "\"\r\n";
}

}  // namespace

ConfigReadResult readConfigFile(const std::filesystem::path& path)
{
    // Cleared first, so that an old error code is not reported as the reason for a failed open.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        ConfigReadResult failed;
        failed.openErrno = errno;
        return failed;
    }
    return readConfigStream(in);
}

ConfigReadResult readConfigText(const std::string& contents)
{
    std::istringstream in(contents);
    return readConfigStream(in);
}

// Returns true only if the form changed; assigning the value it already holds gives false.
bool applyAssignment(SettingsForm& form, const ConfigAssignment& a)
{
    if (const auto* text = std::get_if<SetText>(&a)) {
        std::string& target = fieldText(form, text->field);
        if (target == text->text)
            return false;
        target = text->text;
        return true;
    }
    if (const auto* check = std::get_if<SetCheck>(&a)) {
        // The row becomes an array index below, so anything outside 1 to 4 is turned away first.
        if (check->row < 1 || check->row > 4)
            return false;
        bool& box = form.check[static_cast<std::size_t>(check->row)];
        if (box == check->checked)
            return false;
        box = check->checked;
        return true;
    }
    // std::get throws if the variant holds any other type, so a new kind of assignment needs its
    // own branch above.
    const auto& option = std::get<SetOption>(a);
    if (form.jump == option.jump)
        return false;
    form.jump = option.jump;
    return true;
}

// The filler is as wide as the reader's cut, so a short or empty value is read back with blanks
// behind it and not with the closing quote: 12 is written as "SY12    " and read as 12 and two
// blanks.
std::string configFileText(const SettingsForm& form)
{
    static constexpr const char* kFour = "    ";
    static constexpr const char* kTwo = "  ";
    std::string out;
    appendLine(out, "SY", form.syscon, kFour);
    // The braces make a string of these two characters, such as B0; parentheses would select the
    // constructor that repeats one character.
    auto tag = [](char group, std::size_t n) { return std::string{group, static_cast<char>('0' + n)}; };
    for (std::size_t n = 0; n <= 4; ++n)
        appendLine(out, tag('B', n).c_str(), form.buscon[n], kFour);
    for (std::size_t n = 1; n <= 4; ++n)
        appendLine(out, tag('A', n).c_str(), form.addrsel[n], kFour);
    for (std::size_t n = 1; n <= 4; ++n)
        appendLine(out, tag('C', n).c_str(), form.check[n] ? "1" : "0", "");
    appendLine(out, "SR", form.ramStart, kFour);
    appendLine(out, form.jump ? "DJ" : "DR", "", "");
    appendLine(out, "SS", form.startSeg, kTwo);
    appendLine(out, "SA", form.startAdd, kFour);
    return out;
}

Status writeConfigFile(const std::filesystem::path& path, const SettingsForm& form)
{
    return writeFileAtomically(path, configFileText(form));
}
