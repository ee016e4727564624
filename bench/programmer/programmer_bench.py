#!/usr/bin/env python3
"""Programmer throughput: marlisk-cli upload and verify against virtual-target.

Unpaced (the pseudo-terminal as fast as it goes): the host's cost of an upload
and a verification of 1 MiB (1,048,571 bytes, the most a verification takes).
Verify includes its 300 ms quiet wait after the carriage return; the figure
without it is given too.

Paced (--baud, default 115200): the upload's time until the monitor has the
last byte, against the pure wire time of what was sent (10 bit times per
byte). The monitor says "OK n" 500 ms after the last byte; that and the few
bytes of the message are taken off. A pseudo-terminal buffers what the client
writes, so marlisk-cli itself ends before the wire does; its own run time is
shown as well.

usage: programmer_bench.py [--build DIR] [--size BYTES] [--paced-size BYTES]
                           [--baud RATE] [--runs N]
The last line holds the figures and the ratio.
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
QUIET_S = 0.300
LOAD_SILENCE_S = 0.500


def programs(build):
    return (os.path.join(build, "tools", "virtual-target", "virtual-target"),
            os.path.join(build, "programmer", "cli", "marlisk-cli"))


def wait_for(fd, text, timeout):
    """Reads the line from our side until `text` has come; returns the time."""
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit("no %r from the monitor within %.0f s (got %r)" % (text, timeout, seen[-200:]))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                seen += os.read(fd, 65536)
            except BlockingIOError:
                pass
    return time.monotonic()


def cli(cli_path, args):
    start = time.monotonic()
    run = subprocess.run([cli_path] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    return run, elapsed


def run_once(build, program, size, baud):
    vt, cli_path = programs(build)
    args = [vt, "--mode", "monitor"]
    if baud:
        args += ["--baud", str(baud)]
    target = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    fd = -1
    try:
        device = target.stdout.readline().strip()
        # Our own descriptor shows when the monitor has finished the load.
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        link = ["--port", device] + (["--baud", str(baud)] if baud else [])
        start = time.monotonic()
        up, up_s = cli(cli_path, link + ["--send", "LOAD\\r", "upload", program])
        if up.returncode != 0:
            sys.exit("upload failed (%d): %s" % (up.returncode, up.stderr.decode(errors="replace")))
        message = ("\r\nOK %d\r\n> " % size).encode()
        ok_at = wait_for(fd, message, 60 + (size * 10.0 / baud if baud else 0))
        reply_s = len(message) * 10.0 / baud if baud else 0.0
        on_wire_s = ok_at - start - LOAD_SILENCE_S - reply_s

        ver, ver_s = cli(cli_path, link + ["verify", program])
        if ver.returncode != 0:
            sys.exit("verify failed (%d): %s%s" % (ver.returncode, ver.stdout.decode(), ver.stderr.decode()))
    finally:
        if fd >= 0:
            os.close(fd)
        try:
            # The board stays until told to go.
            target.terminate()
            target.wait(timeout=30)
        except subprocess.TimeoutExpired:
            target.kill()
            target.wait()
    sent = 1 + len("LOAD\r") + size
    return {
        "upload_cli_s": up_s,
        "upload_on_wire_s": on_wire_s,
        "upload_wire_s": sent * 10.0 / baud if baud else 0.0,
        "verify_s": ver_s,
        "verify_wire_s": (size + 5 + 4) * 10.0 / baud if baud else 0.0,
    }


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--size", type=int, default=1048571)
    parser.add_argument("--paced-size", type=int, default=131072)
    parser.add_argument("--baud", type=int, default=115200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        def program(size):
            path = os.path.join(tmp, "p%d.bin" % size)
            with open(path, "wb") as f:
                f.write(bytes((i * 31 + (i >> 9)) & 0xFF for i in range(size)))
            return path

        fast = [run_once(args.build, program(args.size), args.size, 0) for _ in range(args.runs)]
        print("unpaced %d bytes: upload %.3f s, verify %.3f s (%.3f s without the quiet wait) (median of %d)"
              % (args.size, median(fast, "upload_cli_s"), median(fast, "verify_s"),
                 median(fast, "verify_s") - QUIET_S, args.runs))

        paced = [run_once(args.build, program(args.paced_size), args.paced_size, args.baud)
                 for _ in range(args.runs)]
        up_ratio = median(paced, "upload_on_wire_s") / paced[0]["upload_wire_s"]
        ver_ratio = (median(paced, "verify_s") - QUIET_S) / paced[0]["verify_wire_s"]
        print("paced %d baud, %d bytes: upload on the wire %.3f s for %.3f s of wire time (marlisk-cli ends "
              "after %.3f s), verify %.3f s for %.3f s of wire time (median of %d)"
              % (args.baud, args.paced_size, median(paced, "upload_on_wire_s"), paced[0]["upload_wire_s"],
                 median(paced, "upload_cli_s"), median(paced, "verify_s"), paced[0]["verify_wire_s"], args.runs))
        print("programmer: unpaced upload %.3f s, verify %.3f s; paced upload/wire %.4f, verify/wire %.4f"
              % (median(fast, "upload_cli_s"), median(fast, "verify_s"), up_ratio, ver_ratio))


if __name__ == "__main__":
    main()
