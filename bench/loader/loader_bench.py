#!/usr/bin/env python3
"""Loader throughput: quellmark-cli "anywhere" against virtual-target.

Downloads a 64 KiB Intel-hex file in 16-byte records into the simulated
controller at the given line rates and compares the session time (without the
closing 2000 ms supervision period) with the pure wire time the simulator
accounts for. The host gap runs from a checksum answer handed to the pty to
the next record's first byte; the simulator's own lateness in writing the
answer is shown apart.

Each run is paired with one of reference-host, the least any client can do on
the same line (blocking reads, no event loop), so the figures separate what
quellmark-cli costs from what the pty, the simulator and the machine cost.

With --pin CPU both programs run on that one processor (taskset): wake-ups
then stay on one processor, which on a virtual machine removes the costly
cross-processor wake-ups and shows what the programs themselves cost.

With --merged the same file goes at 115200 baud plain and with
--merge-records 255, each with the simulator's --turnaround-us 0 and 1000 (a
USB adapter's latency timer holding every answer). Each session time, less
the closing 2000 ms, is shown as a ratio to the wire time of the plain file;
the floor is the merged file's own wire time in that unit. These runs have no
reference-host pairing: the reference client sends every line alone.

With --window the same file goes merged at 115200 baud with a 1 ms
turn-around, in turn through quellmark's main window ("Merge &records",
bench/ui's quellmark_window_download) and through quellmark-cli
--merge-records 255. Two session times are set side by side: the simulator's
own, from the zero byte to the end of its last answer (one clock for both
clients), and each process's time less the closing 2000 ms (start-up
included: the window program's application object and window, the CLI's
check of the file). The goal is a window at most 1.02 times the CLI.

With --windows the Windows programs run under Wine (the prefix of
scripts/test-windows.sh in the Windows build, made when missing) against the
Linux virtual-target, through a COM port that Wine maps to its
pseudo-terminal, each paired turn by turn with the Win32 reference-host.exe
(blocking ReadFile/WriteFile, the timeouts that return as soon as a byte is
there): quellmark-cli.exe's download (64 KiB at each --baud, default 115200)
against the reference host's, and marlisk-cli.exe's upload against the
reference host writing the same bytes (--upload-size, default 64 KiB, at
115200 baud; --unpaced-size, default 1 MiB, unpaced). The session times are
the simulator's own, the same clock for both clients and free of Wine's
start-up: a download's from the zero byte to the last answer, an upload's
from the first byte received to the last. With --pin the wineserver of the
prefix is started anew on that processor too. The goal is a Windows program
at most 1.05 times its floor.

usage: loader_bench.py [--build DIR] [--baud 115200 --baud 9600] [--runs N] [--pin CPU]
                       [--merged | --window | --windows [--windows-build DIR] [--upload-size N] [--unpaced-size N]]
The last line holds the figures and the ratios.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def record(count, address, rtype, data):
    body = [count, (address >> 8) & 0xFF, address & 0xFF, rtype] + list(data)
    return ":" + "".join("%02X" % b for b in body) + "%02X" % ((-sum(body)) & 0xFF)


def make_hex(path, size=65536, per_record=16):
    data = bytes((i * 37 + (i >> 8)) & 0xFF for i in range(size))
    lines = [record(2, 0, 2, [0, 0])]
    for off in range(0, size, per_record):
        lines.append(record(per_record, off & 0xFFFF, 0, data[off:off + per_record]))
    lines.append(record(0, 0, 1, []))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return len(lines)


def run_once(build, hexfile, baud, client, pin=None, cli_options=(), target_options=()):
    vt = os.path.join(build, "tools", "virtual-target", "virtual-target")
    if client == "cli":
        closing_ms = 2000.0
        command = [os.path.join(build, "loader", "cli", "quellmark-cli"), "--port", None, "--baud", str(baud)]
        command += list(cli_options) + ["anywhere", hexfile]
    elif client == "window":
        closing_ms = 2000.0
        command = [os.path.join(build, "bench", "ui", "quellmark_window_download"), "--port", None,
                   "--baud", str(baud)] + list(cli_options) + [hexfile]
    else:
        closing_ms = 0.0
        command = [os.path.join(build, "bench", "loader", "reference-host"), None, hexfile]
    prefix = ["taskset", "-c", str(pin)] if pin is not None else []
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "report.json")
        target = subprocess.Popen(prefix + [vt, "--mode", "bootstrap", "--baud", str(baud), "--report", report]
                                  + list(target_options),
                                  stdout=subprocess.PIPE, text=True)
        try:
            device = target.stdout.readline().strip()
            command[command.index(None)] = device
            start = time.monotonic()
            run = subprocess.run(prefix + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            elapsed = time.monotonic() - start
            # The board stays until told to go; then it writes its report.
            target.terminate()
            target.wait(timeout=30)
        finally:
            if target.poll() is None:
                target.kill()
                target.wait()
        if run.returncode != 0:
            sys.exit("%s failed (%d): %s%s" % (command[0], run.returncode, run.stdout[-400:], run.stderr))
        with open(report) as f:
            rep = json.load(f)
    session_ms = elapsed * 1000.0 - closing_ms
    # The window program also times its session from the click to the verdict.
    click_ms = float("nan")
    for line in run.stderr.splitlines():
        if line.startswith("session: "):
            click_ms = float(line.split()[1]) - closing_ms
    return {
        "records": rep["records"],
        "wire_ms": rep["wireTimeMs"],
        "session_ms": session_ms,
        "target_session_ms": rep["sessionMs"],
        "click_ms": click_ms,
        "ratio": session_ms / rep["wireTimeMs"] if rep["wireTimeMs"] else float("nan"),
        "gap_mean_us": rep["hostGaps"]["meanUs"],
        "gap_p99_us": rep["hostGaps"]["p99Us"],
        "late_mean_us": rep["replyLateness"]["meanUs"],
    }


def median(runs):
    return {k: statistics.median(r[k] for r in runs) for k in runs[0]}


MERGED_CASES = (
    ("plain", (), 0, None),
    ("plain", (), 1000, None),
    ("merged 255", ("--merge-records", "255"), 0, 0.80),
    ("merged 255", ("--merge-records", "255"), 1000, 0.85),
)


def merged_table(args, hexfile):
    baud = 115200
    runs = {case: [] for case in MERGED_CASES}
    # Round by round, so a slow spell of the machine touches every case alike.
    for _ in range(args.runs):
        for case in MERGED_CASES:
            name, cli_options, turnaround, _ = case
            runs[case].append(run_once(args.build, hexfile, baud, "cli", args.pin, cli_options,
                                       ("--turnaround-us", str(turnaround))))
    medians = {case: median(r) for case, r in runs.items()}
    plain_wire = medians[MERGED_CASES[0]]["wire_ms"]
    print("64 KiB in 16-byte records at %d baud; plain wire time %.1f ms; median of %d"
          % (baud, plain_wire, args.runs))
    print("  %-11s %10s %8s %10s %11s %13s %7s %12s" % ("", "turnaround", "records", "wire ms", "session ms",
                                                       "/ plain wire", "target", "host gap us"))
    summary = []
    for case in MERGED_CASES:
        name, _, turnaround, target = case
        m = medians[case]
        ratio = m["session_ms"] / plain_wire
        print("  %-11s %7d us %8d %10.1f %11.1f %13.4f %7s %12.0f"
              % (name, turnaround, m["records"], m["wire_ms"], m["session_ms"], ratio,
                 "%.2f" % target if target else "-", m["gap_mean_us"]))
        summary.append("%s %d us %.4f%s" % (name, turnaround, ratio, " (target %.2f)" % target if target else ""))
    merged_wire = medians[MERGED_CASES[2]]["wire_ms"]
    print("  floor: merged wire time / plain wire time %.4f" % (merged_wire / plain_wire))
    print("merged records session/plain wire: " + "; ".join(summary)
          + "; floor %.4f" % (merged_wire / plain_wire))


def window_table(args, hexfile):
    baud, turnaround = 115200, 1000
    clients = (("quellmark-cli", "cli", ("--merge-records", "255")), ("window", "window", ("--merge",)))
    runs = {name: [] for name, _, _ in clients}
    # Round by round, so a slow spell of the machine touches both alike.
    for _ in range(args.runs):
        for name, client, options in clients:
            runs[name].append(run_once(args.build, hexfile, baud, client, args.pin, options,
                                       ("--turnaround-us", str(turnaround))))
    print("64 KiB in 16-byte records, merged, at %d baud with a %d us turn-around; median of %d"
          % (baud, turnaround, args.runs))
    print("  %-14s %8s %10s %12s %14s %14s %12s" % ("", "records", "wire ms", "target ms", "process ms",
                                                    "click ms", "host gap us"))
    for name, _, _ in clients:
        m = median(runs[name])
        print("  %-14s %8d %10.1f %12.1f %14.1f %14.1f %12.0f"
              % (name, m["records"], m["wire_ms"], m["target_session_ms"], m["session_ms"], m["click_ms"],
                 m["gap_mean_us"]))
    print("  target: the simulator's zero byte to its last answer; process: the client's whole run and")
    print("  click: the window's click to its verdict, each less the closing 2000 ms")
    pairs = list(zip(runs["window"], runs["quellmark-cli"]))
    ratios = {key: statistics.median(w[key] / c["session_ms" if key == "click_ms" else key] for w, c in pairs)
              for key in ("target_session_ms", "session_ms", "click_ms")}
    print("window / quellmark-cli session: target %.4f, process %.4f, click/process %.4f (goal 1.02)"
          % (ratios["target_session_ms"], ratios["session_ms"], ratios["click_ms"]))


class Wine:
    """The Windows build's programs under Wine, on pseudo-terminals mapped to COM ports."""

    def __init__(self, build_windows, pin=None):
        self.build = build_windows
        self.wine = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
        self.wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=os.path.join(build_windows, "wineprefix"), WINEDEBUG="-all",
                        LC_ALL="C.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=",
                        WINEPATH=self.windows_path(os.path.join(build_windows, "qt6-mingw64", "bin")))
        if not os.path.exists(os.path.join(self.env["WINEPREFIX"], "system.reg")):
            print("making the Wine prefix %s" % self.env["WINEPREFIX"])
            subprocess.run([self.wine, "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([self.wineserver, "-w"], env=self.env)
        # One wineserver for every run, kept a while after the last: no run
        # pays for starting it. With --pin it runs on the same processor as
        # the programs, so it is started anew there.
        prefix = []
        if pin is not None:
            subprocess.run([self.wineserver, "-k"], env=self.env, stderr=subprocess.DEVNULL)
            subprocess.run([self.wineserver, "-w"], env=self.env)
            prefix = ["taskset", "-c", str(pin)]
        subprocess.run(prefix + [self.wineserver, "-p60"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    @staticmethod
    def windows_path(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def program(self, *names):
        for name in names:
            for folder, _, files in os.walk(self.build):
                # Not Qt's folder, nor the copies packaging leaves behind,
                # which may be older than the build.
                if name in files and "qt6-mingw64" not in folder and "_CPack_Packages" not in folder:
                    return os.path.join(folder, name)
        sys.exit("no %s in %s: build it with scripts/build-windows.sh" % (names[0], self.build))

    def com_port(self, device):
        """The COM port that Wine links to the pseudo-terminal `device`."""
        number = int(re.match(r"/dev/pts/(\d+)$", device).group(1))
        port = "com%d" % (100 + number)
        link = os.path.join(self.env["WINEPREFIX"], "dosdevices", port)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(device, link)
        return port.upper()

    def run(self, command, prefix, tmp):
        # Never pipes on a Wine program's output: Wine's helper processes
        # inherit them and hold them open.
        with open(os.path.join(tmp, "out.txt"), "w") as out, open(os.path.join(tmp, "err.txt"), "w") as err:
            start = time.monotonic()
            code = subprocess.run(prefix + [self.wine] + command, env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err).returncode
            elapsed = time.monotonic() - start
        if code != 0:
            with open(os.path.join(tmp, "out.txt")) as out, open(os.path.join(tmp, "err.txt")) as err:
                sys.exit("%s failed (%d): %s%s" % (command[0], code, out.read()[-400:], err.read()[-800:]))
        return elapsed * 1000.0


def windows_run(args, wine, target_args, client):
    """One session of `client(port)` against a virtual-target started with `target_args`."""
    vt = os.path.join(args.build, "tools", "virtual-target", "virtual-target")
    prefix = ["taskset", "-c", str(args.pin)] if args.pin is not None else []
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "report.json")
        target = subprocess.Popen(prefix + [vt] + target_args + ["--report", report], stdout=subprocess.PIPE,
                                  text=True)
        try:
            port = wine.com_port(target.stdout.readline().strip())
            process_ms = wine.run(client(port), prefix, tmp)
            # The board stays until told to go; then it writes its report.
            target.terminate()
            target.wait(timeout=60)
        finally:
            if target.poll() is None:
                target.kill()
                target.wait()
        with open(report) as f:
            rep = json.load(f)
    return {"session_ms": rep["sessionMs"], "wire_ms": rep["wireTimeMs"], "process_ms": process_ms}


def windows_pairs(args, wine, name, target_args, client, floor):
    """Client and floor in turns; the medians and the median of the turns' ratios."""
    turns = []
    for _ in range(args.runs):
        turns.append((windows_run(args, wine, target_args, client), windows_run(args, wine, target_args, floor)))
    # An unpaced floor can end within the simulator's clock tick.
    ratios = [c["session_ms"] / f["session_ms"] for c, f in turns if f["session_ms"] > 0]
    ratio = statistics.median(ratios) if ratios else float("nan")
    print("%s; median of %d turns" % (name, args.runs))
    for label, index in (("client", 0), ("floor", 1)):
        m = {k: statistics.median(t[index][k] for t in turns) for k in turns[0][index]}
        print("  %-7s session %9.1f ms  (wire %8.1f ms, session/wire %.4f)  process %9.1f ms"
              % (label, m["session_ms"], m["wire_ms"], m["session_ms"] / m["wire_ms"] if m["wire_ms"] else 0,
                 m["process_ms"]))
    print("  client / floor session: %.4f (goal 1.05)" % ratio)
    return ratio


def windows_table(args, hexfile, tmp):
    build_windows = args.windows_build or os.path.join(ROOT, "build-windows")
    wine = Wine(build_windows, args.pin)
    quellmark = wine.program("quellmark-cli.exe")
    marlisk = wine.program("marlisk-cli.exe")
    floor = wine.program("reference-host.exe")
    hex_path = wine.windows_path(hexfile)
    summary = []
    for baud in args.baud or [115200]:
        ratio = windows_pairs(
            args, wine, "quellmark-cli.exe anywhere, 64 KiB in 16-byte records at %d baud" % baud,
            ["--mode", "bootstrap", "--baud", str(baud)],
            lambda port: [quellmark, "--port", port, "--baud", str(baud), "anywhere", hex_path],
            lambda port: [floor, port, hex_path])
        summary.append("quellmark-cli.exe %d %.4f" % (baud, ratio))

    for baud, size in ((115200, args.upload_size), (0, args.unpaced_size)):
        program = os.path.join(tmp, "program-%d.bin" % size)
        data = bytes((i * 31 + (i >> 9)) & 0xFF for i in range(size))
        with open(program, "wb") as f:
            f.write(data)
        # The floor writes what marlisk-cli sends: the command, then the program.
        loaded = os.path.join(tmp, "load-%d.bin" % size)
        with open(loaded, "wb") as f:
            f.write(b"LOAD\r" + data)
        paced = ["--baud", str(baud)] if baud else []
        ratio = windows_pairs(
            args, wine, "marlisk-cli.exe upload, %d bytes, %s" % (size, "%d baud" % baud if baud else "unpaced"),
            ["--mode", "monitor"] + paced,
            lambda port: [marlisk, "--port", port, "--baud", str(baud or 115200), "--send", "LOAD\\r", "upload",
                          wine.windows_path(program)],
            lambda port: [floor, "--upload", port, wine.windows_path(loaded)])
        summary.append("marlisk-cli.exe upload %s %.4f" % (baud or "unpaced", ratio))
    print("windows client/floor session: " + "; ".join(summary))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--baud", type=int, action="append")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pin", type=int, help="run both programs on this one processor")
    parser.add_argument("--merged", action="store_true",
                        help="plain against --merge-records 255, with and without an adapter turn-around")
    parser.add_argument("--window", action="store_true",
                        help="the main window's merged download against quellmark-cli's")
    parser.add_argument("--windows", action="store_true",
                        help="the Windows programs under Wine against the Win32 reference host")
    parser.add_argument("--windows-build", help="the Windows build (default: build-windows)")
    parser.add_argument("--upload-size", type=int, default=65536, help="bytes of the --windows paced upload")
    parser.add_argument("--unpaced-size", type=int, default=1048571, help="bytes of the --windows unpaced upload")
    args = parser.parse_args()
    bauds = args.baud or [115200, 9600]
    with tempfile.TemporaryDirectory() as tmp:
        hexfile = os.path.join(tmp, "64k.hex")
        make_hex(hexfile)
        if args.merged:
            merged_table(args, hexfile)
            return
        if args.window:
            window_table(args, hexfile)
            return
        if args.windows:
            windows_table(args, hexfile, tmp)
            return
        summary = []
        for baud in bauds:
            cli, ref = [], []
            for _ in range(args.runs):
                cli.append(run_once(args.build, hexfile, baud, "cli", args.pin))
                ref.append(run_once(args.build, hexfile, baud, "ref", args.pin))
            c, r = median(cli), median(ref)
            print("baud %6d: records %d, wire %.1f ms" % (baud, c["records"], c["wire_ms"]))
            for name, m in (("quellmark-cli", c), ("reference-host", r)):
                print("  %-14s session %.1f ms, ratio %.4f, host gap mean %.0f us, p99 %.0f us, "
                      "simulator late %.0f us (median of %d)"
                      % (name, m["session_ms"], m["ratio"], m["gap_mean_us"], m["gap_p99_us"],
                         m["late_mean_us"], args.runs))
            over = statistics.median(a["session_ms"] / b["session_ms"] for a, b in zip(cli, ref))
            print("  quellmark-cli / reference-host session: %.4f" % over)
            summary.append("%d: ratio %.4f (floor %.4f) p99 %.0f us, cli/floor %.4f"
                           % (baud, c["ratio"], r["ratio"], c["gap_p99_us"], over))
        print("loader session/wire: " + "; ".join(summary))


if __name__ == "__main__":
    main()
