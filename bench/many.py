#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Documents per second: tessarn-batch over many small documents, one at a time and in parallel.

    bench/many.py [--docs N] [--pages P] [--reps R] [--jobs J] [--no-memory]

Writes N small documents (default 1,000 of 3 Letter pages, bench/corpus.py's synthetic pages)
into build/bench/many/in, then runs

    tessarn-batch --inputs-from LIST -0 --output-dir OUT --operation page-numbers --jobs J

with J = 1 and J = the number of cores this process may use (or --jobs), R rounds each,
interleaved (1, J, 1, J, ...) so that a slow spell of the machine hits both alike. Every run must
exit 0 and its --report must list every document as ok with a field on each page; otherwise the
row shows the failure instead of a time. Prints documents per second (from the median wall time
of the whole process, start-up included) and the scaling ratio, and writes them to
build/bench/many.md. The goal is near-linear scaling up to the number of cores; nothing here is a
pass or fail.

Every save is flushed to disk (fsync of the file and of its folder), and on small documents those
flushes, which the file system serialises in its journal, set the pace long before the cores do.
So the same runs are repeated in a folder in memory (/dev/shm, where a flush costs nothing): that
row shows how the work itself scales, the disk row what a real folder gives. --no-memory skips it.

Environment: TESSARN_BATCH (default build/bin/tessarn-batch).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
WORK = ROOT / "build" / "bench" / "many"
sys.path.insert(0, str(BENCH))
sys.dont_write_bytecode = True  # no __pycache__ left in bench/ by the import below
from corpus import synthetic_pdf  # noqa: E402


def make_documents(work: Path, count: int, pages: int) -> Path:
    """The inputs, rewritten only when their count or size changed, and a NUL-separated list."""
    folder = work / "in"
    stamp = work / "stamp"
    wanted = f"{count} {pages}\n"
    if not (stamp.exists() and stamp.read_text() == wanted):
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        body = synthetic_pdf(pages)
        for i in range(count):
            (folder / f"doc-{i:05d}.pdf").write_bytes(body)
        stamp.write_text(wanted)
    listing = work / "list"
    listing.write_bytes(b"".join(b"%s\0" % bytes(p) for p in sorted(folder.glob("*.pdf"))))
    return listing


def run_once(batch: str, work: Path, listing: Path, jobs: int, count: int,
             pages: int) -> tuple[float, str]:
    """Wall seconds of one run, and "" or why its result does not count."""
    out = work / f"out-{jobs}"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    report = work / f"report-{jobs}.json"
    argv = [batch, "--inputs-from", str(listing), "-0", "--output-dir", str(out),
            "--operation", "page-numbers", "--jobs", str(jobs), "--report", str(report)]
    start = time.perf_counter()
    proc = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        return seconds, f"exit {proc.returncode}: {proc.stderr.decode(errors='replace')[:200]}"
    documents = json.loads(report.read_text())["documents"]
    wrong = [d["input"] for d in documents if d["status"] != "ok" or d["fields"] != pages]
    if len(documents) != count or wrong:
        return seconds, f"{len(wrong)} of {len(documents)} documents not ok"
    return seconds, ""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--docs", type=int, default=1000)
    parser.add_argument("--pages", type=int, default=3)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--no-memory", action="store_true")
    args = parser.parse_args()

    batch = os.environ.get("TESSARN_BATCH", str(ROOT / "build" / "bin" / "tessarn-batch"))
    if not os.access(batch, os.X_OK):
        print(f"many.py: {batch} is missing: build it first (make build)", file=sys.stderr)
        return 1
    places = [("disk", WORK)]
    if not args.no_memory and Path("/dev/shm").is_dir():
        places.append(("memory", Path("/dev/shm") / f"tessarn-bench-many-{os.getuid()}"))
    levels = [1] if args.jobs == 1 else [1, args.jobs]

    lines = [f"Documents per second, {args.docs} documents of {args.pages} pages, page numbers, "
             f"median of {args.reps} (whole process, start-up included)", "",
             "| folder | --jobs | seconds | documents/s | vs --jobs 1 |", "|---|---|---|---|---|"]
    failed = False
    for place, work in places:
        listing = make_documents(work, args.docs, args.pages)
        seconds = {jobs: [] for jobs in levels}
        failures = {}
        for _ in range(args.reps):
            for jobs in levels:
                took, failure = run_once(batch, work, listing, jobs, args.docs, args.pages)
                if failure:
                    failures[jobs] = failure
                seconds[jobs].append(took)
        rate = {}
        for jobs in levels:
            if jobs in failures:
                lines.append(f"| {place} | {jobs} | {failures[jobs]} | | |")
                continue
            median = statistics.median(seconds[jobs])
            rate[jobs] = args.docs / median
            ratio = f"{rate[jobs] / rate[1]:.2f}x" if 1 in rate else ""
            lines.append(f"| {place} | {jobs} | {median:.2f} | {rate[jobs]:.0f} | {ratio} |")
        failed = failed or bool(failures)
        if place == "memory":
            shutil.rmtree(work, ignore_errors=True)
    lines += ["", f"Goal: near {args.jobs}x at --jobs {args.jobs}, linear up to the number of "
              "cores (the memory row; the disk row is bound by the flushes)"]
    text = "\n".join(lines) + "\n"
    print(text, end="")
    (ROOT / "build" / "bench" / "many.md").write_text(text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
