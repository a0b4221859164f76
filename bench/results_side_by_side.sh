#!/usr/bin/env bash
# The results window and --export-results of this build beside those of an
# earlier build (another checkout built with its own bench_results), in one
# run: bench_results of each, alternately, RUNS times (valgrind kept out of
# their way, so each run times only), then medians and ranges of their own
# medians; and, with valgrind, the instructions of each on one and the same
# 100,000-line journal.
#
#   results_side_by_side.sh THIS_BUILD EARLIER_BUILD [RUNS]
#
# e.g. an earlier build of commit 7a2315f:
#   git archive 7a2315f | tar -x -C /tmp/base && cmake -S /tmp/base -B /tmp/base/build &&
#   cmake --build /tmp/base/build --target bench_results bench_journal kelvo-timer
set -euo pipefail
NEW=${1:?usage: results_side_by_side.sh THIS_BUILD EARLIER_BUILD [RUNS]}
OLD=${2:?usage: results_side_by_side.sh THIS_BUILD EARLIER_BUILD [RUNS]}
RUNS=${3:-5}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-side-by-side.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# A PATH without valgrind: bench_results then skips its instruction counts.
mkdir "$WORK/bin"
for tool in bash sh env cat timeout; do ln -s "$(command -v "$tool")" "$WORK/bin/$tool"; done

# The "ours" column of a row of bench_results' table, in ms.
column() { grep -F -- "$1" "$2" | awk -F'|' '{ gsub(/[^0-9.]/, "", $3); print $3 }'; }
for i in $(seq "$RUNS"); do
    for which in new old; do
        build=$NEW
        [ "$which" = old ] && build=$OLD
        PATH="$WORK/bin" QT_QPA_PLATFORM=offscreen "$build/bench/bench_results" >"$WORK/$which.$i" 2>/dev/null
        column "window shown with all" "$WORK/$which.$i" >>"$WORK/$which.window"
        column "--export-results to a file" "$WORK/$which.$i" >>"$WORK/$which.export"
    done
done
stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f ms (%.1f-%.1f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
med() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "| case, 100,000-line journal, $RUNS runs each, alternating (median of each run's median of 11) | this build | earlier build | ratio |"
echo "|---|---|---|---|"
for c in window export; do
    label="results window shown with all rows"
    [ $c = export ] && label="--export-results to a file, whole process"
    printf '| %s | %s | %s | %.2f x |\n' "$label" "$(stats "$WORK/new.$c")" "$(stats "$WORK/old.$c")" \
        "$(echo "$(med "$WORK/new.$c") $(med "$WORK/old.$c")" | awk '{ print $1 / $2 }')"
done

command -v valgrind >/dev/null || exit 0
# Instructions on one journal: written by this build's writer (the earlier
# build reads it too); the export with the journal beside each program
# under the name each reads.
KELVO_BENCH_KEEP=1 "$NEW/bench/bench_journal" 100000 "$WORK" >"$WORK/journal.txt"
J=$(ls "$WORK"/bench-journal-*/timer-journal.csv)
count() { # OUT PROGRAM ARGS...
    local out=$1
    shift
    QT_QPA_PLATFORM=offscreen valgrind -q --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 || true
    awk '/^totals:/ { print $2 }' "$out"
}
for which in new old; do
    build=$NEW
    [ "$which" = old ] && build=$OLD
    QT_QPA_PLATFORM=offscreen valgrind -q --tool=callgrind --collect-atstart=no --callgrind-out-file="$WORK/cg-$which" \
        "$build/bench/bench_results" --count window "$J" >/dev/null 2>&1 || true
    awk '/^totals:/ { print $2 }' "$WORK/cg-$which" >"$WORK/$which.windowI"
    mkdir -p "$WORK/app-$which"
    cp "$build/kelvo-timer" "$WORK/app-$which/"
    [ -f "$build/kelvo-timer-board.so" ] && cp "$build/kelvo-timer-board.so" "$WORK/app-$which/"
    cp "$J" "$WORK/app-$which/timer-journal.csv"
    cp "$J" "$WORK/app-$which/timer-log.csv"
    [ "$which" = new ] && rm "$WORK/app-$which/timer-log.csv" # this build would read both
    (
        unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME
        export HOME="$WORK"
        count "$WORK/cg-export-$which" "$WORK/app-$which/kelvo-timer" --export-results "$WORK/out-$which.csv"
    ) >"$WORK/$which.exportI"
done
cmp -s <(tail -c +4 "$WORK/out-new.csv") <(tail -c +4 "$WORK/out-old.csv") && same="the same CSV" || same="CSVs differ"
echo "| results window, instructions (callgrind) | $(($(cat "$WORK/new.windowI") / 1000000)) M | $(($(cat "$WORK/old.windowI") / 1000000)) M | $(awk -v a="$(cat "$WORK/new.windowI")" -v b="$(cat "$WORK/old.windowI")" 'BEGIN { printf "%.2f x", a / b }') |"
echo "| --export-results, instructions of the whole process ($same) | $(($(cat "$WORK/new.exportI") / 1000000)) M | $(($(cat "$WORK/old.exportI") / 1000000)) M | $(awk -v a="$(cat "$WORK/new.exportI")" -v b="$(cat "$WORK/old.exportI")" 'BEGIN { printf "%.2f x", a / b }') |"
