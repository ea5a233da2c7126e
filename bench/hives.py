#!/usr/bin/env python3
"""Measures the scan of an attached Windows installation with a large SOFTWARE hive.

  bench/hives.py [--folder DIR] [--megabytes N] [--runs N]

Builds quelmav-scan and the hive store's benchmark tool (Release), lays out an
installation whose SOFTWARE hive is about N MB (default 50) when it is missing,
then prints, each the best of the runs:
  - the registry scan of quelmav-scan --windows-root (wall time, peak RSS);
  - a walk of the whole hive through the store, with the part of the memory
    that is the mapped hive file;
  - one change of a value (a backup, the hive loaded, written and renamed).
"""
import argparse
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(peakrss, cmd, env):
    done = subprocess.run([peakrss] + cmd, env=env, stderr=subprocess.PIPE, text=True, check=True)
    fields = dict(f.split("=") for f in done.stderr.strip().splitlines()[-1].split())
    if int(fields["status"]) not in (0, 1):
        sys.exit("%s failed with status %s" % (cmd, fields["status"]))
    return float(fields["wall_s"]), int(fields["peak_rss_kb"]) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", default="/tmp/quelmav-bench-windows")
    ap.add_argument("--megabytes", type=int, default=50)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    build = os.path.join(ROOT, "build-bench-hives")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUELMAV_GUI=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j2", "--target", "quelmav-scan", "quelm_hive_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    peakrss = os.path.join(build, "peakrss")
    subprocess.run(["cc", "-O2", "-o", peakrss, os.path.join(ROOT, "bench", "peakrss.c")], check=True)
    tool = os.path.join(build, "tests", "quelm_hive_bench")

    if not os.path.isdir(args.folder):
        subprocess.run([tool, "make", args.folder, str(args.megabytes)], check=True)
    env = dict(os.environ, QUELMAV_HOME=os.path.join(build, "bench-home"))
    scan = [os.path.join(build, "quelmav-scan"), "--windows-root", args.folder, "--json"]
    timed(peakrss, scan, env)  # warm the page cache
    runs = [timed(peakrss, scan, env) for _ in range(args.runs)]
    print("registry scan (quelmav-scan --windows-root): %.2f s, peak RSS %.1f MB" %
          (min(r[0] for r in runs), max(r[1] for r in runs)))
    print(subprocess.run([tool, "scan", args.folder], check=True, stdout=subprocess.PIPE, text=True).stdout, end="")

    copy = args.folder + "-changed"
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(args.folder, copy)
    try:
        print(subprocess.run([tool, "write", copy], check=True, stdout=subprocess.PIPE, text=True).stdout, end="")
    finally:
        shutil.rmtree(copy, ignore_errors=True)


if __name__ == "__main__":
    main()
