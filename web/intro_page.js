// The page around the show's program (programs/intro-web): the canvas the
// machine's pictures are drawn on at the monitor's 4:3, the keyboard and
// taps, the audio context the speaker plays through with its mute and
// volume, the show in words for screen readers and the sound's captions,
// the address of the run to share or embed, the page's other controls and
// its lines about the settings of the address it left out. It comes
// first in intro-web.js (--pre-js); the program's calls reach it through
// library_intro.js, and it calls the program's exported functions
// (front/web/browser_page.cpp).
//
// window.intro tells what the page has seen of the run, so that a run can
// be played again by the recorder (and checked by the tests): the machine
// time of the prompt, the keystrokes, the speaker's port writes, the last
// picture at 1:1. Its hooks, when set, are told of each picture and each
// block of samples as they come (a block with the audio time it starts at
// and the audio clock as it was handed over). intro.announcements lists
// what the live region was told, intro.output is the sound's last node
// before the speakers.
//
// In the page as one file (intro.html) the program comes in the page as
// window.INTRO_WASM_GZIP, gzip in base64, and is compiled from there: such
// a page opened from a disk fetches nothing.

var IntroPage = (function () {
  // ShowState in front/web/page.h, in its order.
  var STATES = ['running', 'prompt', 'ended'];
  var SAMPLE_RATE = 48000;

  var screen = document.getElementById('screen');
  var canvas = document.getElementById('canvas');
  var context = canvas.getContext('2d', { alpha: false });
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
    readyMs: null,
    lastPicture: null,
    draws: 0,
    announcements: [],
    output: null,
    run: null,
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
    // Put from the program's memory as it is (putImageData copies it): a
    // view made at each draw, as the memory may have grown since.
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, at, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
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
    readRememberedSettings();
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
    output = audio.createGain();
    output.connect(audio.destination);
    intro.output = output;
    applyVolume();
    if (audio.state === 'suspended') audio.resume();
  }

  // Mute and volume, set before the sound starts or while it plays, and
  // remembered for the next visit where the browser lets the page. What was
  // remembered is read once the first picture is up (the first use of the
  // page's storage costs the picture a millisecond), or before, by the
  // first control or key that needs it.
  var output = null;
  var muteButton = document.getElementById('mute');
  var volumeInput = document.getElementById('volume');
  var muted = false;
  var volume = 100;
  var settingsRead = false;

  function remembered(name) {
    try {
      return window.localStorage.getItem(name);
    } catch (e) {
      return null;
    }
  }
  function remember(name, value) {
    try {
      window.localStorage.setItem(name, value);
    } catch (e) {
      // not kept: the setting holds for this visit
    }
  }

  function readRememberedSettings() {
    if (settingsRead) return;
    settingsRead = true;
    muted = remembered('intro-mute') === 'on';
    volume = Number(remembered('intro-volume') || '100');
    if (!(volume >= 0 && volume <= 100)) volume = 100;
    if (asked === null) captionsOn = remembered('intro-captions') === 'on';
    applyVolume();
    showCaptions();
  }

  function applyVolume() {
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    volumeInput.value = String(volume);
    volumeInput.setAttribute('aria-valuetext', muted ? volume + ' %, muted' : volume + ' %');
    if (output !== null) output.gain.value = muted ? 0 : volume / 100;
  }
  muteButton.addEventListener('click', function () {
    readRememberedSettings();
    muted = !muted;
    remember('intro-mute', muted ? 'on' : 'off');
    applyVolume();
  });
  volumeInput.addEventListener('input', function () {
    readRememberedSettings();
    volume = Number(volumeInput.value);
    remember('intro-volume', String(volume));
    applyVolume();
  });
  applyVolume();

  // --- The show in words: a live region for screen readers, and captions --
  //
  // The program tells what a person notices change (front/text): each text
  // as it appears and the speaker starting and stopping. The live region
  // gets each one as a paragraph; the captions, when on, show the sound's.
  // Captions are off unless the address asks (?captions=on) or they were
  // turned on before; the live region speaks the sound's captions anyway.
  var KINDS = ['text', 'sound-started', 'sound-stopped'];
  var mirror = document.getElementById('mirror');
  var caption = document.getElementById('caption');
  var captionsButton = document.getElementById('captions');
  var asked = new URLSearchParams(location.search).get('captions');
  var captionsOn = asked !== null && (asked === 'on' || asked === '1');
  var captionTimer = null;

  function showCaptions() {
    captionsButton.setAttribute('aria-pressed', captionsOn ? 'true' : 'false');
    caption.hidden = !captionsOn;
  }
  captionsButton.addEventListener('click', function () {
    readRememberedSettings();
    captionsOn = !captionsOn;
    remember('intro-captions', captionsOn ? 'on' : 'off');
    showCaptions();
  });
  showCaptions();

  function announce(kind, text) {
    var name = KINDS[kind] || 'text';
    intro.announcements.push({ kind: name, text: text });
    var paragraph = document.createElement('p');
    text.split('\n').forEach(function (line, i) {
      if (i > 0) paragraph.appendChild(document.createElement('br'));
      paragraph.appendChild(document.createTextNode(line));
    });
    mirror.appendChild(paragraph);
    // The region keeps the last few: a screen reader reads what is added.
    while (mirror.childNodes.length > 12) mirror.removeChild(mirror.firstChild);
    if (name === 'text') return;
    if (captionTimer !== null) clearTimeout(captionTimer);
    captionTimer = null;
    caption.textContent = text;
    if (name === 'sound-stopped') {
      captionTimer = setTimeout(function () {
        caption.textContent = '';
        captionTimer = null;
      }, 3000);
    }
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

  // The page's own controls keep their keys: a key typed into them never
  // reaches the show (the whole screen's keys still work there). Keys
  // anywhere else, the picture first of all, go to the show.
  function inControl(target) {
    return target !== null && target.closest !== undefined &&
      target.closest('button, input, textarea, select, a, label, .box') !== null;
  }

  document.addEventListener('keydown', function (e) {
    if (inControl(e.target)) {
      if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
        e.preventDefault();
        if (!e.repeat) toggleFullscreen();
      }
      return;
    }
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
    if (inControl(e.target)) return;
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
    intro.announcements = [];
    screen.focus();
    waiter();
  });

  // --- Share and embed: the address of the run just seen ------------------

  var shareBox = document.getElementById('share-box');
  var shareAddress = document.getElementById('share-address');
  var shareSaid = document.getElementById('share-said');
  var embedBox = document.getElementById('embed-box');
  var embedButton = document.getElementById('embed');
  var embedCode = document.getElementById('embed-code');

  function two(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // The address that plays this run again: its time of day, its text mode,
  // the key after the prompt (when one came at it) and the look asked for.
  function runAddress() {
    var base = location.href.split('#')[0].split('?')[0];
    var run = intro.run;
    if (run === null) return base;
    var hundredths = Math.floor(run.startMicroseconds / 10000);
    var at = two(Math.floor(hundredths / 360000)) + ':' + two(Math.floor(hundredths / 6000) % 60) + ':' +
      two(Math.floor(hundredths / 100) % 60) + '.' + two(hundredths % 100);
    var query = 'at=' + at;
    if (intro.promptAt !== null) {
      for (var i = 0; i < intro.keys.length; i++) {
        if (intro.keys[i][0] >= intro.promptAt) {
          var clocks = intro.keys[i][0] - intro.promptAt;
          var seconds = (clocks / 1193180).toFixed(9).replace(/0+$/, '').replace(/\.$/, '');
          query += '&key-after=' + seconds;
          break;
        }
      }
    }
    query += '&start-mode=' + run.startMode;
    var look = new URLSearchParams(location.search).get('look');
    if (look === 'crt') query += '&look=crt';
    return base + '?' + query;
  }

  document.getElementById('share').addEventListener('click', function () {
    var address = runAddress();
    shareAddress.value = address;
    shareBox.hidden = false;
    shareSaid.textContent = '';
    var copied = navigator.clipboard && navigator.clipboard.writeText
      ? navigator.clipboard.writeText(address) : Promise.reject(new Error('no clipboard'));
    copied.then(function () {
      shareSaid.textContent = 'Copied.';
    }, function () {
      shareSaid.textContent = 'Select the address and copy it.';
      shareAddress.focus();
      shareAddress.select();
    });
  });

  embedButton.addEventListener('click', function () {
    var open = embedBox.hidden;
    embedBox.hidden = !open;
    embedButton.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (!open) return;
    var address = runAddress().replace(/&/g, '&amp;').replace(/"/g, '&quot;');
    embedCode.value = '<iframe src="' + address + '" width="960" height="720" ' +
      'title="The DJ Tyrn Hardcore Records intro" allow="autoplay; fullscreen" ' +
      'allowfullscreen style="border: 0"></iframe>';
    embedCode.focus();
    embedCode.select();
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
    intro.readyMs = performance.now();
  };

  // --- Loading the program ------------------------------------------------

  function cannotPlay(why) {
    if (window.introCannotPlay) window.introCannotPlay(why);
    else console.error(why);
  }
  var failed = false;
  function loadFailed(what) {
    if (failed) return;
    failed = true;
    if (runtimeReady) {
      cannotPlay('The show stopped: ' + what);
    } else if (location.protocol === 'file:') {
      cannotPlay('The page could not load its program (intro-web.wasm): a browser does not let a ' +
        'page opened from a disk load its parts. Open intro.html, the page in one file, or ' +
        'serve this folder (python3 -m http.server --bind 127.0.0.1, then http://127.0.0.1:8000/).');
    } else {
      cannotPlay('The page could not load its program (intro-web.wasm): ' + what +
        '. The server must serve the three files of the folder, intro-web.wasm as application/wasm.');
    }
  }
  Module['onAbort'] = loadFailed;
  if (typeof WebAssembly !== 'object') {
    cannotPlay('This browser cannot run the program: it has no WebAssembly.');
  }
  // The program: fetched (the page's preload has it coming already) and
  // compiled as it arrives, from the page's head (window.introProgram); or,
  // in the page as one file, unpacked from the page. Either way a failure
  // is said on the page.
  function fetchedAndCompiled(imports) {
    return fetch('intro-web.wasm', { credentials: 'same-origin' }).then(function (response) {
      if (!response.ok) throw new Error('the server answered ' + response.status);
      return response.arrayBuffer();
    }).then(function (wasm) {
      return WebAssembly.instantiate(wasm, imports);
    });
  }
  if (window.INTRO_WASM_GZIP === undefined) {
    Module['instantiateWasm'] = function (imports, done) {
      // Compiled already, or on its way: instantiated here. Where the head
      // could not compile it (a server that does not say application/wasm,
      // an answer that is not the program), it is fetched again and
      // compiled once fetched, and what goes wrong then is said.
      var compiled = window.introProgram || Promise.resolve({ error: null });
      var made = compiled.then(function (program) {
        if (program.module === undefined) return fetchedAndCompiled(imports);
        return WebAssembly.instantiate(program.module, imports).then(function (instance) {
          return { instance: instance, module: program.module };
        });
      });
      made.then(function (result) {
        done(result.instance, result.module);
      }, function (e) {
        loadFailed(String(e && e.message || e));
      });
      return {};
    };
  } else {
    Module['instantiateWasm'] = function (imports, done) {
      var text = atob(window.INTRO_WASM_GZIP);
      var bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      if (typeof DecompressionStream !== 'function') {
        cannotPlay('This browser cannot unpack the program in this page (it has no ' +
          'DecompressionStream); open the page from its web server instead.');
        return {};
      }
      var unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      new Response(unpacked).arrayBuffer().then(function (wasm) {
        return WebAssembly.instantiate(wasm, imports);
      }).then(function (made) {
        done(made.instance, made.module);
      }, function (e) {
        cannotPlay('The program in this page could not be started: ' + e);
      });
      return {};
    };
  }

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

    // The picture on the canvas first; then kept at 1:1 for window.intro,
    // read from the program's memory at `rgba` (which holds it until this
    // returns) through a view made after the drawing, which may have grown
    // the memory.
    showPicture: function (rgba, width, height, refresh) {
      hasPicture = true;
      draw();
      if (intro.firstPictureMs === null) {
        intro.firstPictureMs = performance.now();
        // The page's words and controls come with the first picture, and
        // what was remembered of its settings just after.
        delete document.body.dataset.words;
        setTimeout(readRememberedSettings, 0);
      }
      var copy = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
      intro.lastPicture = { refresh: refresh, width: width, height: height, rgba: copy };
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
      source.connect(output);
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
    announce: announce,

    runStarting: function (startMicroseconds, startMode) {
      intro.run = { startMicroseconds: startMicroseconds, startMode: startMode };
    },

    notice: function (line) {
      console.warn('intro: ' + line);
      var paragraph = document.createElement('p');
      paragraph.textContent = line;
      notices.appendChild(paragraph);
    },
  };
})();
