/*
 * Turns the command line into an Options value, a help or version request, or one error message.
 * parseOptions() walks the arguments once, learns from kFlags and kValued whether a name takes a
 * value, and converts that value, mostly with the small parsers ahead of it, which return nothing
 * on bad input. The names met are kept in seen, and rules that depend on the mode or on two
 * options together are checked after the loop, so the order of the arguments does not matter to
 * them. result.options is set last, so it is present only when every check has passed.
 */
#include "options.h"

#include <charconv>
#include <cstdlib>
#include <cmath>
#include <set>

namespace vt {
namespace {

// Reads decimal, or hexadecimal after 0x, and insists that the whole text is used: "0x10" gives
// 16, "010" gives 10 as there is no octal, and "12k", "-1" and " 12" are refused. A number too
// large for 64 bits is reported by from_chars through ec, and anything above max is refused as
// well.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
    int base = 10;
    // The length test leaves a bare "0x" in base 10, where parsing stops at the x and the text is
    // refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

// The digits are hexadecimal with or without 0x, unlike in parseUnsigned(): "22" means 0x22, which
// is 34. One or two digits are accepted, which keeps the value within 0 to 255 so that the cast at
// the end loses nothing.
std::optional<std::uint8_t> parseHexByte(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || text.size() > 2 || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// "3:2" gives record 3 and times 2, while "3" alone leaves times at its default. Both numbers
// start at 1, and "3:" is refused because the part after the colon is empty.
std::optional<BadChecksumFault> parseBadChecksum(std::string_view text) {
    BadChecksumFault fault;
    const auto colon = text.find(':');
    // Without a colon, find() returns npos and substr() takes the whole text.
    const auto record = parseUnsigned(text.substr(0, colon), UINT32_MAX);
    if (!record || *record == 0) {
        return std::nullopt;
    }
    fault.record = static_cast<std::uint32_t>(*record);
    if (colon != std::string_view::npos) {
        const auto times = parseUnsigned(text.substr(colon + 1), UINT32_MAX);
        if (!times || *times == 0) {
            return std::nullopt;
        }
        fault.times = static_cast<std::uint32_t>(*times);
    }
    return fault;
}

// "STAGE[@RECORD]:HEX...": the bytes as pairs of hexadecimal digits, with
// blanks, commas or colons between them if wanted.
std::optional<NoiseBurst> parseNoise(std::string_view text) {
    // Only the first colon divides stage from bytes; later ones are separators.
    // "mid-records@2:A3:7E" gives record 2 and the bytes A3 7E.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view stageText = text.substr(0, colon);
    NoiseBurst burst;
    if (const auto at = stageText.find('@'); at != std::string_view::npos) {
        const auto record = parseUnsigned(stageText.substr(at + 1), UINT32_MAX);
        if (!record || *record == 0) {
            return std::nullopt;
        }
        burst.record = static_cast<std::uint32_t>(*record);
        stageText = stageText.substr(0, at);
        // A record number is accepted for this one stage; "before-id@2:A3" is refused even though
        // the stage itself exists.
        if (stageText != "mid-records") {
            return std::nullopt;
        }
    }
    const auto stage = noiseStageFromName(stageText);
    if (!stage) {
        return std::nullopt;
    }
    burst.stage = *stage;
    // Separators are removed before the digits are paired, so they may stand anywhere: "A 37E" is
    // read as A3 7E. The checks that follow refuse an empty list, an odd digit left over, and more
    // than 256 bytes.
    std::string digits;
    for (const char c : text.substr(colon + 1)) {
        if (c == ' ' || c == ',' || c == ':') {
            continue;
        }
        digits.push_back(c);
    }
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 2 * 256) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // A 0x prefix is not allowed here, because its two characters form a pair of their own
        // that is no hexadecimal byte.
        const auto byte = parseHexByte(std::string_view(digits).substr(i, 2));
        if (!byte) {
            return std::nullopt;
        }
        burst.bytes.push_back(*byte);
    }
    return burst;
}

// This set and kMonitorOnly are consulted once the mode is known. An option in neither, such as
// --baud, is accepted in every mode.
const std::set<std::string_view> kBootstrapOnly{
    "--id", "--no-id", "--id-extra", "--ack1", "--ack1-before", "--ack2", "--ack2-before",
    "--ack-gap", "--bad-checksum", "--silent-after", "--delay", "--record-delay", "--noise", "--noise-gap",
    "--vanish-after", "--then-monitor"};
const std::set<std::string_view> kMonitorOnly{"--flash-size", "--silent", "--corrupt",
                                              "--vanish-after-bytes"};
// A new option needs an entry here or in kValued and also a branch in parseOptions(); with either
// one absent it is refused as unknown.
const std::set<std::string_view> kFlags{"--no-id", "--silent", "--help", "-h", "--version",
                                        "--one-session", "--then-monitor", "--events"};
const std::set<std::string_view> kValued{
    "--mode", "--baud", "--turnaround-us", "--report", "--idle-exit", "--id", "--id-extra", "--ack1",
    "--ack1-before", "--ack2", "--ack2-before", "--ack-gap", "--bad-checksum", "--silent-after", "--delay",
    "--record-delay",
    "--flash-size", "--corrupt", "--noise", "--noise-gap", "--vanish-after", "--vanish-after-bytes"};

const char* modeName(Mode mode) {
    // With no default case, a compiler can warn when Mode gains a value that has no name here.
    switch (mode) {
    case Mode::Bootstrap: return "bootstrap";
    case Mode::Monitor: return "monitor";
    case Mode::Loopback: return "loopback";
    }
    return "";
}

}  // namespace

