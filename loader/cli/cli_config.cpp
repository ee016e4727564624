/*
 * Turns the text of a configuration file, read beforehand, into download settings. The text is
 * parsed into assignments, these are laid over a form filled from the present settings, and the
 * form is committed to a copy. The caller's settings are replaced only when every step has passed.
 */
#include "cli_config.h"

#include "config_file.h"
#include "settings_form.h"

Status applyConfigFile(const std::string& path, const InputFile& input, DownloadSettings& settings)
{
    // Has to come before the general test below, which would otherwise word this case too.
    if (input.fault == InputFile::Fault::Open && input.error == 0)
        return Status::failure("cannot open " + path + ": not a readable file");
    if (!input.ok())
        return Status::failure(inputFailure(path, input));
    const ConfigReadResult read = readConfigText(input.bytes);
    if (read.formatError()) {
        // A file that is no configuration at all has a bad line for every
        // line: name the first few, not thousands.
        constexpr std::size_t kNamed = 10;
        std::string lines;
        for (std::size_t i = 0; i < read.badLines.size() && i < kNamed; ++i)
            lines += (lines.empty() ? "" : ", ") + std::to_string(read.badLines[i]);
        // With 12 bad lines the first ten are listed and " and 2 more" follows.
        if (read.badLines.size() > kNamed)
            lines += " and " + std::to_string(read.badLines.size() - kNamed) + " more";
        return Status::failure(path + ": line" + (read.badLines.size() > 1 ? "s " : " ") + lines
                               + ": not a configuration line");
    }

    // Starting from the settings in force lets a field the file does not assign keep its present
    // value.
    SettingsForm form = formFromSettings(settings);
    for (const ConfigAssignment& a : read.assignments)
        applyAssignment(form, a);

    DownloadSettings candidate = settings;
    const CommitResult commit = commitForm(form, candidate);
    if (!commit.ok()) {
        const FormField field = *commit.outOfRange;
        const bool segment = field == FormField::StartSeg;
        return Status::failure(path + ": " + fieldName(field) + " \"" + fieldText(form, field)
                               + "\" is out of range (0 to " + (segment ? "FF" : "FFFF") + ")");
    }
    // The only write to the caller's settings; each failure above returns before it.
    settings = candidate;
    return Status::success();
}
