#!/bin/sh
# long_wait.sh INTRO_RECORD [RUNS]: what a ten-minute wait at the prompt
# costs the recorder beside the default show (the key a second after the
# prompt), each with every output (cast, WAV, GIF, PNG, tone list): the
# peak resident set (the largest of the runs, from /usr/bin/time) and the
# wall time from exec to exit (the median of the runs), and their ratios.
# Prints key=value lines. Not a test: the figures depend on the machine.
set -eu
recorder=$1
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now_ns() { date +%s%N; }

# measure NAME KEY_AFTER: NAME.wall_ms (median), NAME.rss_kb (largest).
measure() {
  name=$1
  key_after=$2
  : >"$work/walls"
  rss=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(now_ns)
    /usr/bin/time -f %M -o "$work/rss" "$recorder" --key-after "$key_after" \
      --cast "$work/c.cast" --wav "$work/s.wav" --gif "$work/g.gif" --png "$work/p.png" \
      --tones "$work/t.csv"
    end=$(now_ns)
    echo $(((end - start) / 1000)) >>"$work/walls"
    r=$(tail -n 1 "$work/rss")
    [ "$r" -gt "$rss" ] && rss=$r
    i=$((i + 1))
  done
  wall_us=$(sort -n "$work/walls" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "$name.wall_ms=$(awk -v u="$wall_us" 'BEGIN { printf "%.1f", u / 1000 }')"
  echo "$name.rss_kb=$rss"
  echo "$name.wav_bytes=$(wc -c <"$work/s.wav")"
  eval "${name}_wall=$wall_us ${name}_rss=$rss"
}

measure default 1
measure wait600 600
echo "runs=$runs"
awk -v a="$wait600_rss" -v b="$default_rss" 'BEGIN { printf "rss_ratio=%.2f\n", a / b }'
awk -v a="$wait600_wall" -v b="$default_wall" 'BEGIN { printf "wall_ratio=%.2f\n", a / b }'
