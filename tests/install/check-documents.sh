#!/usr/bin/env bash
# Runs what the installed documents tell an administrator to type, in the packages unpacked:
#   tests/install/check-documents.sh PACKAGES     (the folder of the .deb files scripts/package made)
# - README.Debian's command blocks (each paragraph of lines indented by exactly four spaces), in
#   order, against a private cupsd that has the queue Office: the queue must end up wrapped after
#   one block and unwrapped again after the last;
# - the README's block that wraps a queue, against a fresh private cupsd with the queue Office:
#   Office must then be wrapped, with the privacy policy as its printer-op-policy;
# - then, as a removal of billingcode-server would run it (the backend gone, cupsd saved its
#   configuration), the package's postrm: it must name Office, and the command it prints must
#   give Office its own device back and enable it.
# Each block runs in bash with `set -e`, as pasted, with these paths taken to the private copies:
# /etc/cups (the private cupsd's ServerRoot), /usr/share/doc (the unpacked packages'),
# /usr/lib/cups/backend/billingcode (the private cupsd's copy of the packaged backend), and the
# programs of the unpacked /usr/bin first in PATH; `service cups restart` and `systemctl restart
# cups` restart the private cupsd. Without root only the blocks that need no print server run.
# Exits 1 when a check fails, saying which and what the block printed.
set -euo pipefail

packages=$(realpath "$1")
work=$(mktemp -d)
server=$work/server
socket=$server/cups.sock
pidfile=$server/state/cupsd.pid # Debian's cupsd writes it in its StateDir
cleanup() {
    if [[ -s $pidfile ]]; then stop_cupsd || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
    echo "check-documents: $*" >&2
    failed=1
}

root=$work/root
mkdir -p "$root" "$work/control" "$work/blocks" "$work/cwd"
for deb in "$packages"/*.deb; do dpkg-deb -x "$deb" "$root"; done
dpkg-deb -e "$packages"/billingcode-server_*.deb "$work/control"
doc=$root/usr/share/doc/billingcode-server

# README.Debian's blocks, debian-1.sh, debian-2.sh, ...: a paragraph whose first line is indented
# by exactly four spaces; its lines without those four spaces.
awk -v out="$work/blocks/debian" '
    blank && /^    [^ ]/ { block = out "-" ++n ".sh" }
    /^[ \t]*$/ { block = "" }
    block != "" { print substr($0, 5) > block }
    { blank = /^[ \t]*$/ }' <(zcat -f "$doc"/README.Debian*)
# The README's block that wraps a queue: the ```sh block that adds the policy to cupsd.conf.
zcat "$doc/README.md.gz" | awk -v out="$work/blocks/readme.sh" '
    /^```/ { if (inside) { if (text ~ /billingcode-cupsd-policy/) printf "%s", text > out
                           inside = 0 }
             else if ($0 == "```sh") { inside = 1; text = "" }
             next }
    inside { text = text $0 "\n" }'
[[ -s $work/blocks/readme.sh ]] || fail "README.md has no block that adds the cupsd policy"
[[ -e $work/blocks/debian-1.sh ]] || fail "README.Debian has no command block"

start_cupsd() {
    # in the background, as the system's runs: it listens once this returns
    /usr/sbin/cupsd -c "$server/etc/cups/cupsd.conf" -s "$server/etc/cups/cups-files.conf"
}
stop_cupsd() {
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || return 0
    # it saves its configuration (printers.conf) as it ends: wait for that end (the limit is
    # only a backstop)
    timeout 300 tail --pid="$pid" -f /dev/null ||
        { echo "cupsd (process $pid) did not end within 5 minutes of SIGTERM" >&2; return 1; }
}
# A fresh print server as Debian's cupsd starts (its stock cupsd.conf, listening on a socket of
# its own), with the packaged backend in its ServerBin and the queue Office on a socket device.
new_server() {
    if [[ -s $pidfile ]]; then stop_cupsd; fi
    rm -rf "$server"
    mkdir -p "$server"/{etc/cups,spool,cache,state,log,bin/filter,bin/backend,bin/daemon,bin/driver}
    install -m 0700 "$root/usr/lib/cups/backend/billingcode" "$server/bin/backend/billingcode"
    local folder entry
    for folder in filter backend daemon driver; do
        for entry in "/usr/lib/cups/$folder"/*; do
            [[ -e $entry && ! -e $server/bin/$folder/${entry##*/} ]] || continue
            ln -s "$entry" "$server/bin/$folder/"
        done
    done
    {
        echo "Listen $socket"
        sed -e '/^Listen /d' -e 's/^Browsing .*/Browsing No/' -e '/^BrowseLocalProtocols/d' \
            -e 's/^WebInterface .*/WebInterface No/' /usr/share/cups/cupsd.conf.default
    } >"$server/etc/cups/cupsd.conf"
    printf '%s\n' "ServerRoot $server/etc/cups" "RequestRoot $server/spool" \
        "CacheDir $server/cache" "StateDir $server/state" "ServerBin $server/bin" \
        "AccessLog $server/log/access_log" "ErrorLog $server/log/error_log" \
        "PageLog $server/log/page_log" >"$server/etc/cups/cups-files.conf"
    start_cupsd
    lpadmin -h "$socket" -p Office -E -v socket://127.0.0.1:9100
}
export -f start_cupsd stop_cupsd
export server pidfile

