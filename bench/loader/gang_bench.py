#!/usr/bin/env python3
"""Gang download: one quellmark-cli loading several boards at once.

Loads the loader benchmark's 64 KiB hex file (16-byte records) into N
virtual-targets at once with one quellmark-cli (one --port per board), and
into a single virtual-target alone, and compares the total times. The boards
run concurrently on one event loop, so the gang should take hardly longer
than one board. Each run is checked: exit status 0, every simulator got the
whole file.

usage: gang_bench.py [--build DIR] [--boards 8] [--baud 115200] [--runs N]
The last line holds the median times and their ratio.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from loader_bench import make_hex  # noqa: E402  the same file as the loader benchmark

CLOSING_MS = 2000.0  # the supervision period after the last answer


def run_once(build, hexfile, baud, boards):
    vt = os.path.join(build, "tools", "virtual-target", "virtual-target")
    cli = os.path.join(build, "loader", "cli", "quellmark-cli")
    with tempfile.TemporaryDirectory() as tmp:
        targets, reports = [], []
        try:
            for i in range(boards):
                report = os.path.join(tmp, "report%d.json" % i)
                targets.append(subprocess.Popen([vt, "--mode", "bootstrap", "--baud", str(baud), "--report", report],
                                                stdout=subprocess.PIPE, text=True))
                reports.append(report)
            command = [cli, "--baud", str(baud), "--log-dir", os.path.join(tmp, "logs")]
            for target in targets:
                command += ["--port", target.stdout.readline().strip()]
            command += ["anywhere", hexfile]
            start = time.monotonic()
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            elapsed = time.monotonic() - start
            for target in targets:
                # The board stays until told to go; then it writes its report.
                target.terminate()
                target.wait(timeout=30)
        finally:
            for target in targets:
                if target.poll() is None:
                    target.kill()
                    target.wait()
        if run.returncode != 0:
            sys.exit("quellmark-cli failed (%d): %s%s" % (run.returncode, run.stdout[-800:], run.stderr))
        records = []
        for report in reports:
            with open(report) as f:
                rep = json.load(f)
            if not rep["eofReceived"]:
                sys.exit("a board did not get the whole file: %s" % report)
            records.append(rep["records"])
    return {"total_ms": elapsed * 1000.0, "session_ms": elapsed * 1000.0 - CLOSING_MS, "records": records[0]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--boards", type=int, default=8)
    parser.add_argument("--baud", type=int, default=115200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        hexfile = os.path.join(tmp, "64k.hex")
        make_hex(hexfile)
        single, gang, ratios = [], [], []
        for _ in range(args.runs):
            one = run_once(args.build, hexfile, args.baud, 1)
            many = run_once(args.build, hexfile, args.baud, args.boards)
            single.append(one)
            gang.append(many)
            ratios.append(many["total_ms"] / one["total_ms"])
            print("  one board %.0f ms, %d boards %.0f ms, ratio %.4f"
                  % (one["total_ms"], args.boards, many["total_ms"], ratios[-1]))
    one = statistics.median(r["total_ms"] for r in single)
    many = statistics.median(r["total_ms"] for r in gang)
    one_session = statistics.median(r["session_ms"] for r in single)
    many_session = statistics.median(r["session_ms"] for r in gang)
    print("baud %d, %d records per board, median of %d runs" % (args.baud, single[0]["records"], args.runs))
    print("  without the closing %.0f ms: one board %.0f ms, %d boards %.0f ms, ratio %.4f"
          % (CLOSING_MS, one_session, args.boards, many_session, many_session / one_session))
    print("gang total: one board %.0f ms, %d boards %.0f ms, ratio %.4f (median of the runs' ratios %.4f)"
          % (one, args.boards, many, many / one, statistics.median(ratios)))


if __name__ == "__main__":
    main()
