#!/usr/bin/env bash
# Sets up a fresh machine (Debian packages, virtual environment, build) and then
#   ./dev.sh run    solves a bundled example transfer with the command line and
#                   draws it (out/leo_geo.png)
#   ./dev.sh test   runs every C++ and Python test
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
        exit $status
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
