#!/usr/bin/env python3
"""`code_diff` of two 20,000-line texts with 400 edits through norvala-headless, two builds (this
one and an older one) beside GNU `diff -u` on the same texts, each a fresh process pinned to one
core, in turn round by round. The host answering a trivial command is measured in the same round
and subtracted, so the figures are net of start-up. Prints each round's CPU (user + sys) and the
ratio to `diff -u`, then the medians and the median of the pair-by-pair ratios.

    python3 bench/code_diff_two_builds.py NEW_HEADLESS OLD_HEADLESS [CORE] [ROUNDS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

from diff_input import diff_pair

new_host, old_host = sys.argv[1], sys.argv[2]
core = sys.argv[3] if len(sys.argv) > 3 else "0"
rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 11
pin = ["taskset", "-c", core]


def cpu_of(command, stdin_path, env):
    with open(stdin_path, "rb") as stdin:
        child = subprocess.Popen(pin + command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=env)
        _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_utime + usage.ru_stime


with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, HOME=work, XDG_DATA_HOME=f"{work}/data", XDG_CONFIG_HOME=f"{work}/config",
               XDG_CACHE_HOME=f"{work}/cache")
    old, new = diff_pair()
    paths = {name: os.path.join(work, name) for name in ("old.txt", "new.txt", "diff.jsonl", "idle.jsonl")}
    open(paths["old.txt"], "w").write("".join(old))
    open(paths["new.txt"], "w").write("".join(new))
    request = {"id": 1, "cmd": "code_diff", "args": {"old": "".join(old), "new": "".join(new), "name": "f"}}
    open(paths["diff.jsonl"], "w").write(json.dumps(request) + "\n")
    open(paths["idle.jsonl"], "w").write(json.dumps({"id": 1, "cmd": "get_settings", "args": {}}) + "\n")
    cpu_of([new_host], paths["idle.jsonl"], env)  # the data folder is made once, outside the figures

    rows = []
    for _ in range(rounds):
        row = {}
        for side, host in (("new", new_host), ("old", old_host)):
            row[side + " start-up"] = cpu_of([host], paths["idle.jsonl"], env)
            row[side] = cpu_of([host], paths["diff.jsonl"], env) - row[side + " start-up"]
        row["diff -u"] = cpu_of(["diff", "-u", paths["old.txt"], paths["new.txt"]], "/dev/null", env)
        rows.append(row)
        print(f"this build net {row['new'] * 1000:.1f} ms, older build net {row['old'] * 1000:.1f} ms, "
              f"diff -u {row['diff -u'] * 1000:.1f} ms | ratios {row['new'] / row['diff -u']:.2f}, "
              f"{row['old'] / row['diff -u']:.2f}")
    median = lambda key: statistics.median(row[key] for row in rows)
    ratio = lambda key: statistics.median(row[key] / row["diff -u"] for row in rows)
    print(f"medians: this build net {median('new') * 1000:.1f} ms (start-up {median('new start-up') * 1000:.1f}), "
          f"older build net {median('old') * 1000:.1f} ms (start-up {median('old start-up') * 1000:.1f}), "
          f"diff -u {median('diff -u') * 1000:.1f} ms; pair-by-pair ratio to diff -u: this build {ratio('new'):.2f}, "
          f"older build {ratio('old'):.2f}")
