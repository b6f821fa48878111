#!/usr/bin/env bash
# The main command, as a newcomer runs it, on this build (BC_BUILD): its output names the job
# printed with codes, the job held without them and released, and totals that agree with the
# journal's attempts it shows; the HTML report is where it says; nothing it started or made is
# left. Then once more, interrupted while the held job waits: still nothing left.
#
# Usage: check-run.sh SOURCE BUILD WORK
set -uo pipefail
source=$1 build=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() {
    echo "check-run: $*" >&2
    [[ -f $work/out ]] && { echo "--- its output:" >&2; cat "$work/out" >&2; }
    exit 1
}
if ((EUID != 0)); then
    echo "check-run: skipped: the whole product's print server needs root"
    exit 0
fi

# What a run left behind: a cupsd, simulator or bus of its folder, or the folder itself.
leftovers() {
    local root=$1
    [[ -n $root && -e $root ]] && echo "its folder $root"
    [[ -n $root ]] && pgrep -af -- "$root" | grep -v -e pgrep -e check-run || true
}
demo_root() { sed -n 's/^run: starting .* in \(.*\)$/\1/p' "$work/out" | head -n 1; }

export BC_BUILD=$build TMPDIR=$work
html=$build/billingcode-report.html
rm -f "$html"
"$source/scripts/run" >"$work/out" 2>&1 || fail "scripts/run failed ($?)"
root=$(demo_root)
[[ -n $root ]] || fail "it did not say where its print server runs"
left=$(leftovers "$root")
[[ -z $left ]] || fail "left behind: $left"

# The job printed through the dialog, the held one, its release.
first=$(sed -n 's/^job Office-\([0-9]*\): completed$/\1/p' "$work/out")
[[ -n $first ]] || fail "no job printed through the dialog"
grep -q "account-info-needed\|held for its billing codes\|has no billing-code record" "$work/out" ||
    fail "the held job's reason is not shown"
second=$(sed -n 's/^\$ billingcode-release \([0-9]*\) --main-code.*/\1/p' "$work/out")
[[ -n $second ]] || fail "no job released"
grep -q "^Office-$second .*" "$work/out" || fail "lpstat does not show job $second"

# The report's CSV, made from the same journal before it went, is in the HTML page's totals;
# here the totals the run printed: two jobs, each once, the second after two attempts.
grep -qE "^ *ACC-1042 .*Acme Corp" "$work/out" || fail "the totals do not name ACC-1042's account"
grep -qE "^ *ACC-2001 .*Northwind" "$work/out" || fail "the totals do not name ACC-2001's account"
attempts=$(grep -cE "^ *[0-9-]+ [0-9:]+ +demo +Office +$second +[12] " "$work/out")
((attempts == 2)) || fail "job $second has $attempts attempts in the listing, not 2"
# The totals agree with the attempts listed: by queue, the jobs whose latest attempt printed, and
# their pages.
read -r listed_jobs listed_pages < <(awk '
    /^\$ billingcode-report --jobs/ { on = 1; next }
    /^run: / { on = 0 }
    on && $4 == "Office" && $7 == "yes" && $NF == "printed" { jobs++; pages += $(NF - 6) }
    END { print jobs + 0, pages + 0 }' "$work/out")
read -r total_jobs total_pages < <(awk '
    /^By queue/ { on = 1; next }
    on && $1 == "Office" { print $2, $3; exit }' "$work/out")
[[ $listed_jobs == 2 && $total_jobs == "$listed_jobs" && $total_pages == "$listed_pages" ]] ||
    fail "the totals ($total_jobs jobs, $total_pages pages) are not the attempts listed ($listed_jobs, $listed_pages)"
[[ -s $html ]] || fail "no HTML report at $html"
grep -q "ACC-2001" "$html" || fail "the HTML report has no ACC-2001"

# Interrupted while the held job waits for its release: everything it started is stopped.
setsid "$source/scripts/run" >"$work/out" 2>&1 &
run=$!
for _ in $(seq 1200); do
    grep -q "^run: releasing" "$work/out" && break
    kill -0 "$run" 2>/dev/null || fail "scripts/run ended before its release"
    sleep 0.1
done
root=$(demo_root)
kill -INT -- "-$run"
wait "$run"
status=$?
((status != 0)) || fail "an interrupted run exited 0"
for _ in $(seq 100); do
    left=$(leftovers "$root")
    [[ -z $left ]] && break
    sleep 0.1
done
[[ -z $left ]] || fail "an interrupted run left behind: $left"
echo "check-run: the product ran, named its jobs and totals, and left nothing behind (twice)"
