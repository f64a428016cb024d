#!/bin/sh
# intro-record's video from the command line: the MP4 at its default size
# (1440 x 1080) with the captions file beside it, --scale for another size,
# the lossless video's sound against the WAV file's in both sounds, the
# same bytes from a second run, and the bad cases, each one line naming the file and the cause, status 2,
# and no file (nor a temporary one) left behind: a name that ends in no
# video container, a target that is no regular file, a write that fails
# (the file size limit, its signal ignored), /dev/full, a quality out of
# range.
#
#   sh video_options.sh INTRO_RECORD
set -u
record=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
check() { # NAME COMMAND...
  name=$1
  shift
  if "$@"; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    failed=1
  fi
}
lines() { wc -l <"$1" | tr -d ' '; }
nothing_left() { [ -z "$(ls -A .)" ]; }

"$record" --video show.mp4 --captions show.vtt 2>err
check "the video and its captions are written" [ $? -eq 0 ]
check "nothing on standard error" [ ! -s err ]
probe=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 show.mp4 | tr '\n' ' ')
check "the MP4: H.264, AAC, mov_text ($probe)" [ "$probe" = "h264 aac mov_text " ]
probe=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 show.mp4)
check "the MP4 at 1440 x 1080 ($probe)" [ "$probe" = "1440,1080" ]
check "the captions file is WebVTT" [ "$(head -n 1 show.vtt)" = WEBVTT ]
check "the captions file has the burst" grep -qx '\[PC speaker: a burst of random beeps\]' show.vtt
check "the burst's cue has a start and an end" \
  grep -Eq '^00:00:0[0-9]\.[0-9]{3} --> 00:00:0[0-9]\.[0-9]{3}$' show.vtt
rm -f show.mp4 show.vtt err

"$record" --video small.mkv --scale 1 2>err
probe=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 small.mkv)
check "--scale 1: 720 x 540 ($probe)" [ "$probe" = "720,540" ]
rm -f small.mkv err

# The lossless video's sound is the WAV file's, in either sound, as the
# program writes both while the show runs; and a second run gives the same
# bytes, for the .mkv and the .mp4.
for sound in exact speaker; do
  "$record" --speaker $sound --video s.mkv --wav s.wav --scale 1 2>err
  ffmpeg -v error -i s.mkv -map 0:a -f s16le - >from_video
  ffmpeg -v error -i s.wav -f s16le - >from_wav
  check "--speaker $sound: the .mkv's sound is the WAV's, sample for sample" cmp -s from_video from_wav
  rm -f s.wav from_video from_wav err
  "$record" --speaker $sound --video again.mkv --scale 1
  check "--speaker $sound: the .mkv again, the same bytes" cmp -s s.mkv again.mkv
  rm -f s.mkv again.mkv
done
"$record" --video a.mp4 --scale 1 && "$record" --video b.mp4 --scale 1
check "the .mp4 again, the same bytes" cmp -s a.mp4 b.mp4
rm -f a.mp4 b.mp4

# A bad case: status 2, one line on standard error naming WHAT, and nothing
# left in the folder.
bad() { # NAME WHAT STATUS
  check "$1: status 2 (got $3)" [ "$3" -eq 2 ]
  check "$1: one line" [ "$(lines err)" = 1 ]
  check "$1: it names $2" grep -qF -- "$2" err
  rm -f err
  check "$1: no file left behind" nothing_left
}

"$record" --video show.avi --wav show.wav 2>err
bad "an unknown ending" show.avi $?
"$record" --video show --wav show.wav 2>err
bad "no ending" show $?
"$record" --video /dev/full --wav show.wav 2>err
bad "/dev/full itself" /dev/full $?
ln -s /dev/full full.mp4
"$record" --video full.mp4 --wav show.wav 2>err
status=$?
rm -f full.mp4
bad "a link to /dev/full" full.mp4 $status
(
  ulimit -f 64
  trap '' XFSZ
  exec "$record" --video big.mkv 2>err
)
bad "a write that fails" big.mkv $?
"$record" --video show.mp4 --video-quality 52 2>err
bad "a quality out of range" --video-quality $?

exit $failed
