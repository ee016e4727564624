/*
 * Checks a HEX file and turns the result into report text. A path goes through checkFile, which
 * opens the file itself, while checkInput takes bytes that are already in memory; both run
 * checkHexFile and return either its result or an error text. findingLines and checkSummary then
 * format that result, one as a line per finding and the other as a headed block of aligned rows.
 * The mode decides whether the block describes records sent to the target or an image built from
 * the data.
 */
#include "check_report.h"

#include "loader_images.h"
#include "path_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Ranges beyond these are summed up in one phrase.
constexpr std::size_t kRangesShown = 8;

// The width is a minimum: short values get leading zeros and longer ones are never cut. The buffer
// holds the 16 digits of a full 64-bit value.
std::string hexDigits(std::uint64_t value, int width)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", width, static_cast<unsigned long long>(value));
    return text;
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string recordTypeName(unsigned type)
{
    switch (type) {
    case 0x00: return "data";
    case 0x01: return "end of file";
    case 0x02: return "extended segment address";
    case 0x03: return "start segment address";
    case 0x04: return "extended linear address";
    case 0x05: return "start linear address";
    default: return "type " + hexDigits(type, 2);
    }
}

// Data and addresses first, the end-of-file record last, as a file holds them.
std::string recordCounts(const HexSummary& s)
{
    // Types from 06 up follow these in number order, so each type is listed once. The fixed
    // entries index s.records directly, so it must hold at least six counts.
    std::vector<unsigned> order{0x00, 0x02, 0x04, 0x03, 0x05};
    for (unsigned type = 0x06; type < s.records.size(); ++type)
        order.push_back(type);
    order.push_back(0x01);
    std::string text;
    for (unsigned type : order) {
        if (s.records[type] == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += std::to_string(s.records[type]) + " " + recordTypeName(type);
    }
    return text.empty() ? "none" : text;
}

// All ranges in the digits the highest address needs, so they line up.
std::string rangesText(const std::vector<AddressRange>& ranges)
{
    if (ranges.empty())
        return "none";
    // This relies on the ranges being in ascending order. A last address of 1FFFF gives width 6,
    // so 100 is written as 000100; ranges that are not shown count too.
    const std::uint64_t top = ranges.back().last;
    const int width = top > 0xFFFFFF ? 8 : top > 0xFFFF ? 6 : 4;
    std::string text;
    for (std::size_t i = 0; i < ranges.size() && i < kRangesShown; ++i) {
        if (i > 0)
            text += ", ";
        text += hexDigits(ranges[i].first, width) + "-" + hexDigits(ranges[i].last, width);
    }
    if (ranges.size() > kRangesShown)
        text += " and " + plural(ranges.size() - kRangesShown, "more range", "more ranges");
    return text;
}

void row(std::string& out, std::string_view label, const std::string& value)
{
    constexpr std::size_t kLabelWidth = 14;
    out += "  ";
    out += label;
    // A label of 14 characters or more still gets one space, and the test keeps the unsigned
    // subtraction from wrapping. "lines" is followed by 9 spaces.
    out.append(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ');
    out += value;
    out += '\n';
}

void transferRows(std::string& out, const HexSummary& s)
{
    std::string lines = std::to_string(s.lines);
    // The order of the tests matters: a stop line outranks an end-of-file record, and 0 means
    // there is none of either. When the end-of-file record is on the last line, nothing is added.
    if (s.stopLine != 0)
        lines += "; the transfer stops at line " + std::to_string(s.stopLine);
    else if (s.endOfFileLine == 0)
        lines += s.lines == 0 ? "; the transfer stops at once" : "; the transfer stops after the last one";
    else if (s.endOfFileLine < s.lines)
        lines += "; the transfer ends at the end-of-file record on line " + std::to_string(s.endOfFileLine);
    row(out, "lines", lines);
    row(out, "records sent", recordCounts(s));
    row(out, "data bytes", std::to_string(s.dataBytes));
    row(out, "addresses", rangesText(s.addresses) + (s.addresses.empty() ? "" : " on the target"));
}

void imageRows(std::string& out, CheckMode mode, const HexSummary& s)
{
    if (s.linesUsed == s.lines)
        row(out, "lines", std::to_string(s.lines));
    else
        row(out, "lines", std::to_string(s.lines) + ", " + std::to_string(s.linesUsed) + " read");
    row(out, "records read", recordCounts(s));
    std::string image;
    if (mode == CheckMode::InternalRam) {
        image = plural(s.dataBytes, "byte", "bytes") + ", the data in file order";
        if (s.dataBytes == 0)
            image += ": nothing to load";
        else if (s.dataBytes > kMaxProgramImage)
            image += ": more than " + std::to_string(kMaxProgramImage);
    } else {
        image = "32 bytes";
        // With 20 data bytes the row reads "20 from the file, 12 bytes 00 added"; exactly 32 adds
        // no remark. The comparisons keep the unsigned subtraction from wrapping.
        if (s.dataBytes < kFirstLoaderSize)
            image += ": " + std::to_string(s.dataBytes) + " from the file, " +
                     std::to_string(kFirstLoaderSize - s.dataBytes) + " bytes 00 added";
        else if (s.dataBytes > kFirstLoaderSize)
            image += ": the first 32 of the " + std::to_string(s.dataBytes) + " the file gives";
    }
    row(out, "image", image);
    row(out, "addresses",
        rangesText(s.addresses) + (s.addresses.empty() ? "" : " in the file (the image ignores them)"));
}

}  // namespace

// Either the check is filled in and the error text is empty, or the check is absent and the text
// names the path.
CheckedFile checkFile(const std::string& path, CheckMode mode)
{
    // A device may block or never end, and a folder reads as nothing.
    if (isDevice(path))
        return {std::nullopt, deviceError(path)};
    // With the error code the query does not throw. If it fails it returns false, and the open
    // below reports the failure.
    std::error_code ec;
    if (std::filesystem::is_directory(filePath(path), ec))
        return {std::nullopt, "cannot read " + path + ": a folder, not a file"};
    // Cleared so that a value left by an earlier call is not reported as the reason for a failed
    // open. Binary mode keeps Windows from translating line ends.
    errno = 0;
    std::ifstream in(filePath(path), std::ios::binary);
    if (!in.is_open())
        return {std::nullopt, "cannot open " + path + ": " + std::strerror(errno)};
    HexCheck check = checkHexFile(in, mode);
    // Known only after the check has run; findings gathered up to a read error are dropped, as
    // they would describe part of the file.
    if (check.readError)
        return {std::nullopt, "cannot read " + path};
    return {std::move(check), {}};
}

// Unlike checkFile, this passes iramStart and the limit on kept findings on to the check
// explicitly.
CheckedFile checkInput(const std::string& path, const InputFile& input, CheckMode mode, std::uint16_t iramStart)
{
    if (!input.ok())
        return {std::nullopt, inputFailure(path, input)};
    MemoryStream in(input.bytes);
    return {checkHexFile(in, mode, kFindingsKept, iramStart), {}};
}

std::vector<std::string> findingLines(const std::string& path, const HexCheck& check, std::size_t shown)
{
    shown = std::min(shown, check.findings.size());
    std::vector<std::string> lines;
    // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict for a
    // literal + a temporary string here.
    for (std::size_t i = 0; i < shown; ++i) {
        const HexFinding& f = check.findings[i];
        std::string line = path;
        // A finding without a line number gets the path alone as its prefix.
        if (f.line > 0)
            line.append(":").append(std::to_string(f.line));
        lines.push_back(line.append(": ").append(f.text));
    }
    // Counts from findingCount, not from the kept list, so findings that were counted but not kept
    // are included. With 150 counted, 100 kept and 20 shown, the last line says 130 more.
    const auto rest = check.findingCount - static_cast<std::int64_t>(shown);
    if (rest > 0)
        lines.push_back(path + ": and " +
                        plural(static_cast<std::uint64_t>(rest), "more finding", "more findings"));
    return lines;
}

std::string checkSummary(const std::string& path, std::string_view modeName, CheckMode mode,
                         const HexCheck& check, long baud)
{
    const HexSummary& s = check.summary;
    std::string out = path + ": " + std::string(modeName) + ": ";
    if (check.clean())
        out += "no findings\n";
    else
        out += plural(static_cast<std::uint64_t>(check.findingCount), "finding", "findings") + "\n";

    if (mode == CheckMode::AnywhereInRam)
        transferRows(out, s);
    else
        imageRows(out, mode, s);

    // The rows above are still printed for a download that will not start; only the byte counts
    // and the time are left out.
    if (!s.starts) {
        row(out, "on the wire", "nothing: the download will not start");
        return out;
    }
    row(out, "on the wire",
        std::to_string(s.hostBytes) + " bytes from the host, " + std::to_string(s.targetBytes) +
            " from the target");
    // Bytes of both directions are added up, as if they followed one another on the line.
    row(out, "wire time",
        durationText(wireSeconds(s.hostBytes + s.targetBytes, baud)) + " at " + std::to_string(baud) +
            " baud (the line alone, 10 bits a byte)");
    return out;
}

// Each limit is tested after rounding to the precision of the form before it, so a value that
// rounds up to the limit moves on to the next form. 0.9994 gives "999 ms", while 0.9995 would
// round to 1000 ms and is written in seconds.
std::string durationText(double seconds)
{
    char text[48];
    // Each form rounds first, so 59.996 s never shows as "0 min 60.0 s".
    if (seconds < 0.9995) {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000.0);
        return text;
    }
    seconds = std::round(seconds * 100.0) / 100.0;
    if (seconds < 60.0) {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
        return text;
    }
    // Rounded before the split, so the seconds part cannot show as 60.0. 125.34 becomes 125.3 and
    // gives "2 min 5.3 s"; 3599.96 becomes 3600.0 and is written in hours.
    seconds = std::round(seconds * 10.0) / 10.0;
    if (seconds < 3600.0) {
        const double minutes = std::floor(seconds / 60.0);
        std::snprintf(text, sizeof text, "%.0f min %.1f s", minutes, seconds - minutes * 60.0);
        return text;
    }
    // Whole seconds make the split exact integer arithmetic: 3725.4 becomes 3725 and gives "1 h 02
    // min 05 s".
    const auto whole = static_cast<long long>(std::llround(seconds));
    std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}
