#!/usr/bin/env bash
# One entry for everything: ./zern.sh setup | build | test | try
#   setup  installs the Debian packages the project needs (as root, or through sudo; without
#          either it names the packages to install and stops)
#   build  builds the programs into build/release/bin
#   test   sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
#          then each fuzz target for a few seconds (a clang build of its own in build/fuzz)
#   try    sets up, builds, and shows the engine working on this machine with simulated boxes
#   gui    sets up, builds, and opens the configuration window on this desktop, with simulated boxes
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

# Build: cmake ninja-build g++, OpenSSL's libcrypto (IPC hook proof), Qt 6 Widgets (busynote).
# Tests: GoogleTest and GoogleMock, procps (the README's pkill recipe), fuser and lsof (psmisc,
# lsof: who holds a COM port). Trial: iproute2 (ip link, in its network namespace). Fuzzing: clang
# and its libFuzzer runtime. The window's Chinese texts: a CJK font. gui_block_bench
# --accessibility: a private X server, a session bus and the AT-SPI bus.
PACKAGES=(cmake ninja-build g++ libssl-dev qt6-base-dev libgtest-dev libgmock-dev procps psmisc lsof iproute2 clang
          libclang-rt-14-dev fonts-wqy-microhei qt6-translations-l10n xvfb dbus-daemon at-spi2-core)

# Discovery never leaves loopback when started from here.
export ZERN_BROADCAST=${ZERN_BROADCAST:-127.255.255.255}
export ZERN_MCAST6=${ZERN_MCAST6:-::1}

njobs() { nproc 2>/dev/null || echo 2; }

setup() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "missing Debian packages: ${missing[*]}" >&2
            echo "install them as root, then run this again:" >&2
            echo "    apt-get install ${missing[*]}" >&2
            exit 1
        fi
        sudo="sudo"
    fi
    echo "installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build_release() {
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERN_TESTS=OFF >/dev/null
    cmake --build build/release -j "$(njobs)"
}

build_test() {
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZERN_SANITIZE=ON -DZERN_WERROR=ON >/dev/null
    cmake --build build/test -j "$(njobs)"
}

# Every test program, and every program it starts, detects leaks (tests/support/sanitizer_setup.h).
run_tests() {
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    cd build/test
    ctest --output-on-failure -j "$(njobs)" --timeout 300
}

# The fuzz targets keep their leak checks.
run_fuzz() { ASAN_OPTIONS=detect_leaks=1 "$ROOT/fuzz/run.sh"; }

# The trials run in namespaces of their own: a private network, where the simulated boxes may bind
# their low ports and nothing can reach the real network, and private process numbers, where the
# trial is process 1: every program it starts (the hub and the bridge too, which outlive ky_top by
# design) ends when it ends, and nothing else does. /proc is mounted for those process numbers, so
# that a program that reads its own /proc/<pid> finds itself there.
TRIAL_NAMESPACES=(unshare -rnp --fork --mount-proc)
in_trial_namespaces() {
    if ! "${TRIAL_NAMESPACES[@]}" true 2>/dev/null; then
        echo "this trial needs unprivileged user, network, PID and mount namespaces (unshare -rnp --mount-proc)" >&2
        exit 1
    fi
    exec "${TRIAL_NAMESPACES[@]}" --kill-child "$ROOT/zern.sh" "$1"
}

try_it() { in_trial_namespaces _trial; }

