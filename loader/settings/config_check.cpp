#include "config_check.h"

#include "config_file.h"
#include "download_settings.h"
#include "hex_digit.h"
#include "text_lines.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <variant>

namespace {

// The settings a file has a line for, in the writer's order.
enum Item {
    kSyscon, kBuscon0, kBuscon1, kBuscon2, kBuscon3, kBuscon4,
    kAddrsel1, kAddrsel2, kAddrsel3, kAddrsel4,
    kCheck1, kCheck2, kCheck3, kCheck4,
    kRamStart, kAfterLoad, kStartSeg, kStartAdd,
    kItems
};

Item itemOf(FormField field)
{
    switch (field) {
    case FormField::Syscon: return kSyscon;
    case FormField::Buscon0: return kBuscon0;
    case FormField::Buscon1: return kBuscon1;
    case FormField::Buscon2: return kBuscon2;
    case FormField::Buscon3: return kBuscon3;
    case FormField::Buscon4: return kBuscon4;
    case FormField::Addrsel1: return kAddrsel1;
    case FormField::Addrsel2: return kAddrsel2;
    case FormField::Addrsel3: return kAddrsel3;
    case FormField::Addrsel4: return kAddrsel4;
    case FormField::RamStart: return kRamStart;
    case FormField::StartSeg: return kStartSeg;
    case FormField::StartAdd: return kStartAdd;
    }
    return kSyscon;
}

std::string itemName(int item)
{
    if (item >= kCheck1 && item <= kCheck4)
        return "Chip Select " + std::to_string(item - kCheck1 + 1);
    if (item == kAfterLoad)
        return "the after-load action (DJ or DR)";
    for (int f = 0; f <= static_cast<int>(FormField::StartAdd); ++f)
        if (itemOf(static_cast<FormField>(f)) == item)
            return fieldName(static_cast<FormField>(f));
    return {};
}

// A file's text as it can be shown: printable ASCII as it is, the rest as
// \xHH, so that a finding never sends control sequences to a terminal.
std::string shown(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return "\"" + out + "\"";
}

bool isIgnored(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// What a value reads as by the parse rule, in the window's text form; the
// widths the reader takes never reach beyond the field's limit.
std::string readsAs(FormField field, const std::string& value)
{
    const unsigned number = parseHexText(value, kWordLimit).value_or(0);
    if (field == FormField::StartSeg)
        return formatSegment(static_cast<std::uint8_t>(number));
    return formatWord(Word::fromValue(static_cast<std::uint16_t>(number)));
}

// The value of a text line: what the reader takes, then what the line holds
// behind it up to the closing quote, which the reader never looks at.
std::string valueFinding(const std::string& line, FormField field)
{
    const std::size_t width = field == FormField::StartSeg ? 2 : 4;
    const std::string value = line.substr(3, width);
    const std::string rest = line.size() > 3 + width ? line.substr(3 + width) : std::string{};
    std::string behind = rest.substr(0, rest.find('"'));
    const std::size_t last = behind.find_last_not_of(" \t");
    behind.erase(last == std::string::npos ? 0 : last + 1);
    const std::string name = fieldName(field);
    if (!behind.empty())
        return name + " " + shown(value + behind) + " is longer than the " + std::to_string(width) +
               " characters the reader takes: it reads as " + readsAs(field, value);
    bool digits = false;
    bool other = false;
    for (const char c : value) {
        if (isIgnored(c))
            continue;
        if (hexDigitValue(c) < 0)
            other = true;
        else
            digits = true;
    }
    if (!digits && !other)
        return name + " is empty: it reads as " + readsAs(field, value);
    if (other)
        return name + " " + shown(value) + " is not a hexadecimal number: it reads as " + readsAs(field, value);
    return {};
}

std::string checkFinding(const std::string& line, int row)
{
    const std::string name = "Chip Select " + std::to_string(row);
    if (line.size() <= 3 || line[3] == '"')
        return name + " has no state: the box is unchecked";
    if (line[3] != '0' && line[3] != '1')
        return name + " " + shown(line.substr(3, 1)) + " is neither 0 nor 1: the box is unchecked";
    return {};
}

std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

ConfigCheck checkConfigText(const std::string& contents, std::size_t keep)
{
    ConfigCheck check;
    std::vector<ConfigFinding>& findings = check.findings;
    std::array<int, kItems> seen{};  // the line that first set each item, 0 for none
    std::istringstream in(contents);
    LineReader reader(in, kConfigLineKept);
    std::string line;
    int number = 0;
    while (reader.next(line)) {
        ++number;
        const std::optional<ConfigAssignment> assignment = classifyConfigLine(line);
        std::string text;
        int item = -1;
        if (!assignment) {
            text = "not a configuration line: the window shows its file error, and a download with this "
                   "file does not start";
        } else if (const auto* set = std::get_if<SetText>(&*assignment)) {
            item = itemOf(set->field);
            text = valueFinding(line, set->field);
        } else if (const auto* check = std::get_if<SetCheck>(&*assignment)) {
            item = kCheck1 + check->row - 1;
            text = checkFinding(line, check->row);
        } else {
            item = kAfterLoad;
        }
        if (item >= 0) {
            int& first = seen[static_cast<std::size_t>(item)];
            // The reader takes every line in turn, so a later one overrides
            // what a reader of the file sees first.
            if (first != 0 && text.empty())
                text = itemName(item) + " is set again: line " + std::to_string(first)
                       + " is overridden by this one";
            if (first == 0)
                first = number;
        }
        if (text.empty())
            continue;
        // A file that is no configuration at all has a finding on every line.
        if (findings.size() < keep)
            findings.push_back({number, std::move(text)});
        ++check.count;
    }

    if (number == 0) {
        findings.push_back({0, "the file holds no lines: it sets nothing, so every setting keeps its default "
                               "and the download ends with a jump to 00'0000"});
        ++check.count;
        return check;
    }
    std::vector<std::string> missing;
    for (int item = 0; item < kItems; ++item)
        if (!seen[static_cast<std::size_t>(item)])
            missing.push_back(itemName(item));
    if (!missing.empty()) {
        findings.push_back({0, "no line for " + listed(missing) +
                                   (missing.size() == 1 ? ": it keeps its default" : ": these keep their defaults")});
        ++check.count;
    }
    return check;
}
