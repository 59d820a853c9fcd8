#!/usr/bin/env bash
# Sets up a fresh machine (Debian packages, virtual environment, build) and then
#   ./dev.sh run        solves a bundled example transfer with the command line
#                       and draws it (out/leo_geo.png)
#   ./dev.sh test       runs every C++ and Python test on the normal build
#                       (a few minutes)
#   ./dev.sh test-all   the same, then the C++ tests and the module's Python
#                       tests again under the address and undefined-behaviour
#                       sanitizers, on a build of their own (build-san/); this
#                       is what CI runs
# --dry-run (after the command) prints the commands that would change
# something (packages, builds, tests) instead of running them.
# All are idempotent: a second call with nothing changed only checks and reruns.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
VENV=$ROOT/.venv
PY=${QV_PYTHON:-python3}
DEB_PACKAGES="libboost-python-dev libxerces-c-dev libeigen3-dev libgtest-dev cmake g++ python3-venv"
DRY_RUN=0

log() { printf '[dev] %s\n' "$*" >&2; }

# Runs a command, or with --dry-run only shows it.
run() {
    if [ "$DRY_RUN" = 1 ]; then
        printf '[dry-run]' >&2
        printf ' %q' "$@" >&2
        printf '\n' >&2
    else
        "$@"
    fi
}

# Shows a build's progress lines (Ninja's "[12/153] ...", Make's "[ 40%] ...")
# from its full output, which goes to a log file; on failure the log's end is
# shown.  Usage: build_with_progress LOG command...
build_with_progress() {
    local logfile=$1
    shift
    if [ "$DRY_RUN" = 1 ]; then
        run "$@"
        return
    fi
    mkdir -p "$(dirname "$logfile")"
    if ! "$@" 2>&1 | tee "$logfile" \
        | awk '/^ *\[ *[0-9]+(\/[0-9]+|%)\]/ { print "    " $0; fflush() }' >&2; then
        tail -n 60 "$logfile" >&2
        log "the build failed (the whole output: $logfile)"
        return 1
    fi
}

