#!/usr/bin/env python3
"""Benchmarks quelmav-scan against the floor program, side by side, in one run.

  bench/run.py [--corpus DIR] [--files N] [--small-set DIR] [--small N]
               [--big-script MB] [--runs N] [--gui-build DIR]

Builds quelmav-scan (Release) and the floor program, makes the corpora when
missing (the seeded mixed corpus and a set of small files), then measures with
a warm page cache:

  - the mixed corpus: the floor, quelmav-scan --jobs 1 and --jobs 2
    (goal: --jobs 2 at most 0.65 x --jobs 1), and the peak memory (goal: at
    most 32 MB);
  - that --jobs 1, 2 and 8 print byte-identical --json output;
  - the small-file set: quelmav-scan --jobs 1 against floor --md5, which does
    the same per-file work (goal: at most 1.2 x);
  - with --gui-build (a build folder with the windows), the main window's scan
    (from the committed path to the end of the run) against the command
    line's whole run of the same build, with the same phases (goal: at most
    1.1 x); the window program's start-up is printed beside it.

Then the same runs with a cold cache: as root through /proc/sys/vm/drop_caches
before each run; where that cannot be written, every file's cached data is
dropped with posix_fadvise (the folders' entries stay cached), and the output
says which.
"""
import argparse
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEAKRSS = None


def corpus_size(folder):
    files, size = 0, 0
    for base, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for n in names:
            files += 1
            size += os.lstat(os.path.join(base, n)).st_size
    return files, size


