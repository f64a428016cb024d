#!/usr/bin/env bash
# The section of BENCHMARKS.md on the show in pixels in the terminal, from
# pixels_bench's figures: bytes and CPU per changed frame for the kitty
# graphics and sixel pictures beside the text show, our sixel encoder beside
# libsixel, and the program at its prompt.
#   bench/terminal/pixels_figures.sh BUILD-DIR   (a release build with pixels_bench)
set -euo pipefail
build=$1
cmd="$build/bench/terminal/pixels_bench --figures --intro $build/programs/intro/intro"
declare -A P
while IFS='=' read -r key value; do
  [ -n "$key" ] && P[$key]=$value
done < <($cmd)
n() { awk -v v="${1:-}" -v d="${2:-0}" 'BEGIN { if (v == "") print "?"; else printf "%.*f", d, v }'; }
row() { # LABEL KEY
  printf '| %s | %s | %s bytes mean, %s max | %s ms mean, %s ms max |\n' "$1" "$(n "${P[$2_frames]:-}")" \
    "$(n "${P[$2_bytes_mean]:-}")" "$(n "${P[$2_bytes_max]:-}")" \
    "$(n "${P[$2_cpu_ms_mean]:-}" 3)" "$(n "${P[$2_cpu_ms_max]:-}" 3)"
}
prompt() { # LABEL KEY
  local drawn=no
  [ "${P[$2_pictures]:-0}" = 1 ] && drawn=yes
  printf '| %s | %s | %s | %s | %s ms |\n' "$1" "$drawn" "$(n "${P[$2_bytes]:-}")" \
    "$(n "${P[$2_switches]:-}")" "$(n "${P[$2_cpu_ms]:-}")"
}
cat <<MD
## Terminal in pixels: the show as the VGA's picture (kitty graphics, sixel)

Every frame the whole show's refreshes show (a recording on the simulated
PC), brought up to date one after the other as the presenter does it in
process: the frame painted (9-dot cells, the 8 x 16 font, the palette),
scaled to the 80 x 25 cells' pixels by the monitor picture (sharp, 4:3
within them) and encoded; beside it the text show's renderer on the same
frames (24-bit colour). CPU is the thread's own time. The two sixel encoders
alone take the same scaled pictures in the same 16 colours (libsixel: its
palette set to them, no dithering). Command: \`$cmd\`.

| per changed frame, cells of 9 x 16 (a 720 x 400 area) | frames | bytes | CPU |
|---|---|---|---|
$(row "kitty graphics picture (paint, scale, zlib, base64)" kitty_9x16)
$(row "sixel picture (paint, scale, encode)" sixel_9x16)
$(row "text show (renderer)" text_9x16)
$(row "sixel encoding alone: ours" sixel_ours_9x16)
$(row "sixel encoding alone: libsixel" sixel_libsixel_9x16)

| per changed frame, cells of 12 x 24 (a 960 x 600 area) | frames | bytes | CPU |
|---|---|---|---|
$(row "kitty graphics picture (paint, scale, zlib, base64)" kitty_12x24)
$(row "sixel picture (paint, scale, encode)" sixel_12x24)
$(row "text show (renderer)" text_12x24)
$(row "sixel encoding alone: ours" sixel_ours_12x24)
$(row "sixel encoding alone: libsixel" sixel_libsixel_12x24)

At the prompt: \`intro --mute\` in an 80 x 26 pty that answers the start's
questions as each kind of terminal does, once its output has been quiet for
1.5 s, for 5 s (the show draws no cursor, as the text show does not: the
terminal's own is hidden).

| at the prompt for 5 s | pictures drawn before it | bytes written | context switches (all threads) | CPU |
|---|---|---|---|---|
$(prompt "as kitty (kitty graphics)" prompt_kitty)
$(prompt "as xterm as a VT340 (sixel)" prompt_sixel)
$(prompt "as a text terminal" prompt_text)
MD
