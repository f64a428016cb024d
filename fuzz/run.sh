#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (cmake --preset fuzz) for a bounded
# time, one after the other, each on its own copy of its seed corpus in the
# build folder (the seeds in the repository are only read). Prints what
# each run did; fails on any finding: a crash, a sanitizer report, a leak,
# an input that runs too long or takes too much memory.
#
#   fuzz/run.sh BUILD_DIR [SECONDS_EACH]      (make fuzz)
set -euo pipefail

build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS_EACH]}
seconds=${2:-20}

shopt -s nullglob
manifests=("$build"/fuzzers/*)
if [ ${#manifests[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build (configure it with SHOW_FUZZ)" >&2
  exit 1
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for manifest in "${manifests[@]}"; do
  name=$(basename "$manifest")
  program='' corpus='' dictionary=''
  while IFS='=' read -r key value; do
    case $key in
      program) program=$value ;;
      corpus) corpus=$value ;;
      dictionary) dictionary=$value ;;
    esac
  done <"$manifest"
  seeds=("$corpus"/*)
  if [ ! -x "$program" ] || [ ${#seeds[@]} -eq 0 ]; then
    echo "fuzz: $name: no program at $program or no seeds in $corpus" >&2
    failed+=("$name")
    continue
  fi

  # Each run starts from the seeds alone, so that its time stays bounded.
  work=$build/fuzz-runs/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp "${seeds[@]}" "$work/corpus/"

  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/findings/")
  [ -n "$dictionary" ] && options+=(-dict="$dictionary")

  if "$program" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 &&
     grep -qE '[[:space:]]DONE[[:space:]]' "$work/log"; then
    done_line=$(grep -E '[[:space:]]DONE[[:space:]]' "$work/log" | tail -n 1)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/log")
    coverage=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\).*/cov \1, features \2, corpus \3/p' \
               <<<"$done_line")
    echo "fuzz: $name: ${seconds} s, $executions executions ($rate/s), $coverage, peak RSS ${rss} MB, no finding"
  else
    echo "fuzz: $name: FINDING (log: $work/log)" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)|deadly signal|Test unit written' "$work/log" >&2 || true
    tail -n 25 "$work/log" >&2
    for finding in "$work"/findings/*; do
      echo "fuzz: reproduce with: $program $finding" >&2
    done
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings or failures in: ${failed[*]}" >&2
  exit 1
fi