// The raw string keeps its line breaks and indentation exactly as written. The defaults it quotes
// are plain text, so the flash size of 1048576, for one, has to be changed here as well as in
// MonitorOptions.
std::string usageText() {
    return R"(Usage: virtual-target [--mode bootstrap|monitor|loopback] [--baud RATE] [--report FILE] [options]

Simulates a controller on a pseudo-terminal. The first line of output is the
device path of the terminal to connect to. The board stays, as a real one
stays powered and connected: clients may close the line and open it again,
and each finds the same board, with what it said meanwhile waiting in the
line. The program ends on SIGTERM or SIGINT, or after --idle-exit seconds
without a byte, and then writes its report of all the sessions.

Common options:
  --mode MODE            bootstrap (default), monitor, or loopback: a
                         loop-back plug that echoes every byte as it arrives
  --baud RATE            pace the simulated line: 10 bit times per byte each way
  --turnaround-us N      hold every answer N microseconds past its due time,
                         like a USB adapter's latency timer
  --report FILE          write a JSON report of all the sessions to FILE at
                         the end
  --idle-exit SEC        end after SEC seconds without receiving a byte
  --one-session          end when a client that sent something closes the line
  --events               print a line once the board has said something a
                         script may wait for, when it is in the line:
                         "prompt" for the monitor's prompt, "loaded N bytes"
                         for its answer to a LOAD, "monitor running" once a
                         download has started the monitor
  --help                 show this text
  --version              show the program's version

Bootstrap mode:
  --id HEX               identification byte (default C5)
  --no-id                never answer the zero byte
  --id-extra HEX         a second byte sent together with the identification
  --ack1 HEX             send HEX instead of the first acknowledge 22
  --ack1-before HEX      send HEX, then the 22 after --ack-gap
  --ack2 HEX             send HEX instead of the second acknowledge 55
  --ack2-before HEX      send HEX, then the 55 after --ack-gap
  --ack-gap MS           gap between the false and the real acknowledge (100)
  --bad-checksum N[:T]   answer line N with a wrong checksum T times (T 1);
                         repeatable; a line advances after a correct answer
  --silent-after N       answer no record after the first N
  --delay MS             delay every reply by MS milliseconds
  --record-delay MS      delay every record's checksum answer by MS milliseconds
  --noise STAGE:HEX      send the noise bytes HEX (e.g. A37E) in the same write
                         as a reply; STAGE is before-id, after-id, before-ack1,
                         after-ack1, before-ack2, after-ack2 or mid-records[@N]
                         (ahead of the checksum of the Nth record received,
                         retries counted; default 1); repeatable
  --noise-gap MS         send mid-records noise MS milliseconds ahead of the
                         checksum, on its own: a stray byte the host reads alone
  --vanish-after N       once N records are answered and the host begins the
                         next, close the terminal and end (a pulled cable)
  --then-monitor         once a download has ended well (the end-of-file record
                         answered, or an internal-RAM program taken whole),
                         the board runs the monitor; the monitor options apply

Monitor mode:
  --flash-size BYTES     flash size (default 1048576)
  --silent               never answer anything
  --corrupt OFFSET       invert byte OFFSET of every UFD dump
  --vanish-after-bytes N
                         once LOAD has taken N bytes, close the terminal and
                         end, as if the cable were pulled
)";
}

