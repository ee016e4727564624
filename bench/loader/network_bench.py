#!/usr/bin/env python3
"""Loader through a network serial port: quellmark-cli "anywhere" against
virtual-target behind ser2net on the loopback, against the same run on the
pseudo-terminal directly.

Downloads the loader benchmark's 64 KiB Intel-hex file in 16-byte records at
115200 baud (paced by the simulator), plain and with --merge-records 255, over
the pty itself, over ser2net's RFC 2217 port (rfc2217://) and over its raw TCP
port (socket://). ser2net runs with "chardelay: false", as the README
advises; one more case shows its default, which holds every answer from the
board for at least a millisecond. Each session time, less the closing 2000 ms,
is shown as a ratio to the direct run's of the same round (target: at most 1.05
plain). reference-host, the least any client can do, runs the plain download
over the pty and over the raw TCP port too: its own ratio is what ser2net's
two extra hops per record cost any client on this machine.

usage: network_bench.py [--build DIR] [--runs N] [--pin CPU]
The last line holds the ratios.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from loader_bench import ROOT, make_hex

BAUD = 115200


def ser2net_program():
    found = shutil.which("ser2net") or shutil.which("ser2net", path="/usr/sbin:/usr/local/sbin:/sbin")
    if not found:
        sys.exit("ser2net is not installed (scripts/install-deps.sh installs it)")
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    local = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        next(table)
        return any(line.split()[1] == local and line.split()[3] == "0A" for line in table)


class Ser2net:
    """ser2net in front of `device` on a free port of 127.0.0.1."""

    def __init__(self, device, accepter, chardelay, folder, prefix):
        self.port = free_port()
        config = os.path.join(folder, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("connection: &board\n"
                    "    accepter: %s,127.0.0.1,%d\n"
                    "    connector: serialdev,%s,%dn81,local\n" % (accepter, self.port, device, BAUD))
            if not chardelay:
                f.write("    options:\n      chardelay: false\n")
        self.process = subprocess.Popen(prefix + [ser2net_program(), "-n", "-d", "-u", "-P",
                                                  os.path.join(folder, "ser2net.pid"), "-c", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit("ser2net did not start: %s" % self.process.stderr.read().decode())
            time.sleep(0.01)

    def stop(self):
        self.process.kill()
        self.process.wait()


# (name, URL scheme or None for the pty itself, ser2net accepter, chardelay)
PORTS = (
    ("pty", None, None, False),
    ("rfc2217", "rfc2217", "telnet(rfc2217),tcp", False),
    ("socket", "socket", "tcp", False),
    ("rfc2217, ser2net's default chardelay", "rfc2217", "telnet(rfc2217),tcp", True),
)
RECORDS = (("plain", ()), ("merged 255", ("--merge-records", "255")))
# The reference client's cases: plain records only.
REFERENCE_PORTS = (PORTS[0], PORTS[2])
REFERENCE = ("plain, reference client", None)


def session(args, hexfile, port_case, cli_options):
    """One download: the simulator, ser2net in front of it unless the client
    takes the pty itself, and quellmark-cli."""
    _, scheme, accepter, chardelay = port_case
    prefix = ["taskset", "-c", str(args.pin)] if args.pin is not None else []
    vt = os.path.join(args.build, "tools", "virtual-target", "virtual-target")
    cli = os.path.join(args.build, "loader", "cli", "quellmark-cli")
    reference = cli_options is None
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "report.json")
        target = subprocess.Popen(prefix + [vt, "--mode", "bootstrap", "--baud", str(BAUD), "--report", report],
                                  stdout=subprocess.PIPE, text=True)
        server = None
        try:
            port = target.stdout.readline().strip()
            if scheme is not None:
                server = Ser2net(port, accepter, chardelay, tmp, prefix)
                port = "%s://127.0.0.1:%d" % (scheme, server.port)
            if reference:
                command = prefix + [os.path.join(args.build, "bench", "loader", "reference-host"), port, hexfile]
            else:
                command = prefix + [cli, "--port", port, "--baud", str(BAUD)] + list(cli_options) + ["anywhere",
                                                                                                    hexfile]
            start = time.monotonic()
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            elapsed = time.monotonic() - start
            # The board stays until told to go; then it writes its report.
            target.terminate()
            target.wait(timeout=30)
        finally:
            if server:
                server.stop()
            if target.poll() is None:
                target.kill()
                target.wait()
        if run.returncode != 0:
            sys.exit("%s failed (%d): %s%s" % (command[len(prefix)], run.returncode, run.stdout[-400:], run.stderr))
        with open(report) as f:
            rep = json.load(f)
    return {
        "wire_ms": rep["wireTimeMs"],
        # quellmark-cli ends with its 2 s closing wait; the reference does not.
        "session_ms": elapsed * 1000.0 - (0.0 if reference else 2000.0),
        "gap_mean_us": rep["hostGaps"]["meanUs"],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pin", type=int, help="run every program on this one processor")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        hexfile = os.path.join(tmp, "64k.hex")
        make_hex(hexfile)
        runs = {(p, r): [] for p in PORTS for r in RECORDS}
        runs.update({(p, REFERENCE): [] for p in REFERENCE_PORTS})
        # Round by round, so a slow spell of the machine touches every case alike.
        for _ in range(args.runs):
            for key in runs:
                runs[key].append(session(args, hexfile, key[0], key[1][1]))
    print("64 KiB in 16-byte records at %d baud through ser2net on the loopback; median of %d"
          % (BAUD, args.runs))
    print("  %-38s %-11s %10s %11s %12s %12s" % ("port", "records", "wire ms", "session ms", "host gap us",
                                                 "/ pty"))
    summary = []
    for records in RECORDS + (REFERENCE,):
        direct = runs[(PORTS[0], records)]
        for port in (REFERENCE_PORTS if records is REFERENCE else PORTS):
            mine = runs[(port, records)]
            m = {k: statistics.median(r[k] for r in mine) for k in mine[0]}
            ratio = statistics.median(a["session_ms"] / b["session_ms"] for a, b in zip(mine, direct))
            print("  %-38s %-11s %10.1f %11.1f %12.0f %12.4f"
                  % (port[0], records[0], m["wire_ms"], m["session_ms"], m["gap_mean_us"], ratio))
            if port[1] is not None:
                summary.append("%s %s %.4f" % (port[0], records[0], ratio))
    print("network session / pty session: " + "; ".join(summary) + " (target 1.05 plain)")


if __name__ == "__main__":
    main()
