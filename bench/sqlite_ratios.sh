#!/usr/bin/env bash
# How close the converter and the search come to SQLite itself, on Debian's
# whole KJV (sword-text-kjv). Each row is measured in this one run, the
# program's side and SQLite's side taken in turn, and printed as the
# program's time, SQLite's time and their ratio:
#
#   convert        `orvane-sword convert` of the module, against the sqlite3
#                  program writing the identical module file (same schema
#                  and pragmas, the same rows, both integrity checks)
#   index build    the first search's index build, against the sqlite3
#                  program writing the same index contents and optimising it
#   queries        a search answered with its counts per book and a page of
#                  200 hits, against the same match on a plain FTS5 table
#                  that keeps the book beside the words (unindexed), giving
#                  the same counts and the same page
#
# Each side is given as wall-clock time and as CPU time (user and system, of
# the process for the writes, of the searching thread for the program's
# queries, the sqlite3 timer's for SQLite's): on a busy machine the wall
# clock mostly measures the load, the CPU time the work. Times are medians:
# of 5 runs for the two writes, of 20 for the queries (each query of the
# program on a freshly opened index, as the program searches). The SQLite side is plain sqlite3 scripts, left in the work
# folder when ORVANE_KEEP_WORK is set, so anyone can rerun them by hand.
#
#   bench/sqlite_ratios.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
program=$build/converters/sword/orvane-sword
bench=$build/bench/search_bench
conf=/usr/share/sword/mods.d/engKJV2006eb.conf
data=/usr/share/sword/modules/texts/ztext/engKJV2006eb
for tool in "$program" "$bench"; do
  [[ -x "$tool" ]] || { echo "sqlite_ratios: build $tool first" >&2; exit 2; }
done
[[ -r "$conf" ]] || { echo "sqlite_ratios: $conf is missing (scripts/install-deps)" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "sqlite_ratios: the sqlite3 program is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d)
[[ -n "${ORVANE_KEEP_WORK:-}" ]] && echo "sqlite_ratios: work folder $work" >&2 || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib/mods.d" "$work/lib/modules/texts/ztext"
cp "$conf" "$work/lib/mods.d/"
cp -r "$data" "$work/lib/modules/texts/ztext/"
printf '[{"module":"engKJV2006eb","sha256":"%064d","url":"https://example.org/engKJV2006eb.zip"}]\n' 0 \
  >"$work/manifest.json"

exec /usr/bin/python3 - "$program" "$bench" "$work" <<'PY'
import glob, json, os, shutil, statistics, subprocess, sys, time

program, bench, work = sys.argv[1:]

# (wall, cpu) seconds of one run of `command`, its standard input `stdin`.
def timed(command, stdin=None):
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"sqlite_ratios: {command[0]} failed")
    return wall, usage.ru_utime + usage.ru_stime

def run_sqlite(database, script):
    with open(script) as f:
        return timed(["sqlite3", "-batch", "-bail", database], stdin=f)

def sql_text(value):
    return "'" + value.replace("'", "''") + "'"

def medians(runs):
    return tuple(statistics.median(run[i] for run in runs) for i in (0, 1))

# One row: the (wall, cpu) medians of each side and their ratios.
def row(name, ours, theirs, goal):
    ratios = [ours[i] / theirs[i] if theirs[i] > 0 else float("inf") for i in (0, 1)]
    print(f"{name:26} {ours[0] * 1000:9.1f} {theirs[0] * 1000:9.1f} {ratios[0]:6.2f}   "
          f"{ours[1] * 1000:9.1f} {theirs[1] * 1000:9.1f} {ratios[1]:6.2f}   {goal}", flush=True)

print(f"{'':26} {'wall ms':>9} {'':9} {'':6}   {'CPU ms':>9}")
print(f"{'':26} {'program':>9} {'SQLite':>9} {'ratio':>6}   {'program':>9} {'SQLite':>9} {'ratio':>6}   goal")

# ---- The conversion ----
out = os.path.join(work, "out")
def convert():
    shutil.rmtree(out, ignore_errors=True)
    return timed([program, "convert", os.path.join(work, "lib"), "--out", out,
                  "--id", "crosswire-kjv"])
convert()
module = glob.glob(os.path.join(out, "*", "*.*"))[0]

# The module's own schema, less the full-text table's shadow tables (its
# CREATE VIRTUAL TABLE makes them) and the indexes SQLite makes itself.
schema = subprocess.run(
    ["sqlite3", "-batch", module,
     "SELECT sql||';' FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'search\\_%' "
     "ESCAPE '\\' ORDER BY rowid"],
    check=True, capture_output=True, text=True).stdout
tables = ["module", "resources", "warnings", "books", "verses", "notes", "headings",
          "entries", "commentary"]
copy = "\n".join(f"INSERT INTO main.{t} SELECT * FROM src.{t};" for t in tables)
write_module = os.path.join(work, "write_module.sql")
with open(write_module, "w") as f:
    f.write(f"""PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;
PRAGMA foreign_keys=ON;
{schema}
ATTACH {sql_text(module)} AS src;
BEGIN;
{copy}
INSERT INTO main.search SELECT * FROM src.search;
COMMIT;
DETACH src;
PRAGMA integrity_check;
INSERT INTO search(search) VALUES('integrity-check');
""")
copy_path = os.path.join(work, "copy.sqlite")
def sqlite_convert():
    if os.path.exists(copy_path): os.remove(copy_path)
    return run_sqlite(copy_path, write_module)
