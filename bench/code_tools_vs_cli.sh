#!/usr/bin/env bash
# The code workspace's search and diff as whole processes beside the usual command-line tools,
# alternating A B A B on the same cores:
#   - `code_search` through norvala-headless on 5,000 files (95 MB) for a literal that is not
#     there, against `rg -i -F --no-ignore --hidden`: both on one core (rg -j1), then both on
#     CORES cores (rg with its own thread count);
#   - `code_diff` of two 20,000-line texts with 400 edits against `diff -u`;
#   - the host answering a trivial command, to subtract its start-up.
# Usage: bench/code_tools_vs_cli.sh [BUILD_DIR] [ROUNDS] [CORES]   (defaults build/release 7 0,1)
# Prints user+sys CPU seconds and wall seconds per run and the medians.
set -euo pipefail
build=$(realpath "${1:-build/release}")
rounds=${2:-7}
cores=${3:-0,1}
host="$build/src/norvala-headless"
[ -x "$host" ] || host="$build/norvala-headless"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"

python3 - "$work" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import json, os, random, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from diff_input import diff_pair
rnd = random.Random(7)
words = ["return", "value", "const", "auto", "if", "else", "for", "while", "struct", "int", "self",
         "string", "vector", "map", "Value", "CONST", "needle", "Never"]
for i in range(5000):
    folder = os.path.join(work, "tree", f"d{i // 100}")
    os.makedirs(folder, exist_ok=True)
    lines, size = [], 0
    while size < 19_000:
        line = " ".join(rnd.choice(words) for _ in range(rnd.randint(4, 12)))
        lines.append(line)
        size += len(line) + 1
    with open(os.path.join(folder, f"f{i}.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
old, new = diff_pair()
open(os.path.join(work, "old.txt"), "w").write("".join(old))
open(os.path.join(work, "new.txt"), "w").write("".join(new))
def request(cmd, args):
    return json.dumps({"id": 1, "cmd": cmd, "args": args}, ensure_ascii=False) + "\n"
open(os.path.join(work, "search.jsonl"), "w").write(
    request("code_search", {"root": os.path.join(work, "tree"), "query": "Needle_Never_Found"}))
open(os.path.join(work, "diff.jsonl"), "w").write(
    request("code_diff", {"old": "".join(old), "new": "".join(new), "name": "f"}))
open(os.path.join(work, "idle.jsonl"), "w").write(request("get_settings", {}))
PY

# Prints "cpu wall" of one run of a command reading the file $1.
run() {
  local input=$1
  shift
  /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" <"$input" >/dev/null 2>&1 || true
  tail -n1 "$work/time" | awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# compare NAME "INPUT COMMAND..." "INPUT COMMAND...": the two in turn, ROUNDS times.
compare() {
  local name=$1 a=$2 b=$3
  : >"$work/a"
  : >"$work/b"
  for _ in $(seq "$rounds"); do
    # shellcheck disable=SC2086
    run $a >>"$work/a"
    # shellcheck disable=SC2086
    run $b >>"$work/b"
  done
  printf '%-34s cpu %s s, wall %s s | peer cpu %s s, wall %s s\n' "$name" \
    "$(cut -d' ' -f1 "$work/a" | median)" "$(cut -d' ' -f2 "$work/a" | median)" \
    "$(cut -d' ' -f1 "$work/b" | median)" "$(cut -d' ' -f2 "$work/b" | median)"
}

one=${cores%%,*}
none=/dev/null
run "$work/idle.jsonl" "$host" >/dev/null  # the data folder is made once, outside the figures
compare "host start-up (one core)" "$work/idle.jsonl taskset -c $one $host" "$work/idle.jsonl taskset -c $one $host"
compare "code_search vs rg -j1 (one core)" "$work/search.jsonl taskset -c $one $host" \
  "$none taskset -c $one rg -j1 -i -F --no-ignore --hidden Needle_Never_Found $work/tree"
compare "code_search vs rg (cores $cores)" "$work/search.jsonl taskset -c $cores $host" \
  "$none taskset -c $cores rg -i -F --no-ignore --hidden Needle_Never_Found $work/tree"
compare "code_diff vs diff -u (one core)" "$work/diff.jsonl taskset -c $one $host" \
  "$none taskset -c $one diff -u $work/old.txt $work/new.txt"