def timed(cmd, env=None):
    """Wall seconds and peak RSS (MB) of one run of cmd, measured by the small
    peakrss wrapper so that this script's own memory does not count."""
    done = subprocess.run([PEAKRSS] + cmd, env=env or os.environ, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    fields = dict(f.split("=") for f in done.stderr.strip().splitlines()[-1].split())
    if int(fields["status"]) not in (0, 1):
        sys.exit("%s failed with status %s" % (cmd, fields["status"]))
    return float(fields["wall_s"]), int(fields["peak_rss_kb"]) / 1024.0


def drop_caches(folders):
    """Empties the page cache for the folders; returns how."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return "drop_caches"
    except OSError:
        for folder in folders:
            for base, _, names in os.walk(folder):
                for n in names:
                    try:
                        fd = os.open(os.path.join(base, n), os.O_RDONLY | os.O_NONBLOCK)
                    except OSError:
                        continue
                    try:
                        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                    finally:
                        os.close(fd)
        return "fadvise"


def best(cmd, env, runs, cold_folders=None):
    """The best wall time and the largest peak RSS of `runs` runs."""
    results = []
    for _ in range(runs):
        if cold_folders:
            drop_caches(cold_folders)
        results.append(timed(cmd, env))
    return min(r[0] for r in results), max(r[1] for r in results)


def line(name, wall, rss, files, size):
    print("  %-24s %7.2f s  %9.0f files/s  %8.1f MB/s  peak RSS %6.1f MB" %
          (name, wall, files / wall, size / 1e6 / wall, rss))


def goal(text, value, limit):
    print("  %-52s %5.2f (goal <= %.2f) %s" % (text, value, limit, "met" if value <= limit else "NOT MET"))


def build(args):
    global PEAKRSS
    out = os.path.join(ROOT, "build-bench")
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
    subprocess.run(["cmake", "-S", ROOT, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUELMAV_GUI=OFF", "-DBUILD_TESTING=OFF"] + launcher, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", out, "--target", "quelmav-scan"], check=True, stdout=subprocess.DEVNULL)
    floor = os.path.join(out, "floor")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(ROOT, "bench", "floor.c"), "-lcrypto"], check=True)
    PEAKRSS = os.path.join(out, "peakrss")
    subprocess.run(["cc", "-O2", "-o", PEAKRSS, os.path.join(ROOT, "bench", "peakrss.c")], check=True)
    return out, floor


def make_corpora(args):
    maker = os.path.join(ROOT, "bench", "make_corpus.py")
    if not os.path.isdir(args.corpus):
        extra = ["--big-script", str(args.big_script)] if args.big_script else []
        subprocess.run([sys.executable, maker, args.corpus, "--files", str(args.files)] + extra, check=True)
    if not os.path.isdir(args.small_set):
        subprocess.run([sys.executable, maker, args.small_set, "--small", str(args.small)], check=True)


def identical_json(scan, env, corpus):
    outputs = {}
    for jobs in ("1", "2", "8"):
        outputs[jobs] = subprocess.run(scan + ["--jobs", jobs, "--json", corpus], env=env, stdout=subprocess.PIPE,
                                       check=False).stdout
    same = outputs["1"] == outputs["2"] == outputs["8"]
    print("  --json output of --jobs 1, 2 and 8: %s (%d bytes, %d lines)" %
          ("byte-identical" if same else "DIFFERENT", len(outputs["1"]), outputs["1"].count(b"\n")))
    return same


def window_scan(window, corpus, env, cold_folders=None):
    """The main window's scan of corpus: seconds from the committed path to
    the end of the run, seconds from the program's start to the window shown,
    and the whole process's wall time and peak RSS."""
    if cold_folders:
        drop_caches(cold_folders)
    done = subprocess.run([PEAKRSS, window, corpus], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, check=True)
    fields = dict(f.split("=") for f in done.stderr.strip().splitlines()[-1].split())
    if int(fields["status"]) != 0:
        sys.exit("%s failed with status %s" % (window, fields["status"]))
    words = done.stdout.replace(",", "").split()
    start_up = float(words[words.index("start-up") + 1])
    scan = float(words[words.index("scan") + 1])
    return scan, start_up, float(fields["wall_s"]), int(fields["peak_rss_kb"]) / 1024.0


def window_against_cli(gui, corpus, runs, cold_folders=None):
    window = os.path.join(gui, "tests", "quelm_window_bench")
    cli = os.path.join(gui, "quelmav-scan")
    if not (os.path.exists(window) and os.path.exists(cli)):
        print("  (no %s: build the windows to compare)" % window)
        return
    home = os.path.join(gui, "bench-home")
    env = dict(os.environ, QUELMAV_HOME=home, QT_QPA_PLATFORM="offscreen")
    # The window's phases without the memory scan: registry and boot sector.
    subprocess.run([os.path.join(gui, "quelmav-reg"), "add", "HKCU\\Software\\QuelmAntivirus", "/v", "ScanMemory",
                    "/t", "REG_DWORD", "/d", "0", "/f"], env=env, stdout=subprocess.DEVNULL, check=True)
    # Taken in turns, so that a slower spell of the machine falls on both.
    w_runs, c_runs = [], []
    for _ in range(runs):
        w_runs.append(window_scan(window, corpus, env, cold_folders))
        c_runs.append(best([cli, "--registry", "--autorun", "--json", corpus], env, 1, cold_folders))
    scan = min(r[0] for r in w_runs)
    start_up = min(r[1] for r in w_runs)
    w_wall, w_rss = min(r[2] for r in w_runs), max(r[3] for r in w_runs)
    c_wall, c_rss = min(r[0] for r in c_runs), max(r[1] for r in c_runs)
    files, size = corpus_size(corpus)
    line("window: scan (%s)" % os.path.basename(gui), scan, w_rss, files, size)
    line("command line (same build)", c_wall, c_rss, files, size)
    print("  window program: %.3f s to show the window, %.2f s from start to exit" % (start_up, w_wall))
    goal("window's scan / command line's whole run", scan / c_wall, 1.1)


def measure(title, args, floor, scan, env, cold):
    folders = [args.corpus, args.small_set] if cold else None
    files, size = corpus_size(args.corpus)
    print("%s: corpus %d files, %.1f MB (%s)" % (title, files, size / 1e6, args.corpus))
    rows = {}
    for name, cmd, e in (("floor", [floor, args.corpus], None),
                         ("quelmav-scan --jobs 1", scan + ["--jobs", "1", "--json", args.corpus], env),
                         ("quelmav-scan --jobs 2", scan + ["--jobs", "2", "--json", args.corpus], env)):
        rows[name] = best(cmd, e, args.runs, folders)
        line(name, rows[name][0], rows[name][1], files, size)
    goal("--jobs 2 / --jobs 1", rows["quelmav-scan --jobs 2"][0] / rows["quelmav-scan --jobs 1"][0], 0.65)
    goal("peak RSS of quelmav-scan, MB / 32", max(rows["quelmav-scan --jobs 1"][1],
                                                  rows["quelmav-scan --jobs 2"][1]) / 32.0, 1.0)

    small_files, small_size = corpus_size(args.small_set)
    print("  small-file set: %d files, %.1f MB (%s)" % (small_files, small_size / 1e6, args.small_set))
    f_wall, f_rss = best([floor, "--md5", args.small_set], None, args.runs, folders)
    s_wall, s_rss = best(scan + ["--jobs", "1", "--json", args.small_set], env, args.runs, folders)
    line("floor --md5", f_wall, f_rss, small_files, small_size)
    line("quelmav-scan --jobs 1", s_wall, s_rss, small_files, small_size)
    print("  per file: floor %.1f us, quelmav-scan %.1f us" % (f_wall / small_files * 1e6, s_wall / small_files * 1e6))
    goal("quelmav-scan / floor --md5 (small files)", s_wall / f_wall, 1.2)
    if args.gui_build:
        window_against_cli(args.gui_build, args.corpus, args.runs, folders)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default="/tmp/quelmav-bench-corpus")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--small-set", default="/tmp/quelmav-bench-small")
    ap.add_argument("--small", type=int, default=5000)
    ap.add_argument("--big-script", type=int, default=0, metavar="MB")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--gui-build", default=None, metavar="DIR")
    ap.add_argument("--no-cold", action="store_true")
    args = ap.parse_args()

    out, floor = build(args)
    make_corpora(args)
    env = dict(os.environ, QUELMAV_HOME=os.path.join(out, "bench-home"))
    scan = [os.path.join(out, "quelmav-scan")]
    # Warm the page cache for everything.
    for cmd in ([floor, args.corpus], [floor, "--md5", args.small_set], scan + ["--json", args.corpus]):
        timed(cmd, env)
    print("checks:")
    identical_json(scan, env, args.corpus)
    measure("warm cache", args, floor, scan, env, cold=False)
    if not args.no_cold:
        how = drop_caches([args.corpus, args.small_set])
        note = "drop_caches" if how == "drop_caches" else \
            "posix_fadvise per file: file data evicted, folder entries and inodes stay cached"
        measure("cold cache (%s)" % note, args, floor, scan, env, cold=True)


if __name__ == "__main__":
    main()
