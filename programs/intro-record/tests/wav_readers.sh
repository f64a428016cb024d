#!/usr/bin/env bash
# The recorder's WAV file as the common sound tools read it: soxi, ffprobe
# and Python's wave module take it without a word of warning and find 48 kHz
# mono 16-bit PCM as long as the show, and sox measures it from a pipe.
#   wav_readers.sh PATH-TO-INTRO-RECORD
set -u
record=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passes=0 fails=0
pass() { passes=$((passes + 1)); echo "ok   - $1"; }
fail() { fails=$((fails + 1)); echo "FAIL - $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/       /'; }
expect() { # NAME SEEN EXPECTED
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected '$3', seen '$2'"; fi
}

for tool in soxi sox ffprobe python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "wav_readers: $tool is missing (scripts/install-deps test installs it)" >&2
    exit 1
  fi
done

wav=$work/show.wav
if ! "$record" --wav "$wav" 2>"$work/err"; then
  fail "intro-record writes the WAV file" "$(cat "$work/err")"
  echo "$passes passed, $fails failed"
  exit 1
fi

# soxi: the format, and the length in samples the others must agree on.
samples=$(soxi -s "$wav" 2>"$work/soxi.err")
expect "soxi: 48000 samples a second" "$(soxi -r "$wav" 2>>"$work/soxi.err")" 48000
expect "soxi: one channel" "$(soxi -c "$wav" 2>>"$work/soxi.err")" 1
expect "soxi: 16 bits a sample" "$(soxi -b "$wav" 2>>"$work/soxi.err")" 16
expect "soxi: signed integer PCM" "$(soxi -e "$wav" 2>>"$work/soxi.err")" "Signed Integer PCM"
# The show: 1.9 s of animation, the prompt and a key 1 s later, 2 s of tones.
if [ "${samples:-0}" -gt $((48000 * 4)) ] && [ "$samples" -lt $((48000 * 7)) ]; then
  pass "soxi: $samples samples, the show's length"
else
  fail "soxi: the show's length" "seen ${samples:-nothing} samples"
fi
expect "soxi: no warning" "$(cat "$work/soxi.err")" ""

# ffprobe, told to speak of warnings and worse.
ffprobe -v warning -show_entries stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts \
  -of default=noprint_wrappers=1 "$wav" >"$work/ffprobe" 2>"$work/ffprobe.err"
expect "ffprobe: 16-bit PCM, 48 kHz, mono, the same length" "$(sort "$work/ffprobe" | tr '\n' ' ')" \
  "bits_per_sample=16 channels=1 codec_name=pcm_s16le duration_ts=$samples sample_rate=48000 "
expect "ffprobe: no warning" "$(cat "$work/ffprobe.err")" ""

# Python's wave module reads plain PCM only, and refuses anything else.
python3 - "$wav" >"$work/python" 2>"$work/python.err" <<'PY'
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
    peak = max(abs(s) for s in array.array("h", frames))
    print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), len(frames), peak)
PY
read -r channels width rate count bytes peak <"$work/python"
expect "wave: mono, 2 bytes a sample, 48000 a second, the same length" \
  "$channels $width $rate $count $bytes" "1 2 48000 $samples $((2 * samples))"
# The speaker sounds at a quarter of full scale: 8192 and the step's ringing.
if [ "${peak:-0}" -ge 8192 ] && [ "$peak" -lt 10000 ]; then
  pass "wave: the loudest sample, $peak, is the speaker's level"
else
  fail "wave: the speaker's level" "loudest sample ${peak:-none}"
fi
expect "wave: no error" "$(cat "$work/python.err")" ""

# From a pipe: sox reads the header's length and every sample.
"$record" --wav - 2>"$work/record.err" | sox -t wav - -n stat 2>"$work/stat"
statuses=("${PIPESTATUS[@]}")
expect "intro-record --wav - | sox -t wav - -n stat: both succeed" "${statuses[*]}" "0 0"
expect "sox stat: every sample read" "$(sed -n 's/^Samples read: *//p' "$work/stat")" "$samples"
expect "sox stat: no warning" "$(grep -i 'warn' "$work/stat"; cat "$work/record.err")" ""
maximum=$(sed -n 's/^Maximum amplitude: *//p' "$work/stat")
if awk -v m="${maximum:-0}" 'BEGIN { exit !(m >= 0.25 && m < 0.31) }'; then
  pass "sox stat: maximum amplitude $maximum"
else
  fail "sox stat: maximum amplitude about 0.25" "seen ${maximum:-nothing}"
fi

echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
