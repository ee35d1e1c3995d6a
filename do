#!/usr/bin/env bash
# Brevant developer entry point.
#   ./do deps                 install the Debian packages and the locale the tests need
#   ./do build [KIND]         build KIND = release (default) | asan | tsan into build/KIND
#   ./do test [--quick|--all] release + address/undefined + thread sanitizer runs
#                             (--quick: release only; --all: the tests labelled
#                             slow under the sanitizers too, not only in release)
#   ./do run [IN.wav OUT.wav] build and process a file (no arguments: a test signal)
#   ./do bench [NAME...]      build and run the benchmarks in bench/, or only those
#                             named (installs their reference programs, such as ffmpeg)
#   ./do fuzz [SECONDS]       build the fuzz targets with clang, run each (default 60 s)
#   ./do plugin-check         build and run the VST plug-in's tests, Ardour's
#                             scanner and a headless Ardour on the copy
#                             cmake --install gives among them (installs Ardour)
#   ./do build32 [KIND]       the 32-bit plug-in vst_brevant.so and its tests, KIND =
#                             release (default) | asan, into build/i386[-asan]
#                             (installs the i386 packages; ./do test runs it)
set -euo pipefail
# File names given to ./do run are the caller's, taken before the cd.
CALLER_DIR=$(pwd)
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 4)}

# The version-free clang names: Debian 12 gives clang 14 through them (the
# format check's clang-format-14 among them), Debian 13 its clang 19, and
# the versioned packages of 14 are gone there.
PACKAGES=(g++ cmake ninja-build pkg-config ccache libfftw3-dev libgtest-dev libebur128-dev
          libbenchmark-dev libssl-dev clang libclang-rt-dev locales python3
          clang-format libasound2-dev)
# The wave-device tests: alsa-lib's JACK and file plug-ins, aplay/arecord,
# a JACK server on its dummy driver and numpy for the sine fits.
PACKAGES+=(libasound2-plugins alsa-utils jackd2 python3-numpy)
# libjack: the stand-alone program's multichannel driver.
PACKAGES+=(libjack-jackd2-dev)
# The stream devices load libvlc at run time (our own declarations: no
# -dev package); the base plug-ins decode and encode the tests' streams.
PACKAGES+=(libvlc5 vlc-plugin-base)
# Only the benchmarks use these (references measured beside our programs);
# ./do bench installs them, ./do test and ./do deps do not.
BENCH_PACKAGES=(ffmpeg libsoxr-dev sox)
# The LSP chain beside the console's chains: a minimal LV2 host on lilv.
BENCH_PACKAGES+=(liblilv-dev lv2-dev lsp-plugins-lv2)
# A real host for the plug-in tests: Ardour's VST scanner loads the plug-in
# as the host does (57 MB, about 15 s to install).  ./do test and ./do
# plugin-check install it; the scanner test skips where it is missing.
PLUGIN_CHECK_PACKAGES=(ardour)
# The web interface's checks: load generators, a reference server, clients
# and a browser.  ./do test installs them.
WEB_CHECK_PACKAGES=(apache2-utils wrk nginx-light curl nodejs chromium python3-websocket python3-numpy python3-pil
    pngcheck)
# The 32-bit plug-in's build (./do build32): multilib and the i386 libraries
# it links, from the i386 architecture added to dpkg.
PACKAGES32=(gcc-multilib g++-multilib libfftw3-dev:i386 libssl-dev:i386 libgtest-dev:i386)
# The X11 window layer and its PNG snapshots; Xvfb and the grab and compare
# tools for the window tests.
PACKAGES+=(libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxi-dev liblodepng-dev xvfb xauth x11-apps x11-utils xdotool imagemagick
           python3-pil)
# The window's clipboard, close and full-screen checks; the window manager,
# the system tray and the autostart entry's check of the tray and autostart
# tests.
PACKAGES+=(xclip wmctrl openbox trayer desktop-file-utils)
PACKAGES32+=(libx11-dev:i386 libxext-dev:i386 libxrandr-dev:i386 libxinerama-dev:i386 libxi-dev:i386
             liblodepng-dev:i386)
# The image store's table tests: a numpy model of the drawing tables.
PACKAGES+=(python3-numpy)
# The built-in fonts: rendered at build time with FreeType from the DejaVu fonts.
PACKAGES+=(libfreetype-dev fonts-dejavu-core)
# The web remote serves Debian's maintained jQuery (read at build time);
# node checks the browser scripts and runs the keypad's test.
PACKAGES+=(libjs-jquery nodejs)
# The tests check that numbers are written the same under a German locale.
TEST_LOCALE=de_DE.UTF-8

log() { printf '== %s\n' "$*"; }

