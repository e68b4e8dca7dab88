#!/usr/bin/env bash
# Builds the fuzz targets in their own clang build folder and runs them.
#   fuzz/run.sh                           each target briefly from its seeds (ctest label "fuzz"), as CI does
#   fuzz/run.sh long [SECONDS] [TARGET…]  each target (or the named ones) for SECONDS (default 600),
#                                         as many at once as there are cores; the corpus grows run by run
# The build folder is build/fuzz ($ZERN_FUZZ_BUILD moves it). Inputs that break a target land in
# <build>/fuzz/findings/<target>/; replay one with <build>/bin/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ZERN_FUZZ_BUILD:-build/fuzz}
JOBS=$(nproc 2>/dev/null || echo 2)

build() {
    CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DZERN_FUZZ=ON >/dev/null
    if [ ! -f "$BUILD/fuzz/CTestTestfile.cmake" ]; then
        echo "fuzz/run.sh: no fuzz targets: clang with libFuzzer is needed (Debian: clang, libclang-rt-14-dev)" >&2
        exit 1
    fi
    cmake --build "$BUILD" -j "$JOBS" --target zern_fuzz
}

short_runs() {
    cd "$BUILD"
    ctest -L fuzz --output-on-failure -j "$JOBS"
}

long_runs() {
    local seconds=${1:-600}
    shift || true
    local targets=("$@") t running=0 out="$BUILD/fuzz"
    if [ ${#targets[@]} -eq 0 ]; then
        for t in "$BUILD"/bin/fuzz_*; do
            [ "$(basename "$t")" = fuzz_seeds ] || targets+=("$(basename "$t")")
        done
    fi
    mkdir -p "$out/logs"
    for t in "${targets[@]}"; do
        mkdir -p "$out/corpus/$t" "$out/findings/$t"
        echo "$t: $seconds s, log in $out/logs/$t.log"
        "$BUILD/bin/$t" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
            -artifact_prefix="$out/findings/$t/" "$out/corpus/$t" "$out/seeds/$t" >"$out/logs/$t.log" 2>&1 &
        running=$((running + 1))
        if [ "$running" -ge "$JOBS" ]; then
            wait -n || true
            running=$((running - 1))
        fi
    done
    wait || true
    local found
    found=$(find "$out/findings" -type f | sort)
    if [ -n "$found" ]; then
        echo "inputs that broke a target (replay: $BUILD/bin/<target> <file>):"
        echo "$found"
        exit 1
    fi
    echo "no findings"
}

case "${1:-}" in
    "") build; short_runs ;;
    long) shift; build; long_runs "$@" ;;
    *) echo "usage: fuzz/run.sh [long [SECONDS] [TARGET...]]" >&2; exit 2 ;;
esac
