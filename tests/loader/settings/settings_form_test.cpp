/*
 * Moves settings from the model into the texts and check marks of a form and back, and pins down
 * the order in which commitForm does the latter. The reset choice is stored first, then SYSCON and
 * BUSCON0 as a pair, the address rows, the RAM start, and last the start segment and start
 * address. The first number over its limit ends the commit and is named in outOfRange; what was
 * stored before it stays stored. The form is also an output, because rows without a check mark
 * have their texts set to zero.
 */
#include "settings_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingsForm, OpeningShowsTheModel)
{
    const SettingsForm form = formFromSettings(DownloadSettings{});
    EXPECT_EQ(form.syscon, "1080");
    EXPECT_EQ(form.buscon[0], "0680");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(form.buscon[static_cast<std::size_t>(n)], "0000");
        EXPECT_EQ(form.addrsel[static_cast<std::size_t>(n)], "0000");
        EXPECT_FALSE(form.check[static_cast<std::size_t>(n)]);
    }
    EXPECT_EQ(form.ramStart, "F600");
    EXPECT_EQ(form.startSeg, "00");
    EXPECT_EQ(form.startAdd, "0000");
    // jump is the inverse of softwareReset, so a model without reset opens with jump set.
    EXPECT_TRUE(form.jump);

    DownloadSettings s;
    s.chipSelect3 = true;
    s.addrsel3 = Word::fromValue(0xABCD);
    s.startSegment = 0x0A;
    s.softwareReset = true;
    const SettingsForm other = formFromSettings(s);
    EXPECT_TRUE(other.check[3]);
    EXPECT_EQ(other.addrsel[3], "ABCD");
    EXPECT_EQ(other.startSeg, "0A");
    EXPECT_FALSE(other.jump);
}

TEST(CommitForm, DefaultsCommitUnchanged)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    // commitForm may rewrite the form it is given, so a copy is needed to show that it did not.
    const SettingsForm before = form;
    const CommitResult r = commitForm(form, s);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.formChanged);
    EXPECT_EQ(s, DownloadSettings{});
    EXPECT_EQ(form, before);
}

TEST(CommitForm, EveryFieldReachesTheModel)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    form.syscon = "1 2 3 4";
    form.buscon = {"0001", "0002", "0003", "0004", "0005"};
    // Rows count from 1, so slot 0 only fills the array here; in buscon above, slot 0 is the real
    // BUSCON0.
    form.addrsel = {"", "1001", "1002", "1003", "1004"};
    form.check = {false, true, true, true, true};
    form.ramStart = "e000";
    form.startSeg = "7F";
    form.startAdd = "ABCD";
    ASSERT_TRUE(commitForm(form, s).ok());

    DownloadSettings expected;
    expected.syscon = Word::fromValue(0x1234);
    expected.buscon0 = Word::fromValue(1);
    for (int n = 1; n <= 4; ++n) {
        // The values differ from row to row, so swapped rows would show: row 1 was given "0002"
        // and "1001", hence n + 1 and 0x1000 + n.
        expected.buscon(n) = Word::fromValue(static_cast<std::uint16_t>(n + 1));
        expected.addrsel(n) = Word::fromValue(static_cast<std::uint16_t>(0x1000 + n));
        expected.chipSelect(n) = true;
    }
    expected.iramStart = Word::fromValue(0xE000);
    expected.startSegment = 0x7F;
    expected.startAddress = Word::fromValue(0xABCD);
    EXPECT_EQ(s, expected);
}

TEST(CommitForm, SysconOrBuscon0OutOfRangeCommitsNothing)
{
    struct Case {
        const char* name;
        std::string syscon, buscon0;
        FormField failing;
    };
    // The other text of the pair is valid in both cases, so this also shows that neither word is
    // stored until both have passed. With "1234" and "10000", SYSCON must keep its default
    // although its own text is fine.
    for (const Case& c : {Case{"syscon", "10000", "1234", FormField::Syscon},
                          Case{"buscon0", "1234", "10000", FormField::Buscon0}}) {
        SCOPED_TRACE(c.name);
        DownloadSettings s;
        SettingsForm form = formFromSettings(s);
        form.syscon = c.syscon;
        form.buscon[0] = c.buscon0;
        form.ramStart = "1000";
        const CommitResult r = commitForm(form, s);
        EXPECT_EQ(r.outOfRange, c.failing);
        EXPECT_EQ(s, DownloadSettings{});
    }
}

TEST(CommitForm, FailureInRowKeepsWhatCameBefore)
{
    DownloadSettings s;
    s.addrsel1 = Word::fromValue(0x1111);
    s.buscon1 = Word::fromValue(0x2222);
    SettingsForm form = formFromSettings(s);
    form.syscon = "2000";
    form.buscon[0] = "0700";
    form.check[1] = true;
    form.addrsel[1] = "1234";
    form.buscon[1] = "10000";
    form.ramStart = "1000";

    const CommitResult r = commitForm(form, s);
    EXPECT_EQ(r.outOfRange, FormField::Buscon1);
    EXPECT_EQ(s.syscon, Word::fromValue(0x2000));
    EXPECT_EQ(s.buscon0, Word::fromValue(0x0700));
    // The check mark is stored before the row's texts are read, but the two words go in together
    // or not at all: "1234" is in range, yet ADDRSEL1 keeps 0x1111 because BUSCON1 failed. The RAM
    // start comes after the rows and is not reached.
    EXPECT_TRUE(s.chipSelect1);
    EXPECT_EQ(s.addrsel1, Word::fromValue(0x1111));
    EXPECT_EQ(s.buscon1, Word::fromValue(0x2222));
    EXPECT_EQ(s.iramStart, Word::fromValue(0xF600));
}

