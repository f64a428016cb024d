#!/usr/bin/env bash
# The recorder's video figures as key=value lines: the whole show to an MP4
# at 1440 x 1080 (intro-record --video, its default size), timed from exec
# to its file in place, against the show's length; beside the peer, ffmpeg
# turning the recorder's own GIF (at 4:3, 1440 x 1080) and WAV into an MP4
# with the same encoders and settings (H.264 superfast with no frame held
# back, constant rate factor 20, AAC, faststart). And the peak memory of the default show, and of one
# whose key comes 600 s after the prompt, with every output and the video.
#
#   bench/recorder/video_figures.sh BUILD-DIR [RUNS]
#
# The build folder holds a release build of intro-record. Medians and worst
# of RUNS runs (9 by default).
set -euo pipefail
record=$(realpath "$1")/programs/intro-record/intro-record
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# median and worst of the numbers on standard input, as PREFIX.median=...
stats() {
  sort -g | awk -v p="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { print p ".median=-1"; print p ".worst=-1"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print p ".median=" m; print p ".worst=" v[NR]; print p ".runs=" NR }'
}
# Milliseconds the command takes, from its start to its end.
timed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
# The peak resident memory of the command, in KiB.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

"$record" --video show.mp4 --gif show.gif --aspect 4:3 --scale 2 --wav show.wav
show_s=$(ffprobe -v error -show_entries format=duration -of csv=p=0 show.mp4)
echo "video.show_s=$show_s"
echo "video.bytes=$(stat -c %s show.mp4)"

for _ in $(seq "$runs"); do timed_ms "$record" --video out.mp4 >>recorder_ms; done
for _ in $(seq "$runs"); do
  timed_ms ffmpeg -v error -y -i show.gif -i show.wav -c:v libx264 -preset superfast -tune zerolatency -crf 20 \
    -pix_fmt yuv420p -c:a aac -b:a 128k -movflags +faststart peer.mp4 >>peer_ms
done
stats video.recorder_ms <recorder_ms
stats video.peer_ms <peer_ms
# Times faster than the show lasts, from the medians.
awk -v s="$show_s" -v r="$(sort -g recorder_ms | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
  -v p="$(sort -g peer_ms | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
  'BEGIN { printf "video.recorder_speed=%.1f\nvideo.peer_speed=%.1f\n", s * 1000 / r, s * 1000 / p }'

# Every output with the video, the default show against one whose key comes
# 600 s after the prompt: peak memory, and the median time of RUNS runs.
for video in mp4 mkv; do
  every=(--cast a.cast --wav a.wav --gif a.gif --png a.png --tones a.csv --icon a.ico.png
         --video "a.$video" --captions a.vtt)
  echo "video.$video.peak_kib.default=$(peak_kib "$record" "${every[@]}")"
  echo "video.$video.peak_kib.key_after_600=$(peak_kib "$record" --key-after 600 "${every[@]}")"
  rm -f default_ms long_ms
  for _ in $(seq "$runs"); do
    timed_ms "$record" "${every[@]}" >>default_ms
    timed_ms "$record" --key-after 600 "${every[@]}" >>long_ms
  done
  stats "video.$video.default_ms" <default_ms
  stats "video.$video.key_after_600_ms" <long_ms
done
