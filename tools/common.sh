# Shared by tools/run and tools/test: install what the build needs from Debian's packages.
set -euo pipefail

TONVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

tonvel_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "tools: '$*' needs root (or sudo)" >&2
        return 1
    fi
}

# Installs the named Debian packages that are not installed yet.
tonvel_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "tools: installing ${missing[*]}"
    tonvel_as_root apt-get update -qq
    tonvel_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"
}

TONVEL_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qt6-translations-l10n libgl-dev libpulse-dev
    libasound2-dev libfluidsynth-dev libjack-jackd2-dev ladspa-sdk
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-ipafont-gothic libx11-dev libxtst-dev
)

# What the end-to-end tests drive the real program with, and rsvg-convert, which draws the
# exported SVG as other programs do.
TONVEL_E2E_PACKAGES=(xvfb xdotool jackd2 openbox desktop-file-utils appstream
    pulseaudio pulseaudio-utils sway wtype qt6-wayland ibus ibus-mozc dbus-daemon fluidsynth
    librsvg2-bin)

# Configures and builds into a build folder: tonvel_build DIR [cmake options...]
tonvel_build() {
    local dir="$1"
    shift
    cmake -S "$TONVEL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

# The libFuzzer targets (fuzz/<name>_fuzz.cpp, corpus in fuzz/corpus/<name>/).
TONVEL_FUZZERS=(settings scala midi_file gs_sysex midi_encoders)

# The libFuzzer targets, built with clang and the sanitizers into build-fuzz/.
tonvel_build_fuzzers() {
    tonvel_install "${TONVEL_BUILD_PACKAGES[@]}" clang-14 libclang-rt-14-dev timgm6mb-soundfont
    CC=clang-14 CXX=clang++-14 cmake -S "$TONVEL_ROOT" -B "$TONVEL_ROOT/build-fuzz" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVEL_FUZZ=ON -DTONVEL_SANITIZE=ON \
        -DTONVEL_BUILD_TESTS=OFF -DTONVEL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$TONVEL_ROOT/build-fuzz" --parallel "$(nproc)" \
        --target "${TONVEL_FUZZERS[@]/#/fuzz_}"
}

# Runs each fuzzer briefly from a copy of its committed corpus; fails on any finding.
tonvel_short_fuzz() {
    local seconds="$1" target work
    for target in "${TONVEL_FUZZERS[@]}"; do
        work="$(mktemp -d)"
        cp "$TONVEL_ROOT/fuzz/corpus/$target/"* "$work/"
        if ! "$TONVEL_ROOT/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
            -max_len=65536 -rss_limit_mb=4096 -artifact_prefix="$work/" "$work" \
            >"$work.log" 2>&1; then
            tail -n 40 "$work.log" >&2
            echo "fuzz: $target failed" >&2
            return 1
        fi
        echo "fuzz: $target $(grep -Eo 'DONE +cov: [0-9]+' "$work.log" | head -1) in ${seconds} s"
        rm -rf "$work" "$work.log"
    done
}
