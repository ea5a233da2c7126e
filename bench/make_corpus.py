#!/usr/bin/env python3
"""Writes a seeded benchmark corpus: about 20,000 files of mixed kinds and
sizes in nested folders, with a few EICAR test files.

  make_corpus.py FOLDER [--files N] [--seed S] [--big-script MB]
  make_corpus.py FOLDER --small N [--seed S]

--big-script adds one script file of that many megabytes (the memory test).
--small writes N text files of about 200 bytes in 50 folders instead: the
set on which the per-file cost shows.
"""
import argparse
import os
import random

EICAR = rb"X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"

# kind, share, extension choices, size range in bytes
KINDS = [
    ("text", 0.40, [".txt", ".ini", ".log", ".csv", ".xml"], (100, 8 * 1024)),
    ("document", 0.15, [".doc", ".rtf", ".txt", ".cfg"], (8 * 1024, 100 * 1024)),
    ("executable", 0.15, [".exe", ".dll", ".scr", ".com"], (10 * 1024, 300 * 1024)),
    ("media", 0.12, [".jpg", ".mp3", ".png", ".avi", ".zip"], (10 * 1024, 300 * 1024)),
    ("binary", 0.10, [".dat", ".bin", ".db"], (130 * 1024, 600 * 1024)),
    ("script", 0.08, [".vbs", ".bat", ".js", ".cmd"], (200, 6 * 1024)),
]


def body(rng, kind, size):
    if kind == "executable":
        head = b"MZ" + bytes(rng.getrandbits(8) for _ in range(62))
        return head + rng.randbytes(size - len(head))
    if kind in ("text", "document", "script"):
        words = [b"alpha", b"beta", b"gamma", b"delta", b"set ", b"echo ", b"Dim x\r\n", b"\r\n"]
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words)
        return bytes(out[:size])
    return rng.randbytes(size)


def small_set(folder, count, rng):
    for n in range(count):
        sub = os.path.join(folder, "set%02d" % (n % 50))
        os.makedirs(sub, exist_ok=True)
        size = rng.randint(150, 250)
        with open(os.path.join(sub, "note%05d.txt" % n), "wb") as f:
            f.write(body(rng, "text", size))
    print("%d small files in %s" % (count, folder))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=20261212)
    ap.add_argument("--big-script", type=int, default=0, metavar="MB")
    ap.add_argument("--small", type=int, default=0, metavar="N")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    if args.small:
        small_set(args.folder, args.small, rng)
        return

    folders = [args.folder]
    for i in range(400):  # nested: each new folder hangs under an earlier one
        parent = rng.choice(folders)
        folders.append(os.path.join(parent, "dir%03d" % i))
    for f in folders:
        os.makedirs(f, exist_ok=True)

    cumulative, total = [], 0.0
    for kind in KINDS:
        total += kind[1]
        cumulative.append((total, kind))
    written = 0
    for n in range(args.files):
        r = rng.random() * total
        kind = next(k for c, k in cumulative if r <= c)
        name, _, exts, (lo, hi) = kind
        size = rng.randint(lo, hi)
        path = os.path.join(rng.choice(folders), "%s%05d%s" % (name, n, rng.choice(exts)))
        data = EICAR if n % 4000 == 17 else body(rng, name, size)
        with open(path, "wb") as f:
            f.write(data)
        written += len(data)

    if args.big_script:
        path = os.path.join(args.folder, "huge-script.vbs")
        line = b"WScript.Echo \"this is a long script line\"\r\n"
        with open(path, "wb") as f:
            chunk = line * (1024 * 1024 // len(line))
            for _ in range(args.big_script):
                f.write(chunk)
        written += os.path.getsize(path)
    print("%d files, %.1f MB in %s" % (args.files + (1 if args.big_script else 0), written / 1e6, args.folder))


if __name__ == "__main__":
    main()
