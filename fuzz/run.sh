#!/usr/bin/env bash
# Runs the libFuzzer targets of build-fuzz/ (cmake --preset fuzz && cmake --build --preset fuzz)
# for SECONDS each, every operator on its own:
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]    TARGET: jxf, png, box_text, patcher or an operator (kmeans)
#
# Each target starts from its kept inputs in fuzz/corpus/ (read, never written) and the inputs it
# found before in build-fuzz/corpus/. The first fault stops the run: libFuzzer writes the input
# to build-fuzz/artifacts/ and this script prints the line that replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The operators calculate on several of the host's workers, as on a many-core machine.
export VEPO_WORKERS=${VEPO_WORKERS:-4}

seconds=${1:-30}
shift || true
bin=build-fuzz/bin
operators=()
for module in build-fuzz/externals/vepo.jit.*.so; do
  name=$(basename "$module" .so)
  operators+=("${name#vepo.jit.}")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(jxf png box_text patcher "${operators[@]}")
mkdir -p build-fuzz/artifacts

for target in "${targets[@]}"; do
  case $target in
    jxf | png | box_text | patcher)
      program=("$bin/fuzz_$target")
      kept=fuzz/corpus/$target
      ;;
    *)
      program=("$bin/fuzz_operators" "--operator=$target")
      kept=fuzz/corpus/operators/$target
      ;;
  esac
  found=build-fuzz/corpus/$target
  mkdir -p "$found" "$kept"
  log=build-fuzz/artifacts/$target.log
  # The host interns every symbol for good and names every box's matrices anew, so nearly every
  # input leaves blocks behind; libFuzzer would then search each input for leaks, twenty times
  # slower. Leaks are still reported when the program ends.
  leaks=()
  [ "$target" = jxf ] || [ "$target" = png ] || leaks=(-detect_leaks=0)
  # An operator may shape its outputs from the dimensions of an input that has no data, so a box
  # can make the host allocate a few matrices just under 2^31 bytes: the memory limit leaves room.
  if ! "${program[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=8192 "${leaks[@]}" \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" "$found" "$kept" >"$log" 2>&1; then
    tail -n 60 "$log"
    artifact=$(grep -o "build-fuzz/artifacts/$target-[a-z]*-[0-9a-f]*" "$log" | tail -n 1 || true)
    echo "fuzz/run.sh: $target found a fault; replay it: ${program[*]} ${artifact:-(see $log)}" >&2
    exit 1
  fi
  runs=$(grep -o "stat::number_of_executed_units: *[0-9]*" "$log" | grep -o "[0-9]*$" || echo "?")
  echo "$target: $runs inputs in ${seconds} s, no fault"
done