# A root shell from plain su keeps the user's PATH, without the sbin folders
# (locale-gen); sudo sets its own.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "installing needs root: run ./do deps as root (or install sudo), then this command again" >&2
        exit 1
    fi
}

# Installs those of the given Debian packages that are missing.
install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "packages present"
    else
        log "installing: ${missing[*]}"
        # Given on apt's command line: sudo does not pass the environment on.
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

deps() {
    install_packages "${PACKAGES[@]}"
    test_locale
}

# Generates TEST_LOCALE when `locale -a` lacks it (listed as de_DE.utf8).
test_locale() {
    local name=${TEST_LOCALE%%.*} gen=/etc/locale.gen
    if locale -a 2>/dev/null | grep -qix "$name\.utf-\?8"; then
        return
    fi
    log "generating locale $TEST_LOCALE"
    if grep -q "^# *$TEST_LOCALE UTF-8" "$gen" 2>/dev/null; then
        as_root sed -i "s/^# *\($TEST_LOCALE UTF-8\)/\1/" "$gen"
    elif ! grep -q "^$TEST_LOCALE UTF-8" "$gen" 2>/dev/null; then
        echo "$TEST_LOCALE UTF-8" | as_root tee -a "$gen" >/dev/null
    fi
    as_root locale-gen
}

# Adds dpkg's i386 architecture and installs PACKAGES32; without a way to
# root it stops with the list, before anything is built.
deps32() {
    local missing=()
    for p in "${PACKAGES32[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
        echo "the 32-bit build needs root to add the i386 architecture (dpkg --add-architecture i386)" >&2
        echo "and to install: ${missing[*]}" >&2
        exit 1
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        log "adding the i386 architecture"
        as_root dpkg --add-architecture i386
    fi
    install_packages "${PACKAGES32[@]}"
}

# The 32-bit build of the plug-in beside the 64-bit release build, whose
# plug-in and probe its tests compare against.
build32() {
    local kind=${1:-release} extra=()
    case "$kind" in
        release) extra=(-DCMAKE_BUILD_TYPE=Release) ;;
        asan)    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_SANITIZE=address) ;;
        *) echo "unknown 32-bit build kind: $kind (release or asan)" >&2; exit 2 ;;
    esac
    deps
    deps32
    local dir="$ROOT/build/i386" reference="$ROOT/build/release"
    [ "$kind" = release ] || dir="$ROOT/build/i386-$kind"
    log "build 64-bit reference plug-in"
    cmake -S "$ROOT" -B "$reference" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$reference" -j "$JOBS" --target vst_brevant vst_probe font_pictures
    log "build i386 $kind"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i386.cmake" \
        -DBREVANT_PLUGIN_ONLY=ON -DBREVANT_OTHER_WIDTH_BUILD="$reference" "${extra[@]}" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

build() {
    local kind=${1:-release} extra=()
    shift || true
    local dir="$ROOT/build/$kind"
    case "$kind" in
        release) extra=(-DCMAKE_BUILD_TYPE=Release) ;;
        asan)    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_SANITIZE=address) ;;
        tsan)    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_SANITIZE=thread) ;;
        *) echo "unknown build kind: $kind" >&2; exit 2 ;;
    esac
    log "build $kind"
    cmake -S "$ROOT" -B "$dir" -G Ninja "${extra[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# Test processes that run at once: JOBS, but no more than the free memory
# holds at MIB MiB each (the largest a test of that build takes at its peak;
# the thread sanitizer's shadow makes a seven-worker chain test about 3 GiB).
memory_jobs() {
    local mib=$1 avail n
    avail=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
    [ -n "$avail" ] || { echo "$JOBS"; return; }
    n=$((avail / mib))
    [ "$n" -lt 1 ] && n=1
    [ "$n" -gt "$JOBS" ] && n=$JOBS
    echo "$n"
}

run_ctest() {
    local kind=$1; shift
    local jobs
    case "$kind" in
        tsan) jobs=$(memory_jobs 3600) ;;
        asan) jobs=$(memory_jobs 1500) ;;
        *)    jobs=$(memory_jobs 1000) ;;
    esac
    log "tests: $kind ($jobs at once)"
    (cd "$ROOT/build/$kind" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@")
}

# A CI machine builds each tree once: a sanitizer tree goes once its tests
# have passed, so the disk holds one of them at a time.
done_with() {
    if [ "${CI:-}" = true ]; then rm -rf "$ROOT/build/$1"; fi
}

