# Shared by the scripts: configure and build one build folder.
# usage: sabrel_build DIR [extra cmake arguments...]
sabrel_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sabrel_build() {
    local dir="$1"
    shift
    cmake -S "$sabrel_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
