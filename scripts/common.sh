# Shared by the scripts: configure and build one build folder.
# usage: sabrel_build DIR [extra cmake arguments...]           everything the configuration holds
#        SABREL_TARGET=NAME sabrel_build DIR [arguments...]    only that target and what it needs
sabrel_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sabrel_build() {
    local dir="$1"
    shift
    cmake -S "$sabrel_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)" ${SABREL_TARGET:+--target "$SABREL_TARGET"}
}