test_all() {
    local mode=${1:-}
    # A mistyped mode would run every suite, sanitizers included.
    case "$#:$mode" in
        0: | 1:--quick | 1:--all) ;;
        *) echo "usage: ./do test [--quick|--all]" >&2; exit 2 ;;
    esac
    # Every test in the release build; the long (slow) ones, which repeat
    # shorter tests over minutes, are left out under the sanitizers unless --all.
    local select=(-LE slow)
    [ "$mode" = "--all" ] && select=()
    deps
    install_packages "${PLUGIN_CHECK_PACKAGES[@]}"
    install_packages "${WEB_CHECK_PACKAGES[@]}"
    build release
    run_ctest release
    [ "$mode" = "--quick" ] && return
    build32 release
    run_ctest i386
    build asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_ctest asan "${select[@]}"
    done_with asan
    build32 asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_ctest i386-asan "${select[@]}"
    done_with i386-asan
    build tsan
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan -L threads "${select[@]}"
    done_with tsan
}

# A relative name from the folder ./do was called in; "-" (a standard
# stream) and absolute names as they are.
caller_path() {
    case "$1" in
        /* | -) printf '%s\n' "$1" ;;
        *) printf '%s\n' "$CALLER_DIR/$1" ;;
    esac
}

run_file() {
    local in out
    if [ $# -eq 2 ]; then
        in=$(caller_path "$1") out=$(caller_path "$2")
        # quendra reads what is not a folder: a file, a named pipe, /dev/stdin.
        [ "$in" = - ] || { [ -e "$in" ] && [ ! -d "$in" ]; } || { echo "no such input file: $1" >&2; exit 1; }
    elif [ $# -ne 0 ]; then
        echo "usage: ./do run [IN.wav OUT.wav]" >&2; exit 2
    fi
    # Standard output may carry the audio ("-"): the install, the build and
    # the notes go to standard error.
    deps >&2
    build release >&2
    if [ $# -eq 0 ]; then
        mkdir -p "$ROOT/build/run"
        in="$ROOT/build/run/test_signal.wav"
        out="$ROOT/build/run/test_signal_out.wav"
        "$ROOT/build/release/tools/make_test_signal" "$in" 3 >&2
        log "made a 3 s test signal: $in" >&2
    fi
    "$ROOT/build/release/hosts/console/quendra" "$in" "$out"
    log "processed: $out" >&2
}

bench() {
    deps
    install_packages "${BENCH_PACKAGES[@]}"
    build release -DBREVANT_BENCH=ON
    local found=0
    for b in "$ROOT"/build/release/bench/*_bench; do
        [ -x "$b" ] || continue
        [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b") "* ]] || continue
        found=1
        log "$(basename "$b")"
        "$b"
    done
    [ $found -eq 1 ] || echo "no benchmarks built"
}

plugin_check() {
    deps
    install_packages "${PLUGIN_CHECK_PACKAGES[@]}"
    build release
    run_ctest release -R 'Vst|ABrevant|vst_abi'
}

fuzz() {
    local seconds=${1:-60}
    deps
    local dir="$ROOT/build/fuzz"
    log "build fuzz"
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBREVANT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
    local targets
    targets=$(sed -n 's/^brevant_fuzzer(\([a-z_]*\) .*/\1/p' "$ROOT/fuzz/CMakeLists.txt")
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$JOBS" --target $targets
    # Each target is one process on one core: run half the cores' worth at
    # once, each for the full time, and print their ends in order.
    local width=$(( JOBS / 2 )) logs="$dir/logs"
    [ "$width" -ge 1 ] || width=1
    mkdir -p "$logs"
    local pids=() names=()
    for t in $targets; do
        local corpus="$dir/corpus/$t" seeds="$ROOT/tests/data/fuzz/${t%_fuzz}"
        seeds=${seeds%_reader}
        mkdir -p "$corpus"
        log "fuzz $t for ${seconds}s"
        "$dir/fuzz/$t" -max_total_time="$seconds" -max_len=200000 -print_final_stats=1 \
            "$corpus" "$seeds" >"$logs/$t.log" 2>&1 &
        pids+=($!) names+=("$t")
        while [ "$(jobs -rp | wc -l)" -ge "$width" ]; do wait -n || true; done
    done
    local failed=0 i
    for i in "${!pids[@]}"; do
        local rc=0
        wait "${pids[$i]}" || rc=$?
        echo "-- ${names[$i]}"
        tail -n 12 "$logs/${names[$i]}.log"
        [ "$rc" -eq 0 ] || { echo "fuzz target ${names[$i]} failed" >&2; failed=1; }
    done
    [ "$failed" -eq 0 ] || exit 1
}

cmd=${1:-}
shift || true
case "$cmd" in
    deps)  deps ;;
    build) deps; build "$@" ;;
    test)  test_all "$@" ;;
    run)   run_file "$@" ;;
    bench) bench "$@" ;;
    fuzz)  fuzz "$@" ;;
    plugin-check) plugin_check ;;
    build32) build32 "$@" ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
