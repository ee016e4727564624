/*
 * Carries the download settings between the model, which holds bytes and flags, and the form,
 * which holds the raw texts of the window. Filling a form cannot fail. Committing parses the texts
 * in a fixed order and writes to the model as it goes, so the order of the steps decides what a
 * refused commit leaves behind.
 */
#include "settings_form.h"

SettingsForm formFromSettings(const DownloadSettings& settings)
{
    SettingsForm form;
    form.syscon = formatWord(settings.syscon);
    for (int n = 0; n <= 4; ++n)
        form.buscon[static_cast<std::size_t>(n)] = formatWord(settings.buscon(n));
    for (int n = 1; n <= 4; ++n) {
        form.addrsel[static_cast<std::size_t>(n)] = formatWord(settings.addrsel(n));
        form.check[static_cast<std::size_t>(n)] = settings.chipSelect(n);
    }
    form.ramStart = formatWord(settings.iramStart);
    form.startSeg = formatSegment(settings.startSegment);
    form.startAdd = formatWord(settings.startAddress);
    form.jump = !settings.softwareReset;
    return form;
}

namespace {

// Sets a text to "0000"; true when it read otherwise before.
bool zeroText(std::string& text)
{
    if (text == "0000")
        return false;
    text = "0000";
    return true;
}

}  // namespace

CommitResult commitForm(SettingsForm& form, DownloadSettings& settings)
{
    CommitResult result;
    // Every failed check ends the commit; what was committed before it stays.
    auto check = [&](FormField field, unsigned limit) -> std::optional<Word> {
        const auto value = parseHexText(fieldText(form, field), limit);
        if (!value) {
            result.outOfRange = field;
            return std::nullopt;
        }
        // The narrowing loses nothing, since the limits passed in are at most 0xFFFF.
        return Word::fromValue(static_cast<std::uint16_t>(*value));
    };

    // Stored ahead of the range checks, so it takes effect even when a text is refused later.
    settings.softwareReset = !form.jump;

    const auto syscon = check(FormField::Syscon, kWordLimit);
    if (!syscon)
        return result;
    // Both texts are checked before either is stored: a bad BUSCON0 leaves the old SYSCON in place
    // too.
    const auto buscon0 = check(FormField::Buscon0, kWordLimit);
    if (!buscon0)
        return result;
    settings.syscon = *syscon;
    settings.buscon0 = *buscon0;

    for (int n = 1; n <= 4; ++n) {
        const auto row = static_cast<std::size_t>(n);
        if (!form.check[row]) {
            settings.chipSelect(n) = false;
            settings.addrsel(n) = Word{};
            settings.buscon(n) = Word{};
            // Two separate calls, because joining them with || would skip the second text once the
            // first had changed.
            const bool addrselChanged = zeroText(form.addrsel[row]);
            const bool busconChanged = zeroText(form.buscon[row]);
            if (addrselChanged || busconChanged)
                result.formChanged = true;
            continue;
        }
        settings.chipSelect(n) = true;
        const auto buscon = check(busconField(n), kWordLimit);
        if (!buscon)
            return result;
        const auto addrsel = check(addrselField(n), kWordLimit);
        if (!addrsel)
            return result;
        // Stored as a pair once both texts have passed, so a row never mixes a new ADDRSEL with an
        // old BUSCON.
        settings.addrsel(n) = *addrsel;
        settings.buscon(n) = *buscon;
    }

    const auto ramStart = check(FormField::RamStart, kWordLimit);
    if (!ramStart)
        return result;
    settings.iramStart = *ramStart;

    // With software reset selected, segment and address are neither checked nor stored; the model
    // keeps its earlier ones.
    if (form.jump) {
        const auto segment = check(FormField::StartSeg, kSegmentLimit);
        if (!segment)
            return result;
        settings.startSegment = segment->low;
        const auto address = check(FormField::StartAdd, kWordLimit);
        if (!address)
            return result;
        settings.startAddress = *address;
    }
    return result;
}