install_packages() {
    local missing=()
    for p in $DEB_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    # cmake, g++ and venv may come from elsewhere (pip, pyenv): only ask apt for them if absent.
    local wanted=()
    for p in "${missing[@]}"; do
        case $p in
            cmake) command -v cmake >/dev/null || wanted+=("$p") ;;
            g++) command -v g++ >/dev/null || wanted+=("$p") ;;
            python3-venv) "$PY" -c 'import venv, ensurepip' 2>/dev/null || wanted+=("$p") ;;
            *) wanted+=("$p") ;;
        esac
    done
    if ((${#wanted[@]})); then
        log "installing Debian packages: ${wanted[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        run $sudo apt-get update -qq
        run $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${wanted[@]}"
    fi
}

setup_venv() {
    if [ ! -x "$VENV/bin/python" ]; then
        log "creating virtual environment in .venv"
        run "$PY" -m venv "$VENV"
        [ "$DRY_RUN" = 1 ] && return
    fi
    if ! "$VENV/bin/python" -c 'import scikit_build_core, pytest, numpy, pandas, matplotlib' 2>/dev/null; then
        log "installing build and test tools into .venv"
        run "$VENV/bin/python" -m pip install -q --upgrade pip
        # the package's optional dependencies too: its tests use them
        run "$VENV/bin/python" -m pip install -q 'scikit-build-core>=0.8' pytest numpy pandas matplotlib
    fi
    # the sweep's optional dependencies (progress bar, Parquet, Dask cluster)
    if ! "$VENV/bin/python" -c 'import tqdm, pyarrow, distributed' 2>/dev/null; then
        log "installing the sweep's dependencies into .venv"
        run "$VENV/bin/python" -m pip install -q tqdm pyarrow 'dask[distributed]'
    fi
    # quantities with units and astropy dates, which the model accepts
    if ! "$VENV/bin/python" -c 'import astropy' 2>/dev/null; then
        log "installing astropy into .venv (the units the model accepts)"
        run "$VENV/bin/python" -m pip install -q 'astropy>=5'
    fi
    # a second reader of the CCSDS ephemeris files the package writes
    if ! "$VENV/bin/python" -c 'import oem' 2>/dev/null; then
        log "installing oem into .venv (reads back the OEM files in the tests)"
        run "$VENV/bin/python" -m pip install -q 'oem>=0.4'
    fi
}

builddir() {
    local d
    d=$(ls -d "$ROOT"/build/cp3*/ 2>/dev/null | head -n1)
    printf '%s' "${d%/}"
}

# Builds and installs the extension into the virtual environment, with the
# C++ tests and the benchmarks (a plain `pip install .` builds neither).  The
# CMake build tree (build/) is kept, so an unchanged tree rebuilds nothing
# and the install is skipped altogether when the sources have not changed.
build() {
    local stamp=$VENV/.quorvel-build-stamp sum dir
    sum=$(cat pyproject.toml CMakeLists.txt $(find src tests/cpp bench -type f -name '*.[ch]pp' -o -type f -name '*.h' | sort) \
              $(find python -type f \( -name '*.py' -o -name '*.pyi' -o -name 'py.typed' \) | sort) \
          | sha1sum | cut -d' ' -f1)
    dir=$(builddir)
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && [ -n "$dir" ] \
       && [ -x "$dir/test_io" ] \
       && (cd / && "$VENV/bin/python" -c 'import _main, quorvel') 2>/dev/null; then
        log "build is up to date"
        return
    fi
    log "building and installing the extension with its C++ tests and benchmarks"
    CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
        build_with_progress "$ROOT/build/pip-install.log" \
        "$VENV/bin/python" -m pip install -v --no-build-isolation \
        -C cmake.define.QV_BUILD_TESTS=ON -C cmake.define.QV_BUILD_BENCH=ON .
    [ "$DRY_RUN" = 1 ] || echo "$sum" > "$stamp"
}

setup() {
    install_packages
    setup_venv
    build
}

# The C++ tests and every Python test on the normal build.
tests() {
    local status=0 dir
    dir=$(builddir)
    log "C++ tests"
    run ctest --test-dir "${dir:-build/<wheel tag>}" --output-on-failure -j "$(nproc)" || status=1
    log "Python tests"
    (cd "$ROOT" && run "$VENV/bin/python" -m pytest -q tests/python) || status=1
    return $status
}

# The C++ tests, and the module's Python tests, once more on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-san/, plain CMake,
# kept between runs so that only what changed is rebuilt).  Any finding fails
# the run.
sanitized_tests() {
    local san=$ROOT/build-san status=0
    if [ ! -f "$san/CMakeCache.txt" ]; then
        log "configuring the sanitizer build in build-san/"
        local generator=()
        command -v ninja >/dev/null && generator=(-G Ninja)
        run cmake -S "$ROOT" -B "$san" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
            -DQV_BUILD_BENCH=OFF -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
    fi
    log "building with the sanitizers (the whole output: build-san/build.log)"
    CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
        build_with_progress "$san/build.log" cmake --build "$san" || return 1
    log "C++ tests under the sanitizers"
    run ctest --test-dir "$san" --output-on-failure -j "$(nproc)" || status=1
    # The interpreter is not built with the sanitizers: their runtime (and the
    # C++ runtime it needs for exceptions) must be loaded before anything else.
    # CPython frees little at exit, so leaks are left to the C++ tests.
    log "module tests under the sanitizers"
    (cd "$ROOT" && \
        LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
        ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        PYTHONPATH="$san" run "$VENV/bin/python" -m pytest -q -p no:cacheprovider tests/python/test_*.py) \
        || status=1
    return $status
}

cmd=${1:-}
[ $# -gt 0 ] && shift
if [ "${1:-}" = "--dry-run" ]; then
    DRY_RUN=1
    shift
fi
case $cmd in
    run)
        setup
        cd "$ROOT"
        run mkdir -p out
        # Solves the LEO-GEO transfer with a plane change and draws it.
        run "$VENV/bin/quorvel" solve "${1:-examples/leo_geo_inclined.xml}" --plot out/leo_geo.png "${@:2}"
        ;;
    test)
        setup
        tests
        ;;
    test-all)
        setup
        status=0
        tests || status=1
        sanitized_tests || status=1
        exit $status
        ;;
    *)
        echo "usage: $0 run|test|test-all [--dry-run]" >&2
        exit 2
        ;;
esac