// When an option is repeated, the later value replaces the earlier one, except for --bad-checksum
// and --noise, which add to a list. The views in seen point into the caller's arguments, which
// must stay alive during the call.
ParseResult parseOptions(std::span<const std::string_view> args) {
    ParseResult result;
    Options options;
    std::set<std::string_view> seen;
    // Leaves result.options unset, which together with the error text tells the caller that the
    // run cannot go ahead.
    const auto fail = [&result](std::string message) {
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;
        // Splits at the first equals sign, so "--report=a=b" names the file "a=b". A form such as
        // "--report=" yields a value that is present but empty, which is not the same as no value
        // and is left to the option's own check.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Returns at once, so arguments behind it are not examined, while a mistake ahead of it
        // has already been reported.
        if (name == "--help" || name == "-h") {
            result.help = true;
            return result;
        }
        if (name == "--version") {
            result.version = true;
            return result;
        }
        if (!kFlags.contains(name) && !kValued.contains(name)) {
            return fail("unknown option " + std::string(name));
        }
        if (kFlags.contains(name)) {
            if (value) {
                return fail("option " + std::string(name) + " takes no value");
            }
        } else if (!value) {
            if (i + 1 >= args.size()) {
                return fail("option " + std::string(name) + " needs a value");
            }
            // The next argument is taken whatever it looks like, so "--report --baud" names a file
            // "--baud". Advancing i keeps it from being read as an option afterwards.
            value = args[++i];
        }
        const std::string shown = std::string(name) + " " + std::string(value.value_or(""));
        const auto bad = [&fail, &shown](const char* expected) {
            return fail("bad value in " + shown + ": expected " + expected);
        };
        seen.insert(name);

        if (name == "--mode") {
            if (*value == "bootstrap") {
                options.mode = Mode::Bootstrap;
            } else if (*value == "monitor") {
                options.mode = Mode::Monitor;
            } else if (*value == "loopback") {
                options.mode = Mode::Loopback;
            } else {
                return bad("bootstrap, monitor or loopback");
            }
        } else if (name == "--turnaround-us") {
            const auto us = parseUnsigned(*value, 10'000'000);
            if (!us) {
                return bad("microseconds from 0 to 10000000");
            }
            options.turnaround = std::chrono::microseconds(*us);
        } else if (name == "--baud") {
            const auto baud = parseUnsigned(*value, 100'000'000);
            // Zero is refused because Options uses it for an unpaced line, which is chosen by
            // leaving the option out.
            if (!baud || *baud == 0) {
                return bad("a rate in bit/s");
            }
            options.baud = static_cast<std::uint32_t>(*baud);
        } else if (name == "--report") {
            if (value->empty()) {
                return bad("a file name");
            }
            options.reportPath = std::string(*value);
        } else if (name == "--idle-exit") {
            // strtod() needs a terminated string, which a string_view does not promise, hence the
            // copy.
            const std::string text(*value);
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The end test refuses trailing text such as "5s", and isfinite() refuses "inf" and
            // "nan", which strtod() accepts. The upper limit keeps the conversion to whole
            // milliseconds well in range; 1.5 seconds become 1500.
            if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
                seconds > 1e6) {
                return bad("a number of seconds");
            }
            options.idleExit = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        } else if (name == "--id" || name == "--id-extra" || name == "--ack1" ||
                   name == "--ack1-before" || name == "--ack2" || name == "--ack2-before") {
            const auto byte = parseHexByte(*value);
            if (!byte) {
                return bad("a hexadecimal byte such as C5");
            }
            BootstrapOptions& b = options.bootstrap;
            // Picks the field by reference so that one parse serves all six options. The fields
            // must keep the same type, or the chain would no longer give something that can be
            // assigned through.
            auto& target = name == "--id"          ? b.id
                           : name == "--id-extra"  ? b.idExtra
                           : name == "--ack1"      ? b.ack1
                           : name == "--ack1-before" ? b.ack1Before
                           : name == "--ack2"      ? b.ack2
                                                   : b.ack2Before;
            target = *byte;
        } else if (name == "--no-id") {
            options.bootstrap.id.reset();
        } else if (name == "--ack-gap" || name == "--delay" || name == "--record-delay" ||
                   name == "--noise-gap") {
            // One limit of an hour, 3600000 ms, serves all four options; in the selection below,
            // --record-delay is what remains when the other three names do not match.
            const auto ms = parseUnsigned(*value, 3'600'000);
            if (!ms) {
                return bad("milliseconds");
            }
            (name == "--ack-gap"      ? options.bootstrap.ackGap
             : name == "--delay"      ? options.bootstrap.delay
             : name == "--noise-gap"  ? options.bootstrap.noiseGap
                                      : options.bootstrap.recordDelay) = std::chrono::milliseconds(*ms);
        } else if (name == "--bad-checksum") {
            const auto fault = parseBadChecksum(*value);
            if (!fault) {
                return bad("N or N:TIMES with N and TIMES from 1");
            }
            options.bootstrap.badChecksums.push_back(*fault);
        } else if (name == "--silent-after") {
            const auto count = parseUnsigned(*value, UINT32_MAX);
            // Zero is valid here and means that no record is answered at all.
            if (!count) {
                return bad("a number of records");
            }
            options.bootstrap.silentAfter = static_cast<std::uint32_t>(*count);
        } else if (name == "--noise") {
            const auto burst = parseNoise(*value);
            if (!burst) {
                return bad("STAGE:HEX with a stage from before-id, after-id, before-ack1, "
                           "after-ack1, before-ack2, after-ack2, mid-records[@N]");
            }
            options.bootstrap.noise.push_back(*burst);
        } else if (name == "--vanish-after") {
            const auto count = parseUnsigned(*value, UINT32_MAX);
            if (!count) {
                return bad("a number of records");
            }
            options.bootstrap.vanishAfter = static_cast<std::uint32_t>(*count);
        } else if (name == "--vanish-after-bytes") {
            const auto count = parseUnsigned(*value, UINT64_MAX);
            // Zero is refused because MonitorTarget::vanishing() compares the bytes loaded with
            // this limit, and 0 >= 0 would hold before any LOAD had begun.
            if (!count || *count == 0) {
                return bad("a number of bytes from 1");
            }
            options.monitor.vanishAfterBytes = *count;
        } else if (name == "--flash-size") {
            // The limit is 2 to the power of 30, a size that MonitorTarget allocates in full when
            // it is constructed.
            const auto size = parseUnsigned(*value, std::uint64_t{1} << 30);
            if (!size || *size == 0) {
                return bad("a size in bytes from 1 to 1073741824");
            }
            options.monitor.flashSize = static_cast<std::size_t>(*size);
        } else if (name == "--one-session") {
            options.stay = false;
        } else if (name == "--then-monitor") {
            options.thenMonitor = true;
        } else if (name == "--events") {
            options.events = true;
        } else if (name == "--silent") {
            options.monitor.silent = true;
        } else if (name == "--corrupt") {
            // Not compared with the flash size, which a later argument may still change. An offset
            // past the end of a dump leaves that dump unaltered.
            const auto offset = parseUnsigned(*value, std::uint64_t{1} << 30);
            if (!offset) {
                return bad("a byte offset");
            }
            options.monitor.corruptOffset = static_cast<std::size_t>(*offset);
        } else {
            // Reached only by a name that is listed in kFlags or kValued but has no branch above.
            return fail("unknown option " + std::string(name));
        }
    }

    // Without this check the later of the two would quietly win.
    if (seen.contains("--no-id") && seen.contains("--id")) {
        return fail("--id and --no-id exclude each other");
    }
    for (const std::string_view name : seen) {
        // Monitor options also make sense in bootstrap mode if the download hands over to the
        // monitor: "--flash-size 4096" alone is refused there, but passes with --then-monitor. As
        // seen is sorted, the error names the first misplaced option in string order, not the
        // first one typed.
        const bool monitorRuns =
            options.mode == Mode::Monitor || (options.mode == Mode::Bootstrap && options.thenMonitor);
        if ((kBootstrapOnly.contains(name) && options.mode != Mode::Bootstrap) ||
            (kMonitorOnly.contains(name) && !monitorRuns)) {
            return fail("option " + std::string(name) + " does not apply to " + modeName(options.mode) +
                        " mode");
        }
    }
    result.options = std::move(options);
    return result;
}

}  // namespace vt
