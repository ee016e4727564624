// The pre-flight check of hex files, in all three modes, on arbitrary file
// contents.
//
// Invariants: every finding is counted and the kept ones come in line order,
// the findings about the whole file last; no finding names a line the file
// does not have; address ranges ascend without touching; the image sizes and
// the verdicts on them are those of the image builders (a bootstrap file of
// 32 bytes has no size finding but for data after them that are never
// read); a clean file transfers to its end-of-file record.

#include "fuzz_support.h"

#include "hex_check.h"
#include "loader_images.h"

#include <sstream>
#include <string>

namespace {

constexpr std::size_t kKeep = 8;

void checkCommon(const HexCheck& c)
{
    FUZZ_CHECK(!c.readError);
    FUZZ_CHECK(c.findingCount >= static_cast<long>(c.findings.size()));
    FUZZ_CHECK(c.clean() == (c.findingCount == 0));
    std::size_t onLines = 0;
    long previous = 1;
    bool fileLevel = false;
    for (const HexFinding& f : c.findings) {
        FUZZ_CHECK(!f.text.empty());
        FUZZ_CHECK(f.line >= 0 && f.line <= c.summary.lines);
        if (f.line == 0) {
            fileLevel = true;
            continue;
        }
        FUZZ_CHECK(!fileLevel);
        FUZZ_CHECK(f.line >= previous);
        previous = f.line;
        ++onLines;
    }
    FUZZ_CHECK(onLines <= kKeep);
    FUZZ_CHECK(c.summary.linesUsed <= c.summary.lines);
    const auto& ranges = c.summary.addresses;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        FUZZ_CHECK(ranges[i].first <= ranges[i].last);
        if (i > 0)
            FUZZ_CHECK(ranges[i].first > ranges[i - 1].last + 1);
    }
}

HexCheck check(const std::string& text, CheckMode mode)
{
    std::istringstream in(text);
    return checkHexFile(in, mode, kKeep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(fuzz::asText(data, size));

    const HexCheck anywhere = check(text, CheckMode::AnywhereInRam);
    checkCommon(anywhere);
    const HexSummary& a = anywhere.summary;
    FUZZ_CHECK(a.hostBytes >= 1 + kFirstLoaderSize + kSecondLoaderSize);
    FUZZ_CHECK(a.targetBytes >= 3);
    FUZZ_CHECK(a.stopLine <= a.lines && a.endOfFileLine <= a.lines);
    if (anywhere.clean())
        FUZZ_CHECK(a.stopLine == 0 && a.endOfFileLine != 0);

    const HexCheck internal = check(text, CheckMode::InternalRam);
    checkCommon(internal);
    std::istringstream programIn(text);
    const ProgramImage program = buildProgramImage(programIn);
    FUZZ_CHECK(internal.summary.starts == program.ok());
    if (program.outcome == ProgramImage::Outcome::TooLong)
        FUZZ_CHECK(internal.summary.dataBytes > kMaxProgramImage);
    else
        FUZZ_CHECK(internal.summary.dataBytes == program.image.size());

    const HexCheck bootstrap = check(text, CheckMode::ProperBootstrapFile);
    checkCommon(bootstrap);
    std::istringstream bootIn(text);
    const BootstrapImage boot = buildBootstrapImage(bootIn);
    FUZZ_CHECK((bootstrap.summary.dataBytes > kFirstLoaderSize) == boot.longer);
    // 32 bytes are the right size; data the loader never reads after them
    // are told on a line after those it reads.
    for (const HexFinding& f : bootstrap.findings)
        if (f.kind == HexFinding::Kind::BootstrapSize)
            FUZZ_CHECK(bootstrap.summary.dataBytes != kFirstLoaderSize || f.line > bootstrap.summary.linesUsed);
    return 0;
}