try_gui() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "the window needs a desktop: DISPLAY or WAYLAND_DISPLAY is not set" >&2
        exit 1
    fi
    # The trial moves XDG_RUNTIME_DIR: a Wayland socket named relative to it is named in full.
    case "${WAYLAND_DISPLAY:-}" in
        "" | /*) ;;
        *) export WAYLAND_DISPLAY="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$WAYLAND_DISPLAY" ;;
    esac
    in_trial_namespaces _gui_trial
}

# Ends every program the trial started at once: as process 1 of its own PID namespace, its kill of
# -1 reaches them all and nothing outside. The engine's log and console outlive the trial in
# build/trial-logs/<trial> (replaced by the next trial of its kind); then its folder goes.
end_trial() {
    kill -KILL -1 2>/dev/null || true
    local kept="$ROOT/build/trial-logs/$kind" f
    rm -rf "$kept"
    if mkdir -p -m 700 "$kept" 2>/dev/null; then
        for f in "$XDG_RUNTIME_DIR"/zern/KY.log* "$dir"/*.log "$dir"/ky_top.*; do
            [ -f "$f" ] && cp -p "$f" "$kept/"
        done
        printf '\nThe engine log and console are kept in %s\n' "$kept"
    fi
    rm -rf "$dir"
}

# The trial's own settings, and none of the user's: a ZERN_RUNTIME_DIR, ZERN_COM_DIR or
# ZERN_IPC_PORT of the user's would lead the trial's engine into the user's folders and to the
# user's own engine. Every folder a program of the trial may write to is the trial's own.
trial_settings() {
    local name
    for name in $(compgen -e); do
        case $name in ZERN_*) unset "$name" ;; esac
    done
    export ZERN_BROADCAST=127.255.255.255 ZERN_MCAST6=::1 ZERN_LOCAL_IPV4=127.0.0.1 ZERN_BIN_DIR="$bin"
    export TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" \
        XDG_CACHE_HOME="$dir/cache" XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state"
    mkdir -p "$TMPDIR" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# Inside the trial's namespaces: folders and settings of its own (the user's own settings and
# engine are not touched), cleaned up at the end, and two simulated boxes. Sets bin, kind and dir,
# which the clean-up at the exit still reads.
trial_world() {
    bin="$ROOT/build/release/bin"
    kind=$1
    ip link set lo up
    dir=$(mktemp -d "/tmp/zern-$1.XXXXXX")
    trial_settings
    trap end_trial EXIT
    # Process 1 hears a signal only through a handler: Ctrl-C and the like end the trial.
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    ("$bin/boxsim" --ipv4 127.0.0.2 --mac 00:90:E8:00:00:02 --name BOX-ONE --password demo >"$dir/box1.log" 2>&1 &)
    ("$bin/boxsim" --ipv4 127.0.0.3 --mac 00:90:E8:00:00:03 --name BOX-TWO >"$dir/box2.log" 2>&1 &)
}

trial() {
    say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
    say "two simulated boxes: 127.0.0.2 (password demo) and 127.0.0.3"
    trial_world trial

    say "ky_top -cli: starts the IPC hub, the bridge and discovery (its log: $XDG_RUNTIME_DIR/zern/KY.log, kept in build/trial-logs/trial after the trial)"
    coproc TOP { "$bin/ky_top" -cli 2>"$dir/ky_top.err"; }
    local chunk top_in top_out top_pid=$TOP_PID line session="$dir/session.log"
    exec {top_in}>&"${TOP[1]}" {top_out}<&"${TOP[0]}"
    # Sends one command line and prints what it answers, up to the next prompt: a '>' at the
    # start of a line or right after the previous prompt (a '>' inside an answer is none). The
    # session is also kept, for the checks at the end.
    cmd() {
        printf '> %s\n' "$1"
        printf '%s\n' "$1" >&"$top_in"
        local answer="" part
        while IFS= read -r -d '>' -t 30 part <&"$top_out"; do
            answer+="$part"
            case "$answer" in "" | " " | *$'\n') break ;; esac
            answer+=">"
        done
        printf '> %s\n%s' "$1" "$answer" >>"$session"
        printf '%s' "$answer" | sed '/^[[:space:]]*$/d'
    }
    IFS= read -r -d '>' -t 60 chunk <&"$top_out" || { echo "ky_top did not start"; cat "$dir/ky_top.err"; exit 1; }

    say "search the LAN (a broadcast, answered by both boxes), then take the results one by one"
    cmd "ad bc 2"
    sleep 2.5
    cmd "ad query"
    cmd "ad query"
    cmd "ad query"

    say "a device manager for BOX-ONE: log in, read and change its server name, save"
    cmd "vmcc create 127.0.0.2 8889"
    cmd "vmcc list"
    cmd "vmcc 0 login admin demo"
    cmd "vmcc 0 reqBE get_str Ss_BS"
    cmd "vmcc 0 rsp"
    cmd "vmcc 0 reqBE set_str Ss_BS LAB-BOX"
    cmd "vmcc 0 rsp"
    cmd "vmcc 0 reqBE get_str Ss_BS"
    cmd "vmcc 0 rsp"
    cmd "vmcc 0 reqBE set_u32 Ss_Oe 2"
    cmd "vmcc 0 rsp"
    cmd "vmcc 0 delete"

    say "COM5 becomes BOX-ONE's first serial port"
    cmd "zern create 5 0 127.0.0.2 0"
    cmd "zern scan_comMap" | sed -n '1,4p'
    ls -l "$XDG_RUNTIME_DIR/zern/dev/COM5"
    say "an application talks to COM5; the box echoes what it gets"
    local talked=yes
    "$bin/comtalk" "$XDG_RUNTIME_DIR/zern/dev/COM5" 115200 "hello through the bridge" || talked=no
    cmd "zern delete 5"
    say "quit: the top process ends; the hub and the bridge would keep running (the trial ends them)"
    printf 'quit\n' >&"$top_in"
    exec {top_in}>&-
    # The roles write only to KY.log: ky_top's output ends with ky_top.
    while IFS= read -r -t 60 line <&"$top_out"; do
        [ -n "${line// /}" ] && printf '%s\n' "$line"
    done
    wait "$top_pid" 2>/dev/null || true

    local failed=()
    grep -q "ipv4 = 127.0.0.2" "$session" && grep -q "ipv4 = 127.0.0.3" "$session" \
        || failed+=("the search did not find both boxes")
    grep -q 'queried_STR="LAB-BOX"' "$session" || failed+=("BOX-ONE's server name was not changed")
    [ "$talked" = yes ] || failed+=("COM5 did not carry the application's bytes to the box and back")
    if [ ${#failed[@]} -gt 0 ]; then
        printf '\nThe trial failed: %s\n' "${failed[@]}" >&2
        exit 1
    fi
    say "the trial worked: both boxes found, BOX-ONE renamed and saved, COM5 carried the bytes both ways"
}

# The configuration window against the two simulated boxes of the trial, in a private network
# namespace and with folders of its own (the user's own settings are not touched).
gui_trial() {
    trial_world gui
    local console="$dir/ky_top.console"
    cat <<TEXT
The configuration window, with two simulated boxes:
  BOX-ONE on 127.0.0.2, user admin, password demo
  BOX-TWO on 127.0.0.3, no password
In the window, Add Device finds them; Log In, Settings and Assign IP work on them (a box given a
new address answers there after its restart); on the COM Mapping page, Add COM maps their ports
to COM ports.
COM port links:  $XDG_RUNTIME_DIR/zern/dev
Engine log:      $XDG_RUNTIME_DIR/zern/KY.log
Engine console:  $console
Close the window (or press Ctrl-C here) to end the trial; its folder $dir goes with it,
and the engine's log and console are kept in $ROOT/build/trial-logs/gui.
TEXT
    "$bin/ky_top" -gui >"$console" 2>&1 || true
}

case "${1:-}" in
    setup) setup ;;
    build) setup; build_release ;;
    test) setup; build_test; run_tests; run_fuzz ;;
    try) setup; build_release; try_it ;;
    gui) setup; build_release; try_gui ;;
    _trial) trial ;;
    _gui_trial) gui_trial ;;
    *) echo "usage: $0 setup|build|test|try|gui" >&2; exit 2 ;;
esac
