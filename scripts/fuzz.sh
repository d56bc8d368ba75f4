#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed number of seconds
# (default 30): every target, or the ones named after the seconds. An input that crashes a
# target, times out or runs out of memory is kept in build-fuzz/findings/<target>/ and its path
# printed; any such finding, or a target that fails, fails the run once every target has run.
# The whole output of each target is in build-fuzz/logs/<target>.log.
#
# usage : scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift $(( $# > 0 ? 1 : 0 ))
scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON \
  -DSUITE_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$(basename "$target")")
  done
fi

failed=0
for name in "${targets[@]}"; do
  target=build-fuzz/fuzz/$name
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  log=build-fuzz/logs/$name.log
  mkdir -p "$corpus" "$findings" build-fuzz/logs
  start=$(mktemp)  # its time stamp tells this run's findings from earlier ones
  echo "== $name for ${seconds}s"
  status=0
  # -close_fd_mask=2: the readers' warnings stay out of the log; libFuzzer's own output and the
  # sanitizer reports still reach it.
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=2 -artifact_prefix="$findings/" \
    "$corpus" fuzz/seeds/"${name#fuzz_}" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || tail -n 3 "$log"
  while IFS= read -r input; do
    echo "finding: $input"
    failed=1
  done < <(find "$findings" -type f -newer "$start" | sort)
  rm -f "$start"
  if [ "$status" -ne 0 ]; then
    echo "$name ended with status $status; see $log"
    failed=1
  fi
done
exit "$failed"