# Runs a block as pasted into a root shell; its output in $work/output.
run_block() {
    {
        echo 'set -e -o pipefail'
        echo "export PATH='$root/usr/bin':\"\$PATH\" CUPS_SERVER='$socket'"
        echo "export CUPS_SERVERROOT='$server/etc/cups'"
        echo 'restart() { stop_cupsd && start_cupsd; }'
        echo 'service() { [[ $* == "cups restart" ]] || { echo "service $*?" >&2; return 1; }; restart; }'
        echo 'systemctl() { [[ $* == "restart cups" || $* == "restart cups.service" ]] ||'
        echo '    { echo "systemctl $*?" >&2; return 1; }; restart; }'
        sed -e "s|/etc/cups|$server/etc/cups|g" -e "s|/usr/share/doc/|$root/usr/share/doc/|g" \
            -e "s|/usr/lib/cups/backend/billingcode|$server/bin/backend/billingcode|g" "$1"
    } >"$work/run.sh"
    (cd "$work/cwd" && bash "$work/run.sh") >"$work/output" 2>&1
}
# What the block did, for a failure message.
said() { printf '%s:\n%s\nit printed:\n%s\n' "$1" "$(cat "$1")" "$(cat "$work/output")"; }
device() { lpstat -h "$socket" -v Office 2>&1 | sed 's/^device for Office: //'; }

if ((EUID != 0)); then
    for block in "$work"/blocks/debian-*.sh; do
        grep -qE 'lpadmin|lpstat|/etc/cups|service|systemctl' "$block" && continue
        run_block "$block" || fail "README.Debian's block failed: $(said "$block")"
    done
    echo "check-documents: not root: only the blocks that need no print server ran"
    exit $failed
fi

# README.Debian, block by block on one server.
new_server
wrapped=0
for ((i = 1; ; ++i)); do
    block=$work/blocks/debian-$i.sh
    [[ -e $block ]] || break
    if ! run_block "$block"; then
        fail "README.Debian's block failed: $(said "$block")"
        break
    fi
    [[ $(device) == billingcode:socket://127.0.0.1:9100 ]] && wrapped=1
done
((wrapped)) || fail "no block of README.Debian wrapped Office"
[[ $(device) == socket://127.0.0.1:9100 ]] ||
    fail "after README.Debian's last block Office's device is $(device), not its own"

# The README's block on a fresh server, then the removal.
new_server
if ! run_block "$work/blocks/readme.sh"; then
    fail "the README's block failed: $(said "$work/blocks/readme.sh")"
elif [[ $(device) != billingcode:socket://127.0.0.1:9100 ]]; then
    fail "after the README's block Office's device is $(device): $(said "$work/blocks/readme.sh")"
fi
grep -q '^<Policy billingcode>' "$server/etc/cups/cupsd.conf" ||
    fail "the README's block added no policy to cupsd.conf"
stop_cupsd
grep -q '^OpPolicy billingcode' "$server/etc/cups/printers.conf" ||
    fail "Office's printer-op-policy is not billingcode: $(cat "$server/etc/cups/printers.conf")"
rm "$server/bin/backend/billingcode"
removal=$(CUPS_SERVERROOT=$server/etc/cups "$work/control/postrm" remove 2>&1) ||
    fail "postrm remove failed: $removal"
[[ $removal == *"Office: billingcode:socket://127.0.0.1:9100"* ]] ||
    fail "the removal does not name the wrapped queue Office: $removal"
grep '^  lpadmin ' <<<"$removal" >"$work/blocks/unwrap.sh" ||
    fail "the removal gives no command that unwraps Office: $removal"
start_cupsd
cupsdisable -h "$socket" Office # as cupsd stops a queue whose backend is gone
if ! run_block "$work/blocks/unwrap.sh"; then
    fail "the removal's command failed: $(said "$work/blocks/unwrap.sh")"
fi
[[ $(device) == socket://127.0.0.1:9100 ]] ||
    fail "after the removal's command Office's device is $(device): $removal"
lpstat -h "$socket" -p Office | grep -q enabled ||
    fail "the removal's command leaves Office disabled: $(lpstat -h "$socket" -p Office)"

if ((failed == 0)); then echo "check-documents: the documents' commands and the removal work"; fi
exit $failed
