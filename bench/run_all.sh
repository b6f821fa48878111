#!/bin/sh
# Runs every benchmark the README's Measurements table comes from, one after the other, and
# keeps each one's output in a folder.
#
# Usage: bench/run_all.sh [BUILD [OUT]]
#   BUILD  a built tree (default build/default, after scripts/build or scripts/test)
#   OUT    the folder for the outputs (default BUILD/bench/results); made when absent
#
# Run it as root (the drain, the backend and the journal's PostgreSQL figures start a cupsd and a
# PostgreSQL server of their own, as the tests do) on an otherwise idle machine: nothing else
# should run meanwhile, a build or a test suite least of all. The Google Benchmark programs run
# pinned to one core (CPU, default 13: set BC_BENCH_CPU), their figures interleaved at random;
# the programs of the X figures run under xvfb-run. Takes about twenty minutes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/default}" && pwd)
out=${2:-$build/bench/results}
cpu=${BC_BENCH_CPU:-13}
mkdir -p "$out"
out=$(cd "$out" && pwd)

step() { printf '%s: %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

if [ "$(id -u)" -ne 0 ]; then
    echo "run_all.sh: run as root (cupsd and PostgreSQL figures)" >&2
    exit 2
fi
for program in exports_bench panel_bench journal_bench bench_minimal_filter \
    bench_minimal_wrapper bench_minimal_cups_wrapper bench_minimal_journal_wrapper; do
    if [ ! -x "$build/bench/$program" ]; then
        echo "run_all.sh: $build/bench/$program is not built" >&2
        exit 2
    fi
done

google() {
    name=$1
    shift
    step "$name"
    (cd "$build/bench" && taskset -c "$cpu" "./$name" --benchmark_repetitions=9 \
        --benchmark_enable_random_interleaving=true "$@" \
        --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.txt")
    python3 "$here/ratios.py" "$out/$name.json" >"$out/$name.ratios.txt"
}

google exports_bench
google panel_bench
google journal_bench

step "backend_bench.py"
python3 "$here/backend_bench.py" "$build/queue/billingcode" "$build/tests/queue/bc_fake_backend" \
    "$build/bench/bench_minimal_filter" 300 \
    --wrapper "$build/bench/bench_minimal_wrapper" \
    --cups-wrapper "$build/bench/bench_minimal_cups_wrapper" \
    --journal-wrapper "$build/bench/bench_minimal_journal_wrapper" >"$out/backend_bench.txt"

step "queue_drain.py"
python3 "$here/queue_drain.py" "$build/queue/billingcode" "$build/tests/queue/bc_fake_backend" \
    --wrapper "$build/bench/bench_minimal_wrapper" \
    --cups-wrapper "$build/bench/bench_minimal_cups_wrapper" \
    --dropping-wrapper "$build/bench/bench_minimal_wrapper" \
    --journal-wrapper "$build/bench/bench_minimal_journal_wrapper" \
    --jobs 300 --rounds 3 >"$out/queue_drain.txt"

step "report_bench.py"
python3 "$here/report_bench.py" "$build/journal/billingcode-report" >"$out/report_bench.txt"

if [ -x "$build/host/pde-print" ]; then
    step "pde_print_startup.py"
    xvfb-run -a python3 "$here/pde_print_startup.py" "$build/host/pde-print" 40 \
        >"$out/pde_print_startup.txt"
fi
if [ -x "$build/bench/bench_dialog_show" ]; then
    step "dialog_show.py"
    xvfb-run -a python3 "$here/dialog_show.py" "$build/bench/bench_dialog_show" \
        "$build/gtkmodule/gtk-3.0" 150 15 >"$out/dialog_show.txt"
fi
if [ -x "$build/client/prompt/billingcode-prompt" ]; then
    step "prompt_bench.py"
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$here/prompt_bench.py" \
        "$build/client/prompt/billingcode-prompt" \
        "$build/queue/billingcode" "$build/tests/queue/bc_fake_backend" \
        "$here/../server/queue/billingcode-cupsd-policy.conf.example" >"$out/prompt_bench.txt"
fi
step "done: $out"
