#pragma once

#include "line_rate.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A command line read by two tables, in one pass that both programs share:
// the options, each with the commands it goes with, and the commands, each
// with the words it takes. What is read goes into the program's own options
// value (`Options`), which has a `command` and the flags `help` and
// `version`: those two need nothing else and end the reading at once.

// The commands an option goes with, a bit for each.
using CommandScope = unsigned;
inline constexpr CommandScope kEveryCommand = ~0u;

template <typename Command>
constexpr CommandScope scopeOf(Command command)
{
    return CommandScope{1} << static_cast<unsigned>(command);
}

template <typename Options>
struct OptionRow {
    std::string_view name;   // "--port"
    std::string_view alias;  // a short form ("-v"), or none
    bool takesValue = false;
    CommandScope scope = kEveryCommand;
    // Takes the option (its value; empty for a flag) into the options: why
    // the value is refused, or nothing.
    std::string (*take)(Options& options, const std::string& value) = nullptr;
    // The refusal's words after the name when the option comes with a
    // command outside its scope; "does not go with COMMAND" when none.
    std::string_view misplaced = {};
};

template <typename Options>
struct CommandRow {
    std::string_view name;
    decltype(Options::command) command;
    // How many words the command takes, its name first, and the refusal of
    // any other number.
    std::size_t words;
    std::string_view wrongWords;
    // Takes the words into the options: why they are refused, or nothing.
    std::string (*take)(Options& options, const std::vector<std::string>& words) = nullptr;
};

template <typename Options>
struct CommandLine {
    // A program whose options have short forms ("-v") takes every argument
    // that begins with a single dash for an option; in one without, such an
    // argument is a word (a file named "-x"). "-h" is the help in both.
    std::span<const OptionRow<Options>> options;
    std::span<const CommandRow<Options>> commands;
    std::string_view noCommand;       // the refusal when no command is given
    std::string_view unknownCommand;  // "unknown command", before the word in quotes
    std::string_view commandHint = {};  // after it: " (internal, anywhere or bootstrap; ...)"
    // Checks the whole line once the command is known: why it is refused, or
    // nothing.
    std::string (*check)(const Options& options) = nullptr;
};

template <typename Options>
struct ParsedCommandLine {
    std::optional<Options> options;
    std::string error;  // why the arguments were refused
};

// Reads `arguments` (without the program's name). What follows "--" is never
// an option, so a file may begin with '-'. An option's value follows it as
// the next argument or after '=' ("--baud=115200"); a flag takes none.
template <typename Options>
ParsedCommandLine<Options> parseCommandLine(const std::vector<std::string>& arguments,
                                            const CommandLine<Options>& line)
{
    ParsedCommandLine<Options> result;
    Options options;
    std::vector<std::string> words;
    // The options given, in order, for the check of their scope.
    std::vector<const OptionRow<Options>*> given;
    const auto fail = [&result](std::string error) {
        result.error = std::move(error);
        return result;
    };
    const bool shortOptions = std::any_of(line.options.begin(), line.options.end(),
                                          [](const auto& option) { return !option.alias.empty(); });
    const auto isOption = [shortOptions](const std::string& argument) {
        return shortOptions ? argument.starts_with("-") && argument != "-" : argument.starts_with("--");
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (name == "--") {
            words.insert(words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (name == "--help" || name == "-h" || name == "--version") {
            (name == "--version" ? options.version : options.help) = true;
            result.options = std::move(options);
            return result;
        }
        if (!isOption(name)) {
            words.push_back(name);
            continue;
        }
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto row = std::find_if(line.options.begin(), line.options.end(), [&name](const auto& option) {
            return option.name == name || (!option.alias.empty() && option.alias == name);
        });
        // A flag given a value is no option of ours.
        if (row == line.options.end() || (value && !row->takesValue))
            return fail("unknown option " + name);
        if (row->takesValue && !value) {
            if (i + 1 >= arguments.size())
                return fail(name + " needs a value");
            value = arguments[++i];
        }
        if (std::string refused = row->take(options, value.value_or(std::string())); !refused.empty())
            return fail(std::move(refused));
        given.push_back(&*row);
    }

    if (words.empty())
        return fail(std::string(line.noCommand));
    const auto command = std::find_if(line.commands.begin(), line.commands.end(),
                                      [&words](const auto& row) { return row.name == words[0]; });
    if (command == line.commands.end())
        return fail(std::string(line.unknownCommand) + " \"" + words[0] + "\"" + std::string(line.commandHint));
    options.command = command->command;
    if (words.size() != command->words)
        return fail(std::string(command->wrongWords));
    if (command->take)
        if (std::string refused = command->take(options, words); !refused.empty())
            return fail(std::move(refused));
    for (const OptionRow<Options>* row : given)
        if ((row->scope & scopeOf(command->command)) == 0)
            return fail(std::string(row->name) + " "
                        + (row->misplaced.empty() ? "does not go with " + words[0] : std::string(row->misplaced)));
    if (line.check)
        if (std::string refused = line.check(options); !refused.empty())
            return fail(std::move(refused));
    result.options = std::move(options);
    return result;
}

// A command's last word is its file.
template <typename Options>
std::string takeFile(Options& options, const std::vector<std::string>& words)
{
    options.file = words.back();
    return {};
}

// A board per --port: two boards on one line would garble each other's
// session. The refusal when two of `ports` (as given) are one port, by name
// or once resolved; empty when none are.
std::string portGivenTwice(const std::vector<std::string>& ports);

// Options that both programs take, in the same words.

// --baud RATE: by the rule of every rate a user gives (line_rate.h).
template <typename Options>
std::string takeBaud(Options& options, const std::string& value)
{
    if (const LineRateParse rate = parseLineRate(value); !rate.rate)
        return "--baud " + rate.error;
    options.baud = value;
    return {};
}

// --report FILE.json: the session record.
template <typename Options>
std::string takeReport(Options& options, const std::string& value)
{
    if (value.empty())
        return "--report needs a file name";
    options.reportPath = value;
    return {};
}

// --verbose: more on stderr.
template <typename Options>
std::string takeVerbose(Options& options, const std::string&)
{
    options.verbose = true;
    return {};
}