ours, theirs = [], []
for _ in range(5):
    ours.append(convert())
    theirs.append(sqlite_convert())
module = glob.glob(os.path.join(out, "*", "*.*"))[0]
row("convert", medians(ours), medians(theirs), "ratio <= 1.5")

# ---- The index build ----
def search(text, folder, kind="all", excluded="", repeat=20):
    command = [bench, module, folder, text, "--kind", kind, "--repeat", str(repeat)]
    if excluded: command += ["--excluded", excluded]
    result = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(result.splitlines()[-1])

index_folder = os.path.join(work, "index")
def build_index():
    shutil.rmtree(index_folder, ignore_errors=True)
    result = search("love", index_folder, repeat=0)
    assert result["built"], "the index folder was not fresh"
    return result["index_ms"] / 1000, result["index_cpu_ms"] / 1000
build_index()
index = glob.glob(os.path.join(index_folder, "search-*.sqlite"))[0]
write_index = os.path.join(work, "write_index.sql")
with open(write_index, "w") as f:
    f.write(f"""PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;
CREATE TABLE source(stamp TEXT);
CREATE TABLE records(id INTEGER PRIMARY KEY, book TEXT, chapter INTEGER, verse INTEGER, part TEXT, label TEXT, markup TEXT, text TEXT);
CREATE VIRTUAL TABLE words USING fts5(folded, exact, strong);
CREATE TABLE vocabulary(token TEXT, exact INTEGER, PRIMARY KEY(token,exact)) WITHOUT ROWID;
ATTACH {sql_text(index)} AS src;
BEGIN;
INSERT INTO main.source SELECT * FROM src.source;
INSERT INTO main.records SELECT * FROM src.records;
INSERT INTO main.words(rowid,folded,exact,strong) SELECT rowid,folded,exact,strong FROM src.words;
INSERT INTO main.vocabulary SELECT * FROM src.vocabulary;
COMMIT;
DETACH src;
INSERT INTO words(words) VALUES('optimize');
""")
index_copy = os.path.join(work, "index_copy.sqlite")
def sqlite_index():
    if os.path.exists(index_copy): os.remove(index_copy)
    return run_sqlite(index_copy, write_index)
ours, theirs = [], []
for _ in range(5):
    ours.append(build_index())
    theirs.append(sqlite_index())
index = glob.glob(os.path.join(index_folder, "search-*.sqlite"))[0]
row("index build", medians(ours), medians(theirs), "ratio <= 1.5")

# ---- The queries ----
# A plain FTS5 table with the book beside the words, made once from the
# index (not timed).
plain = os.path.join(work, "plain.sqlite")
subprocess.run(["sqlite3", "-batch", "-bail", plain, f"""
ATTACH {sql_text(index)} AS src;
CREATE TABLE records(id INTEGER PRIMARY KEY, book TEXT, chapter INTEGER, verse INTEGER, part TEXT, label TEXT, markup TEXT, text TEXT);
INSERT INTO records SELECT * FROM src.records;
CREATE VIRTUAL TABLE words USING fts5(book UNINDEXED, folded, exact, strong);
INSERT INTO words(rowid,book,folded,exact,strong)
  SELECT w.rowid,r.book,w.folded,w.exact,w.strong FROM src.words w JOIN src.records r ON r.id=w.rowid;
INSERT INTO words(words) VALUES('optimize');
"""], check=True)

def sqlite_query(match, repeat=20):
    # One sqlite3 process runs the counts and the page `repeat` times with
    # its timer on; each run's time is the sum of its two statements.
    lines = [".timer on"]
    for _ in range(repeat + 1):
        lines.append(f"SELECT book,count(*) FROM words WHERE words MATCH {sql_text(match)} GROUP BY book;")
        lines.append(f"SELECT book,chapter,verse,part,label,markup,text FROM records WHERE id IN "
                     f"(SELECT rowid FROM words WHERE words MATCH {sql_text(match)} ORDER BY rowid LIMIT 200) "
                     f"ORDER BY id;")
    result = subprocess.run(["sqlite3", "-batch", "-bail", plain], input="\n".join(lines),
                            check=True, capture_output=True, text=True).stdout
    # "Run Time: real R user U sys S"
    times = [(float(f[3]), float(f[5]) + float(f[7]))
             for f in (line.split() for line in result.splitlines() if line.startswith("Run Time:"))]
    runs = [(times[i][0] + times[i + 1][0], times[i][1] + times[i + 1][1])
            for i in range(2, len(times), 2)]  # the first run warms up
    return medians(runs)

for text, kind, excluded, goal in [("the", "all", "", "ratio <= 2"),
                                   ("*eth", "all", "", "program <= 20 ms"),
                                   ("H430", "all", "", "ratio <= 2"),
                                   ("beginning", "all", "", "ratio <= 2"),
                                   ("begin*", "all", "", "ratio <= 2"),
                                   ("love", "all", "God", "ratio <= 2")]:
    result = search(text, index_folder, kind, excluded)
    name = f"{text!r}" + (f" NOT {excluded}" if excluded else "") + f" ({result['total']})"
    ours = (result["query_ms_median"] / 1000, result["query_cpu_ms_median"] / 1000)
    row(name, ours, sqlite_query(result["match"]) if "match" in result else (0, 0), goal)
PY
