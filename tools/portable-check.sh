#!/usr/bin/env bash
# Runs the kernels' portable builds and proves them. Under qemu-user with a processor model that
# has no AVX2, every kernel built twice takes its portable build, and every hand-written AVX2 path
# its portable one; there
#   - test_simd confirms that the dispatch takes the portable build;
#   - vepo runs the demo and writes the same .jxf, .svg and .png files, byte for byte, as it does
#     on this machine's own processor;
#   - the operators' suites (one per folder of operators/, and ordo.savebang's) and
#     test_every_operator pass.
# Suites that start other programs (test_externals, the command line's) are left out: their
# children would run on this machine's processor, not the emulated one.
#
#   tools/portable-check.sh           with the model Nehalem
#   tools/portable-check.sh MODEL     with another model of `qemu-x86_64 -cpu help`, one without AVX2
#
# The build is build/ (VEPO_LINUX_BUILD names another), brought up to date first.
set -euo pipefail
cd "$(dirname "$0")/.."

model=${1:-Nehalem}
linux_build=${VEPO_LINUX_BUILD:-build}
qemu=${QEMU:-qemu-x86_64}
bin=$linux_build/bin

fail() {
  echo "portable-check: FAILED: $*" >&2
  exit 1
}
source tools/compare-demos.bash

# qemu-user, and the Linux build's own packages.
tools/setup portable

# Seconds since a moment taken from EPOCHREALTIME, to a tenth.
seconds_since() {
  awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }'
}

[ "$(uname -m)" = x86_64 ] || fail "the check runs x86-64 builds, and this machine is $(uname -m)"
command -v "$qemu" >/dev/null || fail "no $qemu (install qemu-user, or set QEMU)"
started=$EPOCHREALTIME

# ---- build -----------------------------------------------------------------------------------

suites=()
for folder in operators/*/; do
  suites+=("test_$(basename "$folder")")
done
suites+=(test_savebang test_every_operator)

if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$linux_build" -j2 --target vepo externals test_simd "${suites[@]}"
echo "portable-check: build $(seconds_since "$started") s"

emulated() {
  "$qemu" -cpu "$model" "$@"
}

# ---- the dispatch takes the portable build ---------------------------------------------------

check=$linux_build/portable-check
rm -rf "$check"
mkdir -p "$check"

# /proc/cpuinfo under qemu-user is the machine's, so the test is told what the model has.
step=$EPOCHREALTIME
VEPO_EXPECT_AVX2=0 emulated "$bin/test_simd" >"$check/test_simd.log" 2>&1 ||
  fail "under -cpu $model the kernels do not take their portable build (does $model have AVX2?):" \
    "$(tail -n 20 "$check/test_simd.log")"
echo "portable-check: test_simd under -cpu $model $(seconds_since "$step") s"

# ---- the demo, natively and under qemu -------------------------------------------------------

step=$EPOCHREALTIME
"$bin/vepo" demo "$check/native" >"$check/native.log" 2>&1 ||
  fail "the native demo failed: $(cat "$check/native.log")"
echo "portable-check: demo natively $(seconds_since "$step") s"
step=$EPOCHREALTIME
emulated "$bin/vepo" demo "$check/emulated" >"$check/emulated.log" 2>&1 ||
  fail "the demo under -cpu $model failed: $(cat "$check/emulated.log")"
echo "portable-check: demo under -cpu $model $(seconds_since "$step") s"

compare_demos "$check/native" "$check/emulated" "the AVX2 and the portable builds"

# ---- the suites under qemu -------------------------------------------------------------------

for suite in "${suites[@]}"; do
  step=$EPOCHREALTIME
  emulated "$bin/$suite" --gtest_brief=1 >"$check/$suite.log" 2>&1 ||
    fail "$suite under -cpu $model: $(tail -n 40 "$check/$suite.log")"
  echo "portable-check: $suite under -cpu $model $(seconds_since "$step") s"
done

echo "portable-check: -cpu $model passed: $compared_files_count demo files identical," \
  "${#suites[@]} suites, $(seconds_since "$started") s"
