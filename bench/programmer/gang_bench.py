#!/usr/bin/env python3
"""Gang flash: one marlisk-cli flashing several boards at once.

Flashes a 64 KiB program (upload with the monitor's LOAD, then the
verification on the same open port) into N virtual-target monitors at once
with one marlisk-cli (one --port per board), and into a single monitor
alone, in the same run, and compares the total times. The boards run
concurrently on one event loop, so the gang should take hardly longer than
one board. Each run is checked: exit status 0, and every board's log holds
the report of a flash verified equal.

usage: gang_bench.py [--build DIR] [--boards 4] [--baud 115200] [--size BYTES]
                     [--runs N]
The last line holds the median times and their ratio.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_once(build, program, size, baud, boards):
    vt = os.path.join(build, "tools", "virtual-target", "virtual-target")
    cli = os.path.join(build, "programmer", "cli", "marlisk-cli")
    with tempfile.TemporaryDirectory() as tmp:
        targets = []
        logs = os.path.join(tmp, "logs")
        try:
            for _ in range(boards):
                targets.append(subprocess.Popen([vt, "--mode", "monitor", "--baud", str(baud)],
                                                stdout=subprocess.PIPE, text=True))
            command = [cli, "--baud", str(baud), "--log-dir", logs]
            for target in targets:
                command += ["--port", target.stdout.readline().strip()]
            command += ["--send", "LOAD\\r", "flash", program]
            start = time.monotonic()
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            elapsed = time.monotonic() - start
        finally:
            for target in targets:
                target.terminate()
                try:
                    target.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    target.kill()
                    target.wait()
        if run.returncode != 0:
            sys.exit("marlisk-cli failed (%d): %s%s" % (run.returncode, run.stdout[-800:], run.stderr))
        equal = "%d Bytes of Flash Data Verified Correct as Sent\n" % size
        for name in os.listdir(logs):
            with open(os.path.join(logs, name)) as f:
                if f.read() != equal:
                    sys.exit("a board's log does not hold the equal report: %s" % name)
        if len(os.listdir(logs)) != boards:
            sys.exit("expected %d log files in %s" % (boards, logs))
    return elapsed * 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--boards", type=int, default=4)
    parser.add_argument("--baud", type=int, default=115200)
    parser.add_argument("--size", type=int, default=65536)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        program = os.path.join(tmp, "program.bin")
        with open(program, "wb") as f:
            f.write(bytes((i * 7 + (i >> 8)) & 0xFF for i in range(args.size)))
        single, gang, ratios = [], [], []
        for _ in range(args.runs):
            one = run_once(args.build, program, args.size, args.baud, 1)
            many = run_once(args.build, program, args.size, args.baud, args.boards)
            single.append(one)
            gang.append(many)
            ratios.append(many / one)
            print("  one board %.0f ms, %d boards %.0f ms, ratio %.4f" % (one, args.boards, many, ratios[-1]))
    # Upload and dump both cross the line: 10 bit times per byte each way.
    wire_ms = 2 * args.size * 10 * 1000.0 / args.baud
    one = statistics.median(single)
    many = statistics.median(gang)
    print("baud %d, %d bytes flashed and verified per board (wire time both ways %.0f ms), median of %d runs"
          % (args.baud, args.size, wire_ms, args.runs))
    print("gang flash: one board %.0f ms, %d boards %.0f ms, ratio %.4f (median of the runs' ratios %.4f)"
          % (one, args.boards, many, many / one, statistics.median(ratios)))


if __name__ == "__main__":
    main()