TEST(CommitForm, AddrselCheckedAfterBusconAndNeitherCommitted)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    form.check[2] = true;
    form.buscon[2] = "1234";
    form.addrsel[2] = "FFFFF";
    const CommitResult r = commitForm(form, s);
    EXPECT_EQ(r.outOfRange, FormField::Addrsel2);
    // BUSCON2 had already passed its check when ADDRSEL2 failed, so storing it at once would leave
    // 0x1234 here.
    EXPECT_EQ(s.buscon2, Word{});
    EXPECT_TRUE(s.chipSelect2);

    // With both out of range, BUSCON is the one reported.
    form.buscon[2] = "10000";
    EXPECT_EQ(commitForm(form, s).outOfRange, FormField::Buscon2);
}

TEST(CommitForm, UncheckedRowIsZeroedInModelAndForm)
{
    DownloadSettings s;
    s.chipSelect2 = true;
    s.addrsel2 = Word::fromValue(0x1234);
    s.buscon2 = Word::fromValue(0x5678);
    SettingsForm form = formFromSettings(s);
    // Only the form loses its check mark; the model still holds the row as selected, with both
    // words set, until the commit.
    form.check[2] = false;
    ASSERT_EQ(form.addrsel[2], "1234");

    const CommitResult r = commitForm(form, s);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.formChanged);
    EXPECT_FALSE(s.chipSelect2);
    EXPECT_EQ(s.addrsel2, Word{});
    EXPECT_EQ(s.buscon2, Word{});
    EXPECT_EQ(form.addrsel[2], "0000");
    EXPECT_EQ(form.buscon[2], "0000");

    // A second commit finds the texts already zero.
    EXPECT_FALSE(commitForm(form, s).formChanged);
}

TEST(CommitForm, UncheckedRowWithBadTextIsNotRangeChecked)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    // In a checked row this text would fail the commit. Here it is replaced by zeros without being
    // judged, and that replacement is what sets formChanged.
    form.buscon[3] = "FFFFFFFF";
    const CommitResult r = commitForm(form, s);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.formChanged);
    EXPECT_EQ(form.buscon[3], "0000");
}

TEST(CommitForm, ResetLeavesStartUnchecked)
{
    DownloadSettings s;
    s.startSegment = 0x12;
    SettingsForm form = formFromSettings(s);
    form.jump = false;
    // Both texts are over their limits and would fail if jump were set. With reset chosen they are
    // not read, so the model keeps its earlier segment 0x12 instead of being zeroed.
    form.startSeg = "100";
    form.startAdd = "10000";
    const CommitResult r = commitForm(form, s);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(s.softwareReset);
    EXPECT_EQ(s.startSegment, 0x12);
    EXPECT_EQ(s.startAddress, Word{});
}

TEST(CommitForm, JumpChecksStartSegmentUnderFF)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint8_t segment;
    };
    // The limit applies to the value and not to the number of digits, so "0100" is 0x100 and fails
    // like "100". "xyz" holds no hex digit, reads as 0 and is accepted, which overwrites the old
    // 0x12.
    for (const Case& c : {Case{"100", false, 0x12}, Case{"FF", true, 0xFF}, Case{"xyz", true, 0x00},
                          Case{"0100", false, 0x12}}) {
        SCOPED_TRACE(c.text);
        DownloadSettings s;
        s.startSegment = 0x12;
        SettingsForm form = formFromSettings(s);
        form.startSeg = c.text;
        form.startAdd = "4321";
        const CommitResult r = commitForm(form, s);
        EXPECT_EQ(r.ok(), c.ok);
        // The explicit optional is needed because nullopt and a bare FormField have no common type
        // for the conditional operator.
        EXPECT_EQ(r.outOfRange, c.ok ? std::nullopt : std::optional{FormField::StartSeg});
        EXPECT_FALSE(s.softwareReset);
        EXPECT_EQ(s.startSegment, c.segment);
        EXPECT_EQ(s.startAddress, c.ok ? Word::fromValue(0x4321) : Word{});
    }
}

TEST(CommitForm, StartAddressFailureKeepsCommittedSegment)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    form.startSeg = "3";
    form.startAdd = "10000";
    const CommitResult r = commitForm(form, s);
    EXPECT_EQ(r.outOfRange, FormField::StartAdd);
    // Unlike the two words of a row, segment and address are stored one after the other, so the
    // segment is already 3 when the address fails.
    EXPECT_EQ(s.startSegment, 3);
}

TEST(CommitForm, RamStartFailureStopsBeforeStart)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    form.ramStart = "12345";
    form.startSeg = "05";
    const CommitResult r = commitForm(form, s);
    EXPECT_EQ(r.outOfRange, FormField::RamStart);
    EXPECT_EQ(s.iramStart, Word::fromValue(0xF600));
    // "05" is a valid segment, so the 0 shows that the commit ended at the RAM start.
    EXPECT_EQ(s.startSegment, 0);
}

TEST(CommitForm, ResetChoiceCommittedEvenWhenSysconFails)
{
    DownloadSettings s;
    SettingsForm form = formFromSettings(s);
    form.jump = false;
    form.syscon = "10000";
    // The return value is enough here: the point is that the reset choice is stored ahead of the
    // first range check, so even a failing SYSCON cannot hold it back.
    EXPECT_FALSE(commitForm(form, s).ok());
    EXPECT_TRUE(s.softwareReset);
}

}  // namespace
