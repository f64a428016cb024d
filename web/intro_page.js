// The page around the show's program (programs/intro-web): the canvas the
// machine's pictures are drawn on at the monitor's 4:3, the keyboard and
// taps, the audio context the speaker plays through, the page's controls
// and its lines about the settings of the address it left out. It comes
// first in intro-web.js (--pre-js); the program's calls reach it through
// library_intro.js, and it calls the program's exported functions
// (front/web/browser_page.cpp).
//
// window.intro tells what the page has seen of the run, so that a run can
// be played again by the recorder (and checked by the tests): the machine
// time of the prompt, the keystrokes, the speaker's port writes, the last
// picture at 1:1. Its hooks, when set, are told of each picture and each
// block of samples as they come (a block with the audio time it starts at
// and the audio clock as it was handed over).

var IntroPage = (function () {
  // ShowState in front/web/page.h, in its order.
  var STATES = ['running', 'prompt', 'ended'];
  var SAMPLE_RATE = 48000;

  var screen = document.getElementById('screen');
  var canvas = document.getElementById('canvas');
  var context = canvas.getContext('2d', { alpha: false });
  var imageData = null;
  var hasPicture = false;

  var runtimeReady = false;
  var inputWaiter = null;
  var playAgainWaiter = null;
  var audio = null;

  var intro = {
    state: 'loading',
    promptAt: null,
    keys: [],
    speakerWrites: [],
    firstPictureMs: null,
    lastPicture: null,
    draws: 0,
    hooks: {},
  };
  window.intro = intro;

  // --- The screen: the program draws the canvas at its device pixels --------
  //
  // The monitor's picture (pixels/monitor_picture.h) is drawn by the program
  // into a buffer of the canvas's own size and put on it as it is: no
  // scaling by the browser, whose smoothing is off for the canvas anyway
  // (image-rendering: pixelated). It is drawn only when there is a new
  // picture or the canvas changed size; nothing runs in between.

  function draw() {
    if (!hasPicture) return;
    var width = canvas.width;
    var height = canvas.height;
    var at = Module._intro_draw(width, height);
    if (at === 0) return;
    if (imageData === null || imageData.width !== width || imageData.height !== height) {
      imageData = new ImageData(width, height);
    }
    imageData.data.set(HEAPU8.subarray(at, at + width * height * 4));
    context.putImageData(imageData, 0, 0);
    intro.draws++;
  }

  // The canvas's size in device pixels: the CSS box times the pixel ratio,
  // or the observer's exact count of them where the browser gives one that
  // agrees with that to a pixel (an emulated pixel ratio may not).
  function resizeCanvas(width, height) {
    width = Math.max(1, width);
    height = Math.max(1, height);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      draw();
    }
  }

  function fitCanvas() {
    var ratio = window.devicePixelRatio || 1;
    var box = canvas.getBoundingClientRect();
    resizeCanvas(Math.round(box.width * ratio), Math.round(box.height * ratio));
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (screen.requestFullscreen) {
      screen.requestFullscreen().catch(function () {});
    }
  }

  // --- Sound: browsers let it start only from a key press or a tap --------

  function startAudio() {
    if (audio !== null) {
      if (audio.state === 'suspended') audio.resume();
      return;
    }
    var AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return;
    try {
      audio = new AudioContextType({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    } catch (e) {
      // A context at its own rate plays the 48 kHz blocks resampled.
      try {
        audio = new AudioContextType();
      } catch (e2) {
        return;
      }
    }
    if (audio.state === 'suspended') audio.resume();
  }

  // --- Input ------------------------------------------------------------------

  function wakeForInput() {
    if (inputWaiter !== null) inputWaiter();
  }

  function modifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0) |
      (e.getModifierState('AltGraph') ? 16 : 0) | (e.getModifierState('NumLock') ? 32 : 0) |
      (e.getModifierState('CapsLock') ? 64 : 0);
  }

  document.addEventListener('keydown', function (e) {
    startAudio();
    if (!runtimeReady) return;
    // The key's code goes into the program's buffer (ASCII, short), the
    // character it types as its code point.
    var buffer = Module._intro_key_code_buffer();
    var code = e.code || '';
    var length = Math.min(code.length, 63);
    for (var i = 0; i < length; i++) HEAPU8[buffer + i] = code.charCodeAt(i) & 0x7f;
    HEAPU8[buffer + length] = 0;
    var characters = Array.from(e.key || '');
    var typed = characters.length === 1 ? characters[0].codePointAt(0) : 0;
    var answer = Module._intro_key_down(typed, modifiers(e));
    if (answer === 2) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
    } else if (answer === 1) {
      e.preventDefault();
    }
    wakeForInput();
  });

  document.addEventListener('click', function (e) {
    if (e.target.closest && e.target.closest('button')) return;
    startAudio();
    if (!runtimeReady) return;
    Module._intro_tap();
    wakeForInput();
  });

  document.getElementById('fullscreen').addEventListener('click', function () {
    startAudio();
    toggleFullscreen();
  });

  var again = document.getElementById('again');
  var notices = document.getElementById('notices');
  again.addEventListener('click', function () {
    startAudio();
    if (playAgainWaiter === null) return;
    var waiter = playAgainWaiter;
    playAgainWaiter = null;
    again.hidden = true;
    intro.promptAt = null;
    intro.keys = [];
    intro.speakerWrites = [];
    waiter();
  });

  if (window.ResizeObserver) {
    var observer = new ResizeObserver(function (entries) {
      var entry = entries[entries.length - 1];
      var ratio = window.devicePixelRatio || 1;
      var width = Math.round(entry.contentRect.width * ratio);
      var height = Math.round(entry.contentRect.height * ratio);
      var exact = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      if (exact && Math.abs(exact.inlineSize - width) <= 1 && Math.abs(exact.blockSize - height) <= 1) {
        width = exact.inlineSize;
        height = exact.blockSize;
      }
      resizeCanvas(width, height);
    });
    try {
      observer.observe(canvas, { box: 'device-pixel-content-box' });
    } catch (e) {
      observer.observe(canvas);
    }
  } else {
    window.addEventListener('resize', fitCanvas);
  }
  fitCanvas();

  // --- The program's settings: the address's query as its arguments --------

  // Each value of the page's settings in the query's order: the program
  // reads a setting from its first value and says what it leaves out
  // (notice below).
  var SETTINGS = ['at', 'key-after', 'start-mode', 'look'];
  var args = [];
  new URLSearchParams(location.search).forEach(function (value, name) {
    if (SETTINGS.indexOf(name) >= 0) args.push('--' + name, value);
  });
  Module['arguments'] = args;
  Module['onRuntimeInitialized'] = function () {
    runtimeReady = true;
  };

  return {
    sleep: function (ms, untilInput, wakeUp) {
      var done = false;
      var timer = null;
      function wake() {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        if (inputWaiter === wake) inputWaiter = null;
        wakeUp();
      }
      if (ms >= 0 || !untilInput) timer = setTimeout(wake, Math.max(0, Math.ceil(ms)));
      if (untilInput) inputWaiter = wake;
    },

    offerPlayAgain: function (wakeUp) {
      playAgainWaiter = wakeUp;
      again.hidden = false;
    },

    showPicture: function (rgba, width, height, refresh) {
      var copy = new Uint8ClampedArray(rgba);
      intro.lastPicture = { refresh: refresh, width: width, height: height, rgba: copy };
      hasPicture = true;
      draw();
      if (intro.firstPictureMs === null) intro.firstPictureMs = performance.now();
      if (intro.hooks.picture) intro.hooks.picture(refresh, copy);
    },

    audioTime: function () {
      return audio !== null && audio.state === 'running' ? audio.currentTime : -1;
    },

    playSamples: function (when, samples, first) {
      var buffer = audio.createBuffer(1, samples.length, SAMPLE_RATE);
      buffer.copyToChannel(samples, 0);
      var source = audio.createBufferSource();
      source.buffer = buffer;
      source.connect(audio.destination);
      source.start(when);
      if (intro.hooks.samples) intro.hooks.samples(first, samples.slice(), when, audio.currentTime);
    },

    stateChanged: function (state, at) {
      intro.state = STATES[state];
      if (intro.state === 'prompt' && intro.promptAt === null) intro.promptAt = at;
      document.body.dataset.state = intro.state;
    },

    keyEntered: function (at, scan, character) {
      intro.keys.push([at, scan, character]);
    },

    speakerWrite: function (at, port, value) {
      intro.speakerWrites.push([at, port, value]);
    },

    // A line of the program's about what it left out of the page's
    // settings: one line under the picture (a text node: the line quotes
    // the address), and the console.
    notice: function (line) {
      console.warn('intro: ' + line);
      var paragraph = document.createElement('p');
      paragraph.textContent = line;
      notices.appendChild(paragraph);
    },
  };
})();
