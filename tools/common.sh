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
    DEBIAN_FRONTEND=noninteractive tonvel_as_root apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

TONVEL_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-multimedia-dev libqt6multimedia6 libgl-dev
    libasound2-dev libfluidsynth-dev libjack-jackd2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-ipafont-gothic libx11-dev libxtst-dev
)

# What the end-to-end tests drive the real program with.
TONVEL_E2E_PACKAGES=(xvfb xdotool jackd2)

# Configures and builds into a build folder: tonvel_build DIR [cmake options...]
tonvel_build() {
    local dir="$1"
    shift
    cmake -S "$TONVEL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
