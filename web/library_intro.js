// The calls the program makes to its page (front/web/browser_page.cpp). The
// page itself, its canvas, keys, sound and controls, is IntroPage in
// intro_page.js; these only pass the program's values to it.
mergeInto(LibraryManager.library, {
  // Gives the browser the thread for `ms` milliseconds (rounded up), or,
  // with `untilInput`, until an input event was handled too (a negative
  // `ms`: until one only).
  intro_sleep: function (ms, untilInput) {
    return Asyncify.handleSleep(function (wakeUp) {
      IntroPage.sleep(ms, untilInput !== 0, wakeUp);
    });
  },
  intro_wait_for_play_again: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      IntroPage.offerPlayAgain(wakeUp);
    });
  },
  // `rgba` is where the picture is in the program's memory: drawing it on
  // the canvas may grow the memory, so the page reads it there afterwards.
  intro_show_picture: function (rgba, width, height, refresh) {
    IntroPage.showPicture(rgba, width, height, refresh);
  },
  intro_audio_time: function () {
    return IntroPage.audioTime();
  },
  intro_play_samples: function (when, samples, count, first) {
    IntroPage.playSamples(when, HEAPF32.subarray(samples >> 2, (samples >> 2) + count), first);
  },
  intro_state_changed: function (state, at) {
    IntroPage.stateChanged(state, at);
  },
  intro_key_entered: function (at, scan, character) {
    IntroPage.keyEntered(at, scan, character);
  },
  intro_speaker_write: function (at, port, value) {
    IntroPage.speakerWrite(at, port, value);
  },
  intro_local_microseconds: function () {
    var now = new Date();
    var seconds = (now.getHours() * 60 + now.getMinutes()) * 60 + Math.min(now.getSeconds(), 59);
    // In whole hundredths, as the page's address gives a time (?at=), so
    // that the address of a run plays that run.
    return seconds * 1e6 + Math.floor(now.getMilliseconds() / 10) * 10000;
  },
  intro_notice: function (line) {
    IntroPage.notice(UTF8ToString(line));
  },
  intro_announce: function (kind, text) {
    IntroPage.announce(kind, UTF8ToString(text));
  },
  intro_run_starting: function (startMicroseconds, startBiosMode) {
    IntroPage.runStarting(startMicroseconds, startBiosMode);
  },
});
