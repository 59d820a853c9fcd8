#!/usr/bin/env bash
# Sets up a fresh machine (Debian packages, virtual environment, build) and then
#   ./dev.sh run    solves a bundled example transfer with the command line and
#                   draws it (out/leo_geo.png)
#   ./dev.sh test   runs every C++ and Python test, then the C++ tests and the
#                   module's Python tests again under the address and
#                   undefined-behaviour sanitizers (QV_SANITIZERS=0 skips them)
# Both are idempotent: a second call with nothing changed only checks and reruns.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
VENV=$ROOT/.venv
PY=${QV_PYTHON:-python3}
DEB_PACKAGES="libboost-python-dev libxerces-c-dev libeigen3-dev libgtest-dev cmake g++ python3-venv"

log() { printf '[dev] %s\n' "$*" >&2; }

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
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${wanted[@]}" >/dev/null
    fi
}

setup_venv() {
    if [ ! -x "$VENV/bin/python" ]; then
        log "creating virtual environment in .venv"
        "$PY" -m venv "$VENV"
    fi
    if ! "$VENV/bin/python" -c 'import scikit_build_core, pytest, numpy, pandas, matplotlib' 2>/dev/null; then
        log "installing build and test tools into .venv"
        "$VENV/bin/python" -m pip install -q --upgrade pip
        # the package's optional dependencies too: its tests use them
        "$VENV/bin/python" -m pip install -q 'scikit-build-core>=0.8' pytest numpy pandas matplotlib
    fi
    # the sweep's optional dependencies (progress bar, Parquet, Dask cluster)
    if ! "$VENV/bin/python" -c 'import tqdm, pyarrow, distributed' 2>/dev/null; then
        log "installing the sweep's dependencies into .venv"
        "$VENV/bin/python" -m pip install -q tqdm pyarrow 'dask[distributed]'
    fi
}

# Builds and installs the extension into the virtual environment.  The CMake
# build tree (build/) is kept, so an unchanged tree rebuilds nothing and the
# install is skipped altogether when the sources have not changed.
build() {
    local stamp=$VENV/.quorvel-build-stamp sum
    sum=$(cat pyproject.toml CMakeLists.txt $(find src tests/cpp bench -type f -name '*.[ch]pp' -o -type f -name '*.h' | sort) \
              $(find python -type f \( -name '*.py' -o -name '*.pyi' -o -name 'py.typed' \) | sort) \
          | sha1sum | cut -d' ' -f1)
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && [ -n "$(builddir)" ] \
       && (cd / && "$VENV/bin/python" -c 'import _main, quorvel') 2>/dev/null; then
        log "build is up to date"
        return
    fi
    log "building and installing the extension"
    CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
        "$VENV/bin/python" -m pip install -q --no-build-isolation . 
    echo "$sum" > "$stamp"
}

builddir() {
    local d
    d=$(ls -d "$ROOT"/build/cp3*/ 2>/dev/null | head -n1)
    printf '%s' "${d%/}"
}

setup() {
    install_packages
    setup_venv
    build
}

# The C++ tests, and the module's Python tests, once more on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-san/, plain CMake,
# kept between runs so that only what changed is rebuilt).  Any finding fails
# the run.  QV_SANITIZERS=0 skips this stage.
sanitized_tests() {
    local san=$ROOT/build-san status=0
    if [ ! -f "$san/CMakeCache.txt" ]; then
        log "configuring the sanitizer build in build-san/"
        local generator=()
        command -v ninja >/dev/null && generator=(-G Ninja)
        cmake -S "$ROOT" -B "$san" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
            -DQV_BUILD_BENCH=OFF -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
    fi
    log "building with the sanitizers"
    if ! CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
        cmake --build "$san" >"$san/build.log" 2>&1; then
        cat "$san/build.log" >&2
        log "the sanitizer build failed"
        return 1
    fi
    log "C++ tests under the sanitizers"
    ctest --test-dir "$san" --output-on-failure -j "$(nproc)" || status=1
    # The interpreter is not built with the sanitizers: their runtime (and the
    # C++ runtime it needs for exceptions) must be loaded before anything else.
    # CPython frees little at exit, so leaks are left to the C++ tests.
    log "module tests under the sanitizers"
    (cd "$ROOT" && \
        LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
        ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        PYTHONPATH="$san" "$VENV/bin/python" -m pytest -q -p no:cacheprovider tests/python/test_*.py) \
        || status=1
    return $status
}

cmd=${1:-}
case $cmd in
    run)
        setup
        cd "$ROOT"
        mkdir -p out
        # Solves the LEO-GEO transfer with a plane change and draws it.
        exec "$VENV/bin/quorvel" solve "${2:-examples/leo_geo_inclined.xml}" --plot out/leo_geo.png "${@:3}"
        ;;
    test)
        setup
        status=0
        log "C++ tests"
        ctest --test-dir "$(builddir)" --output-on-failure -j "$(nproc)" || status=1
        log "Python tests"
        (cd "$ROOT" && "$VENV/bin/python" -m pytest -q tests/python) || status=1
        if [ "${QV_SANITIZERS:-1}" != 0 ]; then
            sanitized_tests || status=1
        fi
        exit $status
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
