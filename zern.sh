#!/usr/bin/env bash
# One entry for everything: ./zern.sh setup | build | test | try
#   setup  installs the Debian packages the project needs (as root, or through sudo)
#   build  builds the programs into build/release/bin
#   test   sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test
#   try    sets up, builds, and shows the engine working on this machine with simulated boxes
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev qt6-base-dev iproute2)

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
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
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

run_tests() {
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    cd build/test
    ctest --output-on-failure -j "$(njobs)" --timeout 300
}

try_it() {
    local bin="$ROOT/build/release/bin" dir
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    export TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config"
    mkdir -p "$TMPDIR" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
    echo
    echo "== ky_top picks its role from the command line; roles not built yet end at once"
    for role in -cli -ipcs -zern -ad; do
        local rc=0
        "$bin/ky_top" "$role" </dev/null 2>"$dir/err" || rc=$?
        echo "ky_top $role -> exit code $rc; last log line:"
        tail -n 2 "$dir/err" | sed 's/^/    /'
    done
    echo
    echo "== every role appends to one log: $TMPDIR/zern-$(id -u)/KY.log"
    head -c 25 "$TMPDIR/zern-$(id -u)/KY.log"
    grep -c . "$TMPDIR/zern-$(id -u)/KY.log" | sed 's/^/lines: /'
}

case "${1:-}" in
    setup) setup ;;
    build) setup; build_release ;;
    test) setup; build_test; run_tests ;;
    try) setup; build_release; try_it ;;
    *) echo "usage: $0 setup|build|test|try" >&2; exit 2 ;;
esac
