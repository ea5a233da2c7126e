#!/usr/bin/env python3
"""Memory and time of the registry tools and of loading user signature files.

  bench/registry.py [--build DIR] [--reg-mb N] [--xvd-mb N] [--depth N]

Uses the programs of an existing build (default: build). Prints, each
measured by the small peakrss wrapper:
  - quelmav-reg import of a .reg file of about N MB (many small values and
    one large one), and export of the same key;
  - quelmav-scan of one small file with an MD5.xvd of about N MB (the load
    of the user file dominates);
  - import, query /s, export and a registry scan of a key N levels deep
    under HKCU\\...\\Run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEAKRSS = None


def timed(cmd, env):
    done = subprocess.run([PEAKRSS] + cmd, env=env, stderr=subprocess.PIPE, text=True)
    fields = dict(f.split("=") for f in done.stderr.strip().splitlines()[-1].split())
    return float(fields["wall_s"]), int(fields["peak_rss_kb"]) / 1024.0, int(fields["status"])


def report(what, result, size_mb=None):
    wall, rss, status = result
    extra = "  (%.1f MB input, RSS %.2fx)" % (size_mb, rss / size_mb) if size_mb else ""
    print("%-34s %8.2f s  peak RSS %8.1f MB  status %d%s" % (what, wall, rss, status, extra))


def write_reg(path, mb):
    big = 4 << 20  # the largest value: 4 MB of bytes
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeffWindows Registry Editor Version 5.00\r\n\r\n")
        written, k = 0, 0
        while written < mb << 20:
            block = "[HKEY_CURRENT_USER\\Software\\Bench\\Key%06d]\r\n" % k
            block += "".join('"Value%03d"="some text for value %d of key %d"\r\n' % (v, v, k) for v in range(50))
            f.write(block)
            written += 2 * len(block)
            k += 1
        f.write("[HKEY_CURRENT_USER\\Software\\Bench\\Big]\r\n\"Blob\"=hex:")
        f.write(",".join(["ab"] * big))
        f.write("\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--reg-mb", type=int, default=94)
    ap.add_argument("--xvd-mb", type=int, default=282)
    ap.add_argument("--depth", type=int, default=50000)
    args = ap.parse_args()
    global PEAKRSS
    PEAKRSS = os.path.join(args.build, "peakrss")
    subprocess.run(["cc", "-O2", "-o", PEAKRSS, os.path.join(ROOT, "bench", "peakrss.c")], check=True)
    reg = os.path.join(args.build, "quelmav-reg")
    scan = os.path.join(args.build, "quelmav-scan")
    work = tempfile.mkdtemp(prefix="quelmav-regbench-")
    try:
        env = dict(os.environ, QUELMAV_HOME=os.path.join(work, "home"))
        regfile = os.path.join(work, "big.reg")
        write_reg(regfile, args.reg_mb)
        size = os.path.getsize(regfile) / 1048576.0
        report("import %d MB .reg" % args.reg_mb, timed([reg, "import", regfile], env), size)
        report("export it again", timed([reg, "export", "HKCU\\Software\\Bench", os.path.join(work, "out.reg"), "/y"],
                                        env), size)

        xenv = dict(os.environ, QUELMAV_HOME=os.path.join(work, "xvd"))
        os.makedirs(xenv["QUELMAV_HOME"])
        small = os.path.join(work, "small.txt")
        with open(small, "w") as f:
            f.write("hello")
        report("scan, no user file", timed([scan, small], xenv))
        xvd = os.path.join(xenv["QUELMAV_HOME"], "MD5.xvd")
        with open(xvd, "w", newline="") as f:
            n = 0
            while f.tell() < args.xvd_mb << 20:
                f.write("".join("%032x|Trojan|Bench.Name.%d\r\n" % (i * 2654435761 % (1 << 128), i)
                                for i in range(n, n + 10000)))
                n += 10000
        size = os.path.getsize(xvd) / 1048576.0
        report("scan with %d MB MD5.xvd (%d rows)" % (args.xvd_mb, n), timed([scan, small], xenv), size)

        denv = dict(os.environ, QUELMAV_HOME=os.path.join(work, "deep"))
        deep = os.path.join(work, "deep.reg")
        key = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run" + "\\d" * args.depth
        with open(deep, "w", newline="") as f:
            f.write("REGEDIT4\r\n[%s]\r\n\"v\"=\"x\"\r\n" % key)
        report("import %d-deep key" % args.depth, timed([reg, "import", deep], denv))
        report("query /s of it", timed([reg, "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                        "/s"], denv))
        report("export of it", timed([reg, "export", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                      os.path.join(work, "deep-out.reg"), "/y"], denv))
        report("registry scan with it", timed([scan, "--registry", small], denv))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
