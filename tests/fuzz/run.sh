#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (cmake -DBRELVIK_FUZZ=ON with clang): first once over its
# seeds and regression inputs, then for SECONDS on new inputs mutated from its seeds, all targets at
# once. Fails when any target reports a crash, a sanitizer finding, a leak, a timeout or running out
# of memory; the input that did it is kept in the work folder and named in the log.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: run.sh BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-30}
shift $(( $# >= 2 ? 2 : 1 ))
work=$build/fuzz-work

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/*/; do
    name=$(basename "$dir")
    [ -f "$dir/${name}_fuzz.cpp" ] && targets+=("$name")
  done
fi

# Findings end the run (ASan, UBSan); a slow input is one that takes over 20 s.
common=(-timeout=20 -rss_limit_mb=3072 -malloc_limit_mb=3072 -close_fd_mask=1 -print_final_stats=1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}

run_target() {
  local name=$1 bin=$build/fuzz/${1}_fuzz src=$here/$1 log=$work/$1.log
  local dict=() inputs=()
  [ -f "$src/$name.dict" ] && dict=(-dict="$src/$name.dict")
  mapfile -t inputs < <(find "$src/seeds" "$src/regressions" -type f 2>/dev/null | sort)
  mkdir -p "$work/$name/corpus"
  {
    echo "### $name: ${#inputs[@]} seed and regression inputs"
    if [ ${#inputs[@]} -gt 0 ]; then
      "$bin" "${common[@]}" "${inputs[@]}" || exit 1
    fi
    echo "### $name: $seconds s of new inputs"
    cp "$src"/seeds/* "$work/$name/corpus/" 2>/dev/null
    "$bin" "${common[@]}" "${dict[@]}" -max_total_time="$seconds" -artifact_prefix="$work/$name/" \
      "$work/$name/corpus" || exit 1
  } >"$log" 2>&1
}

if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $here" >&2
  exit 1
fi
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/${name}_fuzz" ]; then
    echo "fuzz target $name is not built in $build" >&2
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"

# LeakSanitizer stops the process to scan it, which some containers forbid; there leaks go unchecked
# (and the run says so) rather than every target failing.
probe=$(ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/${targets[0]}_fuzz" -runs=1 -close_fd_mask=1 2>&1 || true)
if grep -q "LeakSanitizer has encountered a fatal error" <<<"$probe"; then
  echo "note: LeakSanitizer cannot run here; fuzzing without leak checks" >&2
  export ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}
  common+=(-detect_leaks=0)
fi

start=$SECONDS
pids=()
for name in "${targets[@]}"; do
  run_target "$name" &
  pids+=($!)
done

failed=0
printf '%-18s %8s %12s %8s %8s %8s  %s\n' target result executions exec/s cov ft corpus
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
  log=$work/$name.log
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | awk '{print $2}')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2}')
  last=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' | tail -1)
  cov=$(awk '{print $2}' <<<"$last"); ft=$(awk '{print $4}' <<<"$last"); corp=$(awk '{print $6}' <<<"$last")
  printf '%-18s %8s %12s %8s %8s %8s  %s\n' "$name" "$result" "${execs:-?}" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "${corp:-?}"
  if [ "$result" = FAILED ]; then
    echo "---- $log (end) ----"
    tail -n 60 "$log"
  fi
done
echo "fuzzing took $((SECONDS - start)) s; logs, corpora and findings in $work"
exit $failed
