#!/usr/bin/env python3
"""Benchmarks quelmav-scan against the floor program on a seeded corpus.

  bench/run.py [--corpus DIR] [--files N] [--big-script MB] [--runs N]

Builds both (Release), makes the corpus when missing, warms the page cache,
then runs each program N times and prints the best wall time, files/s, MB/s,
peak RSS and the ratio of quelmav-scan to the floor.
"""
import argparse
import os
import resource
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def corpus_size(folder):
    files, size = 0, 0
    for base, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for n in names:
            files += 1
            size += os.lstat(os.path.join(base, n)).st_size
    return files, size


PEAKRSS = None


def timed(cmd, env=None):
    """Wall seconds and peak RSS (MB) of one run of cmd, measured by the small
    peakrss wrapper so that this script's own memory does not count."""
    done = subprocess.run([PEAKRSS] + cmd, env=env or os.environ, stderr=subprocess.PIPE, text=True, check=True)
    fields = dict(f.split("=") for f in done.stderr.strip().splitlines()[-1].split())
    if int(fields["status"]) not in (0, 1):
        sys.exit("%s failed with status %s" % (cmd, fields["status"]))
    return float(fields["wall_s"]), int(fields["peak_rss_kb"]) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default="/tmp/quelmav-bench-corpus")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--big-script", type=int, default=0, metavar="MB")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    build = os.path.join(ROOT, "build-bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUELMAV_GUI=OFF", "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "quelmav-scan"], check=True, stdout=subprocess.DEVNULL)
    floor = os.path.join(build, "floor")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(ROOT, "bench", "floor.c")], check=True)
    global PEAKRSS
    PEAKRSS = os.path.join(build, "peakrss")
    subprocess.run(["cc", "-O2", "-o", PEAKRSS, os.path.join(ROOT, "bench", "peakrss.c")], check=True)

    if not os.path.isdir(args.corpus):
        extra = ["--big-script", str(args.big_script)] if args.big_script else []
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_corpus.py"), args.corpus,
                        "--files", str(args.files)] + extra, check=True)
    files, size = corpus_size(args.corpus)

    env = dict(os.environ, QUELMAV_HOME=os.path.join(build, "bench-home"))
    scan = [os.path.join(build, "quelmav-scan"), "--json", args.corpus]
    timed([floor, args.corpus])
    timed(scan, env)  # warm the page cache for both
    results = {}
    for name, cmd, e in (("floor", [floor, args.corpus], None), ("quelmav-scan", scan, env)):
        runs = [timed(cmd, e) for _ in range(args.runs)]
        results[name] = (min(r[0] for r in runs), max(r[1] for r in runs))

    print("corpus: %d files, %.1f MB (%s)" % (files, size / 1e6, args.corpus))
    for name, (wall, rss) in results.items():
        print("%-13s %7.2f s  %9.0f files/s  %8.1f MB/s  peak RSS %6.1f MB" %
              (name, wall, files / wall, size / 1e6 / wall, rss))
    print("ratio quelmav-scan / floor: %.2f" % (results["quelmav-scan"][0] / results["floor"][0]))


if __name__ == "__main__":
    main()
