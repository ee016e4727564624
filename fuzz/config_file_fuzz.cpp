// The Download Configuration File reader, the settings window's use of what it
// reads, and "OK and Finish" on the result.
//
// Invariants: every assignment sets a field the reader's table names, with at
// most four characters (two for the start segment); bad lines are numbered in
// order within the file; applying an assignment reports whether it changed
// the form; the commit never crashes, commits exactly the values its texts
// give (no wrapped or cut value) and zeroes the rows of unchecked chip
// selects; the file written from the resulting form reads back as that form.
// The check of the file names every bad line once, only lines of the file,
// and shows no byte of it raw beyond printable ASCII.

#include "fuzz_support.h"

#include "config_check.h"
#include "config_file.h"
#include "settings_form.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

namespace {

std::size_t countLines(std::string_view text)
{
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++lines;
    }
    if (!text.empty() && text.back() != '\n' && text.back() != '\r')
        ++lines;
    return lines;
}

constexpr FormField kWordFields[] = {
    FormField::Syscon,
    FormField::Buscon0,
    FormField::Buscon1,
    FormField::Buscon2,
    FormField::Buscon3,
    FormField::Buscon4,
    FormField::Addrsel1,
    FormField::Addrsel2,
    FormField::Addrsel3,
    FormField::Addrsel4,
    FormField::RamStart,
    FormField::StartAdd,
};

Word committedWord(const DownloadSettings& s, FormField field)
{
    switch (field) {
    case FormField::Syscon:
        return s.syscon;
    case FormField::Buscon0:
        return s.buscon0;
    case FormField::Buscon1:
        return s.buscon1;
    case FormField::Buscon2:
        return s.buscon2;
    case FormField::Buscon3:
        return s.buscon3;
    case FormField::Buscon4:
        return s.buscon4;
    case FormField::Addrsel1:
        return s.addrsel1;
    case FormField::Addrsel2:
        return s.addrsel2;
    case FormField::Addrsel3:
        return s.addrsel3;
    case FormField::Addrsel4:
        return s.addrsel4;
    case FormField::RamStart:
        return s.iramStart;
    case FormField::StartAdd:
        return s.startAddress;
    case FormField::StartSeg:
        return Word { s.startSegment, 0 };
    }
    return {};
}

// Row n's chip select decides whether BUSCONn and ADDRSELn are committed.
int rowOf(FormField field)
{
    switch (field) {
    case FormField::Buscon1:
    case FormField::Addrsel1:
        return 1;
    case FormField::Buscon2:
    case FormField::Addrsel2:
        return 2;
    case FormField::Buscon3:
    case FormField::Addrsel3:
        return 3;
    case FormField::Buscon4:
    case FormField::Addrsel4:
        return 4;
    default:
        return 0;
    }
}

// How a text comes back from the file: cut or padded with blanks to its width.
std::string asWritten(const std::string& text, std::size_t width)
{
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string contents(fuzz::asText(data, size));
    const ConfigReadResult read = readConfigText(contents);
    FUZZ_CHECK(read.opened && !read.readFailed);

    const std::size_t lines = countLines(contents);
    FUZZ_CHECK(read.assignments.size() + read.badLines.size() == lines);
    for (std::size_t i = 0; i < read.badLines.size(); ++i) {
        FUZZ_CHECK(read.badLines[i] >= 1 && static_cast<std::size_t>(read.badLines[i]) <= lines);
        FUZZ_CHECK(i == 0 || read.badLines[i] > read.badLines[i - 1]);
    }

    const ConfigCheck check = checkConfigText(contents, SIZE_MAX);
    const std::vector<ConfigFinding>& findings = check.findings;
    FUZZ_CHECK(check.count == findings.size());
    std::size_t onBadLines = 0;
    for (const ConfigFinding& f : findings) {
        FUZZ_CHECK(f.line >= 0 && static_cast<std::size_t>(f.line) <= lines);
        for (const char c : f.text)
            FUZZ_CHECK(c >= 0x20 && c < 0x7F);
        if (std::find(read.badLines.begin(), read.badLines.end(), f.line) != read.badLines.end())
            ++onBadLines;
    }
    FUZZ_CHECK(onBadLines == read.badLines.size());
    FUZZ_CHECK(lines != 0 || findings.size() == 1);

    const DownloadSettings defaults;
    SettingsForm form = formFromSettings(defaults);
    for (const ConfigAssignment& a : read.assignments) {
        if (const auto* text = std::get_if<SetText>(&a))
            FUZZ_CHECK(text->text.size() <= (text->field == FormField::StartSeg ? 2u : 4u));
        if (const auto* check = std::get_if<SetCheck>(&a))
            FUZZ_CHECK(check->row >= 1 && check->row <= 4);
        const SettingsForm before = form;
        const bool changed = applyAssignment(form, a);
        FUZZ_CHECK(changed == !(before == form));
    }

    SettingsForm committedForm = form;
    DownloadSettings settings;
    const CommitResult commit = commitForm(committedForm, settings);
    if (commit.ok()) {
        FUZZ_CHECK(settings.softwareReset == !form.jump);
        for (FormField field : kWordFields) {
            const int row = rowOf(field);
            if (row != 0 && !form.check[static_cast<std::size_t>(row)]) {
                FUZZ_CHECK(committedWord(settings, field) == Word {});
                FUZZ_CHECK(fieldText(committedForm, field) == "0000");
                continue;
            }
            if (!form.jump && field == FormField::StartAdd)
                continue;
            const auto value = parseHexText(fieldText(form, field), kWordLimit);
            FUZZ_CHECK(value && committedWord(settings, field).value() == *value);
        }
        if (form.jump) {
            const auto segment = parseHexText(form.startSeg, kSegmentLimit);
            FUZZ_CHECK(segment && settings.startSegment == *segment);
        }
        for (int n = 1; n <= 4; ++n)
            FUZZ_CHECK(settings.chipSelect(n) == form.check[static_cast<std::size_t>(n)]);
    } else {
        // The field named is one whose text really is out of range.
        const FormField field = *commit.outOfRange;
        const unsigned limit = field == FormField::StartSeg ? kSegmentLimit : kWordLimit;
        FUZZ_CHECK(!parseHexText(fieldText(committedForm, field), limit));
    }

    // Texts from a file have no line breaks, so what the window would save
    // reads back as the same form, every text at its written width.
    const std::string saved = configFileText(form);
    const ConfigReadResult again = readConfigText(saved);
    FUZZ_CHECK(again.badLines.empty() && again.assignments.size() == 18);
    SettingsForm reread = formFromSettings(defaults);
    reread.jump = !form.jump;
    for (const ConfigAssignment& a : again.assignments)
        applyAssignment(reread, a);
    SettingsForm expected = form;
    for (FormField field : kWordFields)
        fieldText(expected, field) = asWritten(fieldText(form, field), 4);
    expected.startSeg = asWritten(form.startSeg, 2);
    FUZZ_CHECK(reread == expected);
    return 0;
}
