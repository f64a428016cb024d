// The web page in headless Chromium, served by a static server on this
// machine, against the native parts: the pictures at the prompt and of the
// credits page, the tone list, the samples the page played, what a key and a
// tap do, the lines about the settings of its address it leaves out, the
// canvas at window widths, the show in words, mute and volume, the shared
// address of a run, axe-core's rules, the page in one file opened from the
// disk, the page's weight, and its screenshot.
//
//   node check.mjs SITE INTRO_RECORD WEB_REFERENCE SCREENSHOT [SINGLE_FILE]
//
// Prints one line a check and closes with "N passed, N failed"; the status
// is 1 when a check failed.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { Checks, launchChromium } from './browser.mjs';

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const [site, intoRecord, webReference, screenshotPath, singleFile] = process.argv.slice(2);
if (!screenshotPath) {
  console.error('usage: node check.mjs SITE INTRO_RECORD WEB_REFERENCE SCREENSHOT');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-check-'));
const WIDTH = 720;
const HEIGHT = 400;
const ENTER = [0x1c, 0x0d];
const CANVAS_WIDTHS = [800, 960, 1366, 1920];

const checks = new Checks();
const check = checks.check.bind(checks);

// --- The native side ---------------------------------------------------------

function native(program, args) {
  return execFileSync(program, args, { maxBuffer: 64 << 20 });
}

function writesFile(writes) {
  const file = path.join(work, `writes-${Math.random().toString(36).slice(2)}.csv`);
  fs.writeFileSync(file, writes.map((w) => w.join(',')).join('\n') + '\n');
  return file;
}

function inputLog(startHundredths, keys) {
  const file = path.join(work, `log-${Math.random().toString(36).slice(2)}.txt`);
  const hex = (v) => v.toString(16).padStart(2, '0');
  const lines = ['intro-input-log 1', `start-us ${startHundredths * 10000}`, 'start-mode 3'];
  for (const [at, scan, character] of keys) lines.push(`key ${at} ${hex(scan)} ${hex(character)}`);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

// A PNG of the recorder's (8-bit palette, or RGB) as RGBA.
function decodePng(bytes) {
  let at = 8;
  let width = 0, height = 0, type = 0, palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const name = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('not an 8-bit, non-interlaced PNG');
      type = body[9];
    } else if (name === 'PLTE') {
      palette = body;
    } else if (name === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = value & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    let r, g, b;
    if (type === 3) {
      const v = rows[i];
      r = palette[v * 3];
      g = palette[v * 3 + 1];
      b = palette[v * 3 + 2];
    } else if (type === 0) {
      r = g = b = rows[i];
    } else {
      r = rows[i * channels];
      g = rows[i * channels + 1];
      b = rows[i * channels + 2];
    }
    rgba[i * 4] = r;
    rgba[i * 4 + 1] = g;
    rgba[i * 4 + 2] = b;
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

// How two RGBA pictures differ: nothing, or the first pixel that does.
function pictureDifference(page, reference) {
  if (reference.width !== WIDTH || reference.height !== HEIGHT) {
    return `the reference is ${reference.width} x ${reference.height}`;
  }
  if (page.length !== WIDTH * HEIGHT * 4) return `the page's picture has ${page.length} bytes`;
  let differing = 0, first = -1;
  for (let i = 0; i < page.length; i++) {
    if (page[i] !== reference.rgba[i]) {
      if (first < 0) first = i;
      differing++;
    }
  }
  if (differing === 0) return '';
  const pixel = first >> 2;
  return `${differing} bytes differ, the first at x ${pixel % WIDTH}, y ${Math.floor(pixel / WIDTH)}`;
}

// The first line where two texts differ.
function firstDifference(a, b) {
  const x = a.split('\n'), y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if (x[i] !== y[i]) return `line ${i + 1}: ${x[i]} against ${y[i]}`;
  }
  return '';
}

function isBlank(rgba) {
  // Black but for the cursor in the top left cell.
  for (let i = 0; i < rgba.length; i += 4) {
    if (rgba[i] | rgba[i + 1] | rgba[i + 2]) {
      const p = i >> 2;
      if (p % WIDTH >= 9 || Math.floor(p / WIDTH) >= 16) return false;
    }
  }
  return true;
}

// --- The canvas: the monitor's picture at the canvas's own pixels ---------------

// The largest centred 4:3 rectangle in width x height (pixels/aspect_scaling).
function destination(width, height) {
  const round = (a, b, c) => Math.floor((a * b + Math.floor(c / 2)) / c);
  let w, h;
  if (width * 3 <= height * 4) {
    w = width;
    h = Math.max(1, round(width, 3, 4));
  } else {
    h = height;
    w = Math.max(1, round(height, 4, 3));
  }
  return { x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), width: w, height: h };
}

// How sharp a canvas is against the 1:1 picture it shows: the pixels whose
// colour is none of the picture's (a mix of two dots), and the most there
// may be where each dot edge is mixed over at most one pixel: the pixels
// the colour edges between neighbouring dots pass through.
function sharpness(source, canvas) {
  const colour = (rgba, i) => (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2];
  const palette = new Set();
  for (let i = 0; i < source.length; i += 4) palette.add(colour(source, i));
  let off = 0;
  for (let i = 0; i < canvas.rgba.length; i += 4) if (!palette.has(colour(canvas.rgba, i))) off++;
  const rect = destination(canvas.width, canvas.height);
  const covering = (dot, sourceLines, outLines) =>
    Math.floor(((dot + 1) * outLines - 1) / sourceLines) - Math.floor(dot * outLines / sourceLines) + 1;
  const at = (x, y) => colour(source, (y * WIDTH + x) * 4);
  let edges = 0;
  for (let x = 0; x + 1 < WIDTH; x++) {
    if (((x + 1) * rect.width) % WIDTH === 0) continue;
    for (let y = 0; y < HEIGHT; y++) if (at(x, y) !== at(x + 1, y)) edges += covering(y, HEIGHT, rect.height);
  }
  for (let y = 0; y + 1 < HEIGHT; y++) {
    if (((y + 1) * rect.height) % HEIGHT === 0) continue;
    for (let x = 0; x < WIDTH; x++) if (at(x, y) !== at(x, y + 1)) edges += covering(x, WIDTH, rect.width);
  }
  return { off, edges, rect };
}

// The canvas's pixels as the page drew them, with the picture they show.
async function canvasNow(page) {
  const seen = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const style = getComputedStyle(canvas);
    return { width: canvas.width, height: canvas.height, rgba: window.__base64(rgba),
      refresh: intro.lastPicture.refresh, source: window.__base64(intro.lastPicture.rgba),
      cssWidth: canvas.getBoundingClientRect().width, ratio: window.devicePixelRatio,
      rendering: style.imageRendering, draws: intro.draws };
  });
  seen.rgba = Buffer.from(seen.rgba, 'base64');
  seen.source = Buffer.from(seen.source, 'base64');
  return seen;
}

// How the canvas differs from the native monitor picture (RGB) of its size:
// nothing, or the count of differing bytes and the first.
function canvasDifference(canvas, rgb) {
  if (rgb.length !== canvas.width * canvas.height * 3) return `the reference has ${rgb.length} bytes`;
  let differing = 0, first = -1, most = 0;
  for (let p = 0; p < canvas.width * canvas.height; p++) {
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(canvas.rgba[p * 4 + c] - rgb[p * 3 + c]);
      if (d !== 0) {
        if (first < 0) first = p;
        differing++;
        most = Math.max(most, d);
      }
    }
  }
  if (differing === 0) return '';
  return `${differing} bytes differ (at most by ${most}), the first at x ${first % canvas.width}, ` +
    `y ${Math.floor(first / canvas.width)}`;
}

// The samples the page played, block after block, against the native
// renderer's samples of the same writes. Sample n plays at one audio time,
// base + n / 48000, for the whole run, so the blocks follow one another.
// Only a page held up for longer than its delay loses samples: the block
// after the loss then starts at the audio clock's lead, where the samples
// still to come begin. Those are counted in `lost`.
const LEAD_SECONDS = 0.005;
function compareSamples(blocks, writes) {
  if (blocks.length === 0) return { difference: 'no samples were played' };
  const end = blocks[blocks.length - 1].first + blocks[blocks.length - 1].samples.length;
  const bytes = native(webReference, ['samples', writesFile(writes), String(end)]);
  const reference = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  const base = blocks[0].when - blocks[0].first / 48000;
  let compared = 0;
  const lost = { samples: 0, blocks: 0 };
  for (let b = 0; b < blocks.length; b++) {
    const block = blocks[b];
    const offTime = block.when - block.first / 48000 - base;
    if (Math.abs(offTime) > 0.5 / 48000) {
      return { difference: `block ${b} plays ${(offTime * 1000).toFixed(3)} ms off the first one's timeline` };
    }
    if (b > 0) {
      const before = blocks[b - 1];
      const gap = block.first - (before.first + before.samples.length);
      const ahead = block.when - block.audioNow;
      if (gap < 0 || (gap > 0 && ahead > LEAD_SECONDS + 0.003)) {
        return { difference: `block ${b} starts at sample ${block.first}, ${gap} samples after ` +
          `block ${b - 1} ended, ${(ahead * 1000).toFixed(1)} ms ahead of the audio clock` };
      }
      if (gap > 0) {
        lost.samples += gap;
        lost.blocks++;
      }
    }
    for (let i = 0; i < block.samples.length; i++) {
      if (block.samples[i] !== reference[block.first + i]) {
        return `sample ${block.first + i} is ${block.samples[i]}, natively ${reference[block.first + i]}`;
      }
      compared++;
    }
  }
  let audible = 0;
  for (const block of blocks) for (const s of block.samples) if (s !== 0) audible++;
  if (audible < 48000) return { difference: `only ${audible} of the ${compared} samples played sound`, lost };
  return { difference: '', lost };
}

// What a check of the samples says about the samples a held-up page lost.
function lostNote(result) {
  if (!result.lost || result.lost.samples === 0) return '';
  return ` (${result.lost.samples} samples lost before ${result.lost.blocks} block(s) the page, ` +
    'held up, handed over late)';
}

function intoRecordTones(program) {
  return native(program, ['--at', '12:00:00.00', '--tones', '-']).toString();
}

// --- The page ------------------------------------------------------------------

function serve(folder) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
      '--directory', folder], { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = /port (\d+)/.exec(said);
      if (port) resolve({ server, url: `http://127.0.0.1:${port[1]}/` });
    });
    server.on('exit', (code) => reject(new Error(`the web server ended (${code}): ${said}`)));
    setTimeout(() => reject(new Error('the web server did not start')), 10000);
  });
}

// Everything the page reports, kept in the page as it comes. Pictures come
// out one by one, as base64; samples as the bytes of their floats.
function recordInPage() {
  window.__pictures = [];
  window.__blocks = [];
  window.__base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  // A digest of a picture (FNV-1a over its bytes), to compare runs.
  window.__digest = (rgba) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < rgba.length; i++) h = Math.imul(h ^ rgba[i], 0x01000193) >>> 0;
    return h;
  };
  // Hooked the moment the page sets window.intro, before its program can
  // show the first picture (which may come in the very next task).
  const install = (intro) => {
    intro.hooks.picture = (refresh, rgba) => {
      window.__pictures.push({ refresh, rgba: rgba.slice(), state: intro.state });
    };
    intro.hooks.samples = (first, samples, when, audioNow) =>
      window.__blocks.push({ first, samples, when, audioNow });
  };
  let intro;
  Object.defineProperty(window, 'intro', {
    configurable: true,
    get: () => intro,
    set: (value) => {
      intro = value;
      if (value && value.hooks) install(value);
    },
  });
}

// The pictures' refreshes and states, with a way to fetch each one's RGBA.
async function pictures(page) {
  const list = await page.evaluate(() => window.__pictures.map((p, index) => ({ index,
    refresh: p.refresh, state: p.state })));
  for (const picture of list) {
    let rgba = null;
    Object.defineProperty(picture, 'rgba', {
      get() {
        if (rgba === null) throw new Error('fetch the picture first');
        return rgba;
      },
    });
    picture.fetch = async () => {
      if (rgba === null) {
        const text = await page.evaluate((i) => window.__base64(window.__pictures[i].rgba),
          picture.index);
        rgba = Buffer.from(text, 'base64');
      }
      return picture;
    };
  }
  return list;
}

async function blocks(page) {
  const list = await page.evaluate(() => window.__blocks.map((b) => ({ first: b.first,
    when: b.when, audioNow: b.audioNow,
    samples: window.__base64(new Uint8Array(b.samples.buffer, b.samples.byteOffset,
      b.samples.byteLength)) })));
  return list.map((b) => {
    const bytes = Buffer.from(b.samples, 'base64');
    return { first: b.first, when: b.when, audioNow: b.audioNow,
      samples: new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4) };
  });
}

// The lines the page shows about the settings of its address it left out:
// their texts, whether each is a paragraph of text alone (no element made of
// what the address said), whether they are seen below the picture, and
// whether they are a polite live region.
async function notices(page) {
  return page.evaluate(() => {
    const region = document.getElementById('notices');
    if (region === null) return { texts: [], missing: true };
    const lines = Array.from(region.children);
    const screen = document.getElementById('screen').getBoundingClientRect();
    return {
      texts: lines.map((p) => p.textContent),
      textOnly: lines.every((p) => p.tagName === 'P' &&
        Array.from(p.childNodes).every((n) => n.nodeType === Node.TEXT_NODE)),
      shown: lines.every((p) => {
        const box = p.getBoundingClientRect();
        return box.height > 0 && box.top >= screen.bottom && getComputedStyle(p).visibility === 'visible';
      }),
      polite: region.getAttribute('role') === 'status',
      injected: window.__injected !== undefined,
    };
  });
}

async function run(browser, url, { beforePrompt = async () => {}, atPrompt = async () => {} }) {
  const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(recordInPage);
  await page.goto(url);
  await beforePrompt(page);
  await page.waitForFunction(() => window.intro && window.intro.state === 'prompt', null,
    { timeout: 20000 });
  await atPrompt(page);
  await page.waitForFunction(() => window.intro.state === 'ended', null, { timeout: 30000 });
  const report = await page.evaluate(() => ({
    promptAt: intro.promptAt,
    keys: intro.keys,
    writes: intro.speakerWrites,
  }));
  report.pictures = await pictures(page);
  report.blocks = await blocks(page);
  report.errors = errors;
  report.notices = await notices(page);
  return { context, page, report };
}

const { server, url } = await serve(site);
const browser = await launchChromium();
try {
  // A person at the prompt: a key about a second after it.
  const seen = {};
  const a = await run(browser, `${url}index.html?at=12:00:00.00`, {
    atPrompt: async (page) => {
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath });
      // The page's own keys: the whole screen and back, the prompt still
      // waiting.
      const fullscreen = () => page.evaluate(() => (document.fullscreenElement || {}).id || null);
      await page.keyboard.press('F11');
      await page.waitForTimeout(200);
      seen.f11 = await fullscreen();
      await page.keyboard.press('Alt+Enter');
      await page.waitForTimeout(200);
      seen.altEnter = await fullscreen();
      await page.click('#fullscreen');
      await page.waitForTimeout(200);
      seen.button = await fullscreen();
      await page.keyboard.press('F11');
      await page.waitForTimeout(200);
      seen.stateAfterPageKeys = await page.evaluate(() => intro.state);
      // In a wide window the picture is 4:3, black around it.
      await page.setViewportSize({ width: 1200, height: 700 });
      await page.waitForTimeout(300);
      seen.wide = await page.evaluate(() => {
        const canvas = document.getElementById('canvas');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let left = canvas.width, right = -1;
        for (let i = 0; i < pixels.length; i += 4) {
          if (pixels[i] | pixels[i + 1] | pixels[i + 2]) {
            const x = (i >> 2) % canvas.width;
            left = Math.min(left, x);
            right = Math.max(right, x);
          }
        }
        return { width: canvas.width, height: canvas.height, left, right };
      });
      // The canvas at window widths people have, the picture filling the
      // width: the program's drawing at its device pixels, as it is.
      seen.canvases = [];
      for (const width of CANVAS_WIDTHS) {
        await page.setViewportSize({ width, height: Math.round(width * 0.75) });
        await page.waitForTimeout(300);
        seen.canvases.push(await canvasNow(page));
      }
      // Nothing changes at the prompt but the cursor's blink: the canvas is
      // drawn for it and for nothing else.
      const drawsBefore = await page.evaluate(() => intro.draws);
      const picturesBefore = await page.evaluate(() => window.__pictures.length);
      await page.waitForTimeout(1000);
      seen.idle = await page.evaluate(([d, p]) => ({ draws: intro.draws - d,
        pictures: window.__pictures.length - p }), [drawsBefore, picturesBefore]);
      await page.setViewportSize({ width: 960, height: 800 });
      await page.waitForTimeout(500);
      // Keys typed into the page's own controls stay there; on the picture
      // they go to the show.
      await page.focus('#volume');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Space');
      await page.waitForTimeout(200);
      seen.controlKeys = await page.evaluate(() => ({ state: intro.state, keys: intro.keys.length,
        volume: document.getElementById('volume').value }));
      await page.evaluate(() => {
        document.getElementById('volume').value = '100';
        document.getElementById('volume').dispatchEvent(new Event('input'));
      });
      await page.focus('#screen');
      await page.keyboard.press('Enter');
    },
  });
  const r = a.report;
  check('F11, Alt-Enter and the button switch the whole screen on and off',
    seen.f11 === 'screen' && seen.altEnter === null && seen.button === 'screen',
    JSON.stringify(seen));
  check('the page\'s own keys give the show no key', seen.stateAfterPageKeys === 'prompt');
  check('keys typed into the volume control stay there (the show still waits, no key entered)',
    seen.controlKeys && seen.controlKeys.state === 'prompt' && seen.controlKeys.keys === 0 &&
    seen.controlKeys.volume === '99', JSON.stringify(seen.controlKeys));
  // 700 lines high at 4:3: 933 wide, from x 133 (the odd pixel to the right).
  const w = seen.wide;
  check(`in a wide window the picture fills the height at 4:3 with black around it (${w && w.width} x ` +
    `${w && w.height}, picture from x ${w && w.left} to ${w && w.right})`,
    w && w.width === 1200 && w.height === 700 && w.left >= 133 && w.right < 133 + 933 &&
    w.left < 133 + 933 / 4, JSON.stringify(w));
  check('the page loads and plays to its end with no console error', r.errors.length === 0,
    r.errors.join(' | '));
  check('the key entered the BIOS buffer as Enter, once',
    r.keys.length === 1 && r.keys[0][1] === ENTER[0] && r.keys[0][2] === ENTER[1],
    JSON.stringify(r.keys));
  const log = inputLog(12 * 360000, r.keys);
  for (const canvas of seen.canvases || []) {
    const m = sharpness(canvas.source, canvas);
    const reference = native(webReference, ['monitor', log, String(canvas.refresh),
      String(canvas.width), String(canvas.height), 'sharp']);
    const difference = canvasDifference(canvas, reference);
    check(`at a window ${canvas.width} px wide the canvas is ${canvas.width} x ${canvas.height} device ` +
      `pixels, image-rendering ${canvas.rendering}, the picture ${m.rect.width} x ${m.rect.height}: ` +
      `${m.off} pixels off the palette, at most the ${m.edges} the dot edges cross`,
      canvas.width === Math.round(canvas.cssWidth * canvas.ratio) && canvas.rendering === 'pixelated' &&
      m.off <= m.edges, JSON.stringify({ cssWidth: canvas.cssWidth, ratio: canvas.ratio }));
    check(`  and it is the native monitor picture at that size (refresh ${canvas.refresh})`,
      difference === '', difference);
  }
  check(`at the prompt the canvas is drawn only for a new picture (the cursor's blink): ` +
    `${seen.idle && seen.idle.draws} draws for ${seen.idle && seen.idle.pictures} pictures in 1 s`,
    seen.idle && seen.idle.draws === seen.idle.pictures && seen.idle.pictures <= 3,
    JSON.stringify(seen.idle));

  // The first picture painted while the show waits for a key: the prompt's
  // text was published as the wait began.
  const promptPicture = r.pictures.find((p) => p.state === 'prompt');
  check('the prompt is shown', promptPicture !== undefined);
  if (promptPicture) {
    await promptPicture.fetch();
    const reference = decodePng(native(webReference, ['picture', log, String(promptPicture.refresh)]));
    check(`the picture at the prompt (frame 19 and the prompt, refresh ${promptPicture.refresh}) ` +
      'is the native one pixel for pixel', pictureDifference(promptPicture.rgba, reference) === '',
      pictureDifference(promptPicture.rgba, reference));
  }
  // The first refresh after the key's clock shows what the key brought.
  const keyRefresh = Math.floor(r.keys[0][0] * 70 / 1193180) + 1;
  const credits = r.pictures.find((p) => p.refresh >= keyRefresh);
  if (credits) await credits.fetch();
  check('a key press brings the credits page', credits !== undefined && !isBlank(credits.rgba));
  if (credits) {
    const reference = decodePng(native(webReference, ['picture', log, String(credits.refresh)]));
    check(`the credits page (refresh ${credits.refresh}) is the native one pixel for pixel`,
      pictureDifference(credits.rgba, reference) === '', pictureDifference(credits.rgba, reference));
  }
  const tones = native(webReference, ['tones', writesFile(r.writes)]).toString();
  const recordedTones = native(intoRecord, ['--replay', log, '--tones', '-']).toString();
  check('the tones the page played are the recorder\'s replay of its key',
    tones === recordedTones && tones.split('\n').length > 10, firstDifference(tones, recordedTones));
  const samplesA = compareSamples(r.blocks, r.writes);
  check('the samples the page played are the native renderer\'s of its writes' + lostNote(samplesA),
    samplesA.difference === '', samplesA.difference);
  const last = r.pictures[r.pictures.length - 1];
  if (last) await last.fetch();
  check('the end shows the DOS screen blank (the PC started in mode 3)', last && isBlank(last.rgba));
  // Share: the address of this run, copied, played again in a new page:
  // the same pictures at the same refreshes and the same tones.
  await a.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await a.page.click('#share');
  await a.page.waitForFunction(() => document.getElementById('share-said').textContent !== '');
  const shared = await a.page.evaluate(async () => ({
    address: document.getElementById('share-address').value,
    said: document.getElementById('share-said').textContent,
    clipboard: await navigator.clipboard.readText().catch((e) => 'unread: ' + e),
  }));
  const keyAfter = ((r.keys[0][0] - r.promptAt) / 1193180).toFixed(9).replace(/0+$/, '').replace(/\.$/, '');
  const expectedAddress = `${url}index.html?at=12:00:00.00&key-after=${keyAfter}&start-mode=3`;
  check(`Share copies the address of the run (${shared.address})`,
    shared.address === expectedAddress && shared.clipboard === expectedAddress && shared.said === 'Copied.',
    JSON.stringify(shared));
  await a.page.click('#embed');
  const embed = await a.page.evaluate(() => {
    const box = document.createElement('template');
    box.innerHTML = document.getElementById('embed-code').value;
    const frame = box.content.querySelector('iframe');
    return { shown: !document.getElementById('embed-box').hidden,
      expanded: document.getElementById('embed').getAttribute('aria-expanded'),
      src: frame && frame.getAttribute('src'), allow: frame && frame.getAttribute('allow'),
      title: frame && frame.getAttribute('title'), snippet: document.getElementById('embed-code').value };
  });
  check('Embed shows an iframe of the run\'s address that may play sound and take the whole screen',
    embed.shown && embed.expanded === 'true' && embed.src === expectedAddress &&
    embed.allow === 'autoplay; fullscreen' && embed.title, JSON.stringify(embed));
  const sharedRun = await run(browser, shared.address, {});
  const digests = (p) => p.evaluate(() => window.__pictures.map((x) => [x.refresh, window.__digest(x.rgba)]));
  const before = await digests(a.page);
  const after = await digests(sharedRun.page);
  const sharedTones = native(webReference, ['tones', writesFile(sharedRun.report.writes)]).toString();
  check(`the shared address plays the same ${before.length} pictures at the same refreshes and the same tones`,
    JSON.stringify(before) === JSON.stringify(after) && sharedTones === tones && sharedRun.report.errors.length === 0,
    `${after.length} pictures; ${firstDifference(sharedTones, tones)}`);
  // The snippet on another page: the show plays in it, and it may take the
  // whole screen.
  const host = await sharedRun.context.newPage();
  await host.setContent(embed.snippet);
  const framed = host.frames().find((f) => f !== host.mainFrame());
  let framedState = null;
  if (framed) {
    await framed.waitForFunction(() => window.intro && window.intro.state === 'prompt', null,
      { timeout: 20000 }).catch(() => {});
    framedState = await framed.evaluate(() => [intro.state, document.fullscreenEnabled]);
  }
  check('the embedded page plays to the prompt and may take the whole screen',
    framedState && framedState[0] === 'prompt' && framedState[1] === true, JSON.stringify(framedState));
  await sharedRun.context.close();

  const offered = await a.page.isVisible('#again');
  check('the end offers "Play again"', offered);
  if (offered) {
    await a.page.evaluate(() => { window.__pictures = []; });
    await a.page.click('#again');
    await a.page.waitForFunction(() => window.intro.state === 'running' &&
      window.__pictures.length > 2, null, { timeout: 10000 }).catch(() => {});
    const again = await a.page.evaluate(() => [intro.state, window.__pictures.length,
      window.__pictures.length ? window.__pictures[0].refresh : -1]);
    check('"Play again" plays the show again from refresh 0', again[0] === 'running' && again[2] === 0,
      JSON.stringify(again));
  }
  await a.context.close();

  // The recorder's default run: the PC in mode 2 at the start, the key set a
  // second after the prompt; the sound started by a tap during the
  // animation (which gives no key). Half a second into the tones the page
  // is held up for 0.3 s, three times its sound's delay: the samples due
  // then are lost, the rest play on their time.
  const HOLD_UP_MS = 300;
  const b = await run(browser, `${url}index.html?at=12:00:00.00&key-after=1&start-mode=2`, {
    beforePrompt: async (page) => {
      await page.waitForFunction(() => window.intro && window.intro.firstPictureMs !== null);
      await page.waitForTimeout(500);
      await page.mouse.click(480, 300);
    },
    atPrompt: async (page) => {
      await page.waitForTimeout(1500);
      await page.evaluate((ms) => {
        const from = performance.now();
        while (performance.now() - from < ms);
      }, HOLD_UP_MS);
    },
  });
  const rb = b.report;
  check('with ?key-after=1&start-mode=2 the page plays to its end with no console error', rb.errors.length === 0,
    rb.errors.join(' | '));
  check('the tap during the animation gave no key, and the sound started',
    rb.keys.length === 1 && rb.blocks.length > 0 && rb.blocks[0].first < rb.promptAt * 48000 / 1193180);
  check('the set key entered a second after the prompt',
    rb.keys.length === 1 && rb.keys[0][0] === rb.promptAt + 1193180, JSON.stringify(rb.keys));
  const tonesB = native(webReference, ['tones', writesFile(rb.writes)]).toString();
  const recorderTones = native(intoRecord, ['--at', '12:00:00.00', '--tones', '-']).toString();
  check('the tone list for ?at=12:00:00.00, a key 1 s after the prompt, is ' +
    'intro-record --at 12:00:00.00 --tones', tonesB === recorderTones,
    firstDifference(tonesB, recorderTones));
  const samplesB = compareSamples(rb.blocks, rb.writes);
  check('its samples are the native renderer\'s' + lostNote(samplesB), samplesB.difference === '',
    samplesB.difference);
  // What the hold-up lost: some of its 0.3 s (the samples handed over before
  // it cover the delay, on an audio clock that may itself run late on a busy
  // machine), and no more than the hold-up and a block.
  const lostB = samplesB.lost ? samplesB.lost.samples : 0;
  check(`a page held up for ${HOLD_UP_MS} ms during the tones loses ${lostB} samples, ` +
    'some and at most the hold-up\'s and a block\'s',
    lostB > 0 && lostB <= (HOLD_UP_MS / 1000 + 0.05) * 48000);
  // Started in mode 2, the end keeps the last page on the screen.
  const end = rb.pictures[rb.pictures.length - 1];
  if (end) await end.fetch();
  const recorderPng = decodePng(native(intoRecord, ['--at', '12:00:00.00', '--png', '-']));
  check('the credits page with the farewell line is intro-record --png pixel for pixel',
    end !== undefined && pictureDifference(end.rgba, recorderPng) === '',
    end ? pictureDifference(end.rgba, recorderPng) : 'no picture');
  check('a good address shows no notice on the page',
    r.notices.texts.length === 0 && rb.notices.texts.length === 0,
    JSON.stringify([r.notices.texts, rb.notices.texts]));
  // The show in words: what the live region was told, once each, not every
  // refresh.
  const mirror = await b.page.evaluate(() => {
    const region = document.getElementById('mirror');
    const box = region.getBoundingClientRect();
    return { told: intro.announcements.map((x) => [x.kind, x.text.split('\n')[0]]),
      paragraphs: Array.from(region.children).map((p) => p.textContent.slice(0, 40)),
      role: region.getAttribute('role'), live: region.getAttribute('aria-live'),
      hidden: box.width <= 1 && box.height <= 1,
      canvas: [document.getElementById('canvas').getAttribute('role'),
        document.getElementById('canvas').getAttribute('aria-label')] };
  });
  const TOLD = [['text', 'DJ TYRN HARDCORE RECORDS'], ['text', 'Press a key...'],
    ['text', 'Coded by Mik Rovan in Tinkerpad Code :)'],
    ['sound-started', '[PC speaker: a burst of random beeps]'],
    ['text', 'This intro is so bad that your PC will explode...!'],
    ['sound-stopped', '[PC speaker: the beeps stop]']];
  check('the live region is told the title, the prompt, the credits page, the beeps, the farewell ' +
    'line and the beeps\' end, once each', JSON.stringify(mirror.told) === JSON.stringify(TOLD) &&
    mirror.paragraphs.length === TOLD.length, JSON.stringify(mirror));
  check('the live region is a polite log, visually hidden; the canvas an image with a label',
    mirror.role === 'log' && mirror.live === 'polite' && mirror.hidden && mirror.canvas[0] === 'img' &&
    mirror.canvas[1].length > 0, JSON.stringify(mirror));
  await b.context.close();

  // axe-core's rules at the prompt, on the credits page and at the end, with
  // the captions on (?captions=on): no serious or critical violation. The
  // captions show the beeps over the picture.
  {
    const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.addInitScript(recordInPage);
    await page.goto(`${url}index.html?at=12:00:00.00&key-after=1&start-mode=2&captions=on`);
    const axe = async (where) => {
      await page.addScriptTag({ path: axeScript });
      const result = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length }));
      });
      const bad = result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
      check(`axe-core ${where}: no serious or critical violation (${result.length} of any impact: ` +
        `${result.map((v) => `${v.id} ${v.impact}`).join(', ') || 'none'})`, bad.length === 0,
        JSON.stringify(bad));
    };
    await page.waitForFunction(() => window.intro && window.intro.state === 'prompt', null,
      { timeout: 20000 });
    await axe('at the prompt');
    await page.waitForFunction(() => intro.announcements.some((x) => x.kind === 'sound-started'), null,
      { timeout: 10000 });
    await page.waitForTimeout(200);
    const captioned = await page.evaluate(() => {
      const c = document.getElementById('caption');
      return { text: c.textContent, shown: !c.hidden && c.getBoundingClientRect().height > 0,
        pressed: document.getElementById('captions').getAttribute('aria-pressed') };
    });
    check('with ?captions=on the beeps are captioned over the picture',
      captioned.shown && captioned.text === '[PC speaker: a burst of random beeps]' &&
      captioned.pressed === 'true', JSON.stringify(captioned));
    await axe('on the credits page');
    await page.waitForFunction(() => window.intro.state === 'ended', null, { timeout: 30000 });
    await axe('at the end');
    check('the page with the captions on plays to its end with no error', errors.length === 0,
      errors.join(' | '));
    await context.close();
  }
  {
    // Captions are off unless asked for.
    const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${url}index.html?at=12:00:00.00&key-after=0&start-mode=2`);
    await page.waitForFunction(() => window.intro && intro.announcements.some((x) => x.kind === 'sound-started'),
      null, { timeout: 20000 });
    const off = await page.evaluate(() => [document.getElementById('caption').hidden,
      document.getElementById('captions').getAttribute('aria-pressed')]);
    check('without asking, the captions are off (the live region still tells the beeps)',
      off[0] === true && off[1] === 'false', JSON.stringify(off));
    await context.close();
  }

  // Mute and volume: mute pressed before the first sound; the sound starts
  // with a tap; the page's output, read after its last node, is silent until
  // mute is off, and at volume 50 half as loud as at 100. The show's timing
  // is as without mute: the tone list and the samples' timeline.
  {
    const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(recordInPage);
    await page.goto(`${url}index.html?at=12:00:00.00&key-after=1&start-mode=2`);
    await page.waitForFunction(() => window.intro && window.intro.firstPictureMs !== null);
    await page.click('#mute');
    await page.mouse.click(480, 300);
    await page.waitForFunction(() => window.intro.output !== null);
    await page.evaluate(() => {
      const audio = intro.output.context;
      const analyser = audio.createAnalyser();
      analyser.fftSize = 2048;
      const sink = audio.createGain();
      sink.gain.value = 0;
      intro.output.connect(analyser);
      analyser.connect(sink);
      sink.connect(audio.destination);
      const data = new Float32Array(analyser.fftSize);
      window.__peak = 0;
      setInterval(() => {
        analyser.getFloatTimeDomainData(data);
        for (const v of data) window.__peak = Math.max(window.__peak, Math.abs(v));
      }, 10);
    });
    const peakOver = async (ms) => {
      await page.evaluate(() => { window.__peak = 0; });
      await page.waitForTimeout(ms);
      return page.evaluate(() => window.__peak);
    };
    await page.waitForFunction(() => intro.announcements.some((x) => x.kind === 'sound-started'), null,
      { timeout: 20000 });
    await page.waitForTimeout(300);
    const peaks = { muted: await peakOver(400) };
    await page.click('#mute');
    await page.waitForTimeout(100);
    peaks.full = await peakOver(400);
    await page.evaluate(() => {
      const v = document.getElementById('volume');
      v.value = '50';
      v.dispatchEvent(new Event('input'));
    });
    await page.waitForTimeout(100);
    peaks.half = await peakOver(400);
    await page.waitForFunction(() => window.intro.state === 'ended', null, { timeout: 30000 });
    const writes = await page.evaluate(() => intro.speakerWrites);
    const muteTones = native(webReference, ['tones', writesFile(writes)]).toString();
    const recorded = native(intoRecord, ['--at', '12:00:00.00', '--tones', '-']).toString();
    const muteSamples = compareSamples(await blocks(page), writes);
    check(`mute, pressed before the first sound, silences the output (peak ${peaks.muted})`,
      peaks.muted === 0 && peaks.full > 0.05, JSON.stringify(peaks));
    check(`volume 50 plays half as loud as 100 (peaks ${peaks.half.toFixed(4)} and ${peaks.full.toFixed(4)})`,
      Math.abs(peaks.half / peaks.full - 0.5) < 0.05, JSON.stringify(peaks));
    check('muted for a while, the show keeps its timing: the tone list is intro-record\'s and the ' +
      'samples the native renderer\'s on one timeline' + lostNote(muteSamples),
      muteTones === recorded && muteSamples.difference === '',
      firstDifference(muteTones, recorded) || muteSamples.difference);
    await context.close();
  }

  // The page's words and controls come with the show's first picture; on a
  // slow line (the program held back for 2 s here) a quarter of a second
  // after the page opened, long before the picture.
  {
    const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
    const page = await context.newPage();
    const shown = () => page.evaluate(() => ['bar', 'licence'].map((id) =>
      getComputedStyle(document.getElementById(id)).display !== 'none'));
    await page.goto(`${url}index.html`);
    await page.waitForFunction(() => window.intro && window.intro.firstPictureMs !== null);
    const withPicture = await shown();
    await page.route('**/intro-web.wasm', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 2000));
      await route.continue();
    });
    await page.goto(`${url}index.html`);
    await page.waitForTimeout(600);
    const slow = await page.evaluate(() => window.intro ? window.intro.firstPictureMs : 'no page yet');
    const slowShown = await shown();
    await page.waitForFunction(() => window.intro && window.intro.firstPictureMs !== null, null,
      { timeout: 10000 });
    check(`the page's words and controls are there with the first picture (${withPicture})`,
      withPicture.every((v) => v), JSON.stringify(withPicture));
    check(`on a slow line they are there 0.6 s after the page opened, before the picture (${slowShown}, ${slow})`,
      slowShown.every((v) => v) && slow === null, JSON.stringify({ slowShown, slow }));
    await context.close();
  }

  // Without scripts the page says, in words, why nothing plays; its words
  // and controls are there from the start.
  {
    const context = await browser.newContext({ viewport: { width: 960, height: 800 }, javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto(`${url}index.html`);
    const said = await page.evaluate(() => {
      const line = document.getElementById('no-script');
      return {
        text: line ? line.textContent : '',
        shown: line !== null && line.getClientRects().length > 0,
        words: ['bar', 'licence'].every((id) => getComputedStyle(document.getElementById(id)).display !== 'none'),
      };
    });
    check(`without scripts the page says why nothing plays: "${said.text}"`,
      said.shown && said.text.includes('needs JavaScript') && said.words, JSON.stringify(said));
    await context.close();
  }

  // A served page whose program cannot be loaded says why, in words.
  {
    const broken = fs.mkdtempSync(path.join(work, 'broken-'));
    fs.copyFileSync(path.join(site, 'index.html'), path.join(broken, 'index.html'));
    fs.copyFileSync(path.join(site, 'intro-web.js'), path.join(broken, 'intro-web.js'));
    const half = await serve(broken);
    const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
    const page = await context.newPage();
    const problemOf = async (address) => {
      await page.goto(address);
      await page.waitForFunction(() => !document.getElementById('problem').hidden, null,
        { timeout: 10000 }).catch(() => {});
      return page.evaluate(() => {
        const p = document.getElementById('problem');
        return p.hidden ? '' : p.textContent;
      });
    };
    const noWasm = await problemOf(`${half.url}index.html`);
    fs.rmSync(path.join(broken, 'intro-web.js'));
    const noScript = await problemOf(`${half.url}index.html`);
    const fromDisk = await problemOf(pathToFileURL(path.join(site, 'index.html')).href);
    half.server.kill();
    check(`without intro-web.wasm the served page says: "${noWasm}"`,
      noWasm.includes('could not load its program (intro-web.wasm)'));
    check(`without intro-web.js it says: "${noScript}"`,
      noScript.includes('could not load its program (intro-web.js)'));
    check(`the site\'s index.html opened from the disk says: "${fromDisk}"`,
      fromDisk.includes('opened from a disk') && fromDisk.includes('intro.html'));
    await context.close();
  }

  // The page in one file, opened from the disk: it plays to the prompt and
  // the credits, the farewell as intro-record draws it, and its tones.
  if (singleFile) {
    const address = pathToFileURL(singleFile).href + '?at=12:00:00.00&key-after=1&start-mode=2';
    const one = await run(browser, address, {});
    const rs = one.report;
    const oneTones = native(webReference, ['tones', writesFile(rs.writes)]).toString();
    const lastOne = rs.pictures[rs.pictures.length - 1];
    if (lastOne) await lastOne.fetch();
    const recorderPng = decodePng(native(intoRecord, ['--at', '12:00:00.00', '--png', '-']));
    const licence = await one.page.evaluate(() => document.getElementById('licence').textContent);
    check('the page in one file, opened from the disk, plays to the prompt and the credits with no ' +
      'error: the tones and the last picture are intro-record\'s',
      rs.promptAt !== null && rs.errors.length === 0 && oneTones === intoRecordTones(intoRecord) &&
      lastOne && pictureDifference(lastOne.rgba, recorderPng) === '',
      rs.errors.join(' | ') || firstDifference(oneTones, intoRecordTones(intoRecord)));
    check('the page in one file says what it is made of and its licences',
      /MIT/.test(licence) && /GPL-2\.0/.test(licence) && /console-data/.test(licence), licence);
    await one.context.close();
  }

  // The crt look: where the canvas has three pixels a line (800 x 600 at
  // two device pixels a CSS pixel), the monitor's lines; below that sharp,
  // and said once under the picture.
  // The second asks for less motion: nothing the page adds moves.
  for (const [viewport, scale, drawn] of [[{ width: 800, height: 600 }, 2, 'crt'],
    [{ width: 960, height: 720 }, 1, 'sharp']]) {
    const reducedMotion = drawn === 'sharp' ? 'reduce' : 'no-preference';
    const context = await browser.newContext({ viewport, deviceScaleFactor: scale, reducedMotion });
    const page = await context.newPage();
    await page.addInitScript(recordInPage);
    await page.goto(`${url}index.html?at=12:00:00.00&look=crt`);
    await page.waitForFunction(() => window.intro && window.intro.state === 'prompt', null,
      { timeout: 20000 });
    await page.waitForTimeout(300);
    const canvas = await canvasNow(page);
    const said = await notices(page);
    if (reducedMotion === 'reduce') {
      const moving = await page.evaluate(() => Array.from(document.querySelectorAll('*'))
        .filter((e) => {
          const style = getComputedStyle(e);
          return style.animationName !== 'none' ||
            style.transitionDuration.split(',').some((d) => parseFloat(d) > 0);
        }).map((e) => e.id || e.tagName));
      check('asked for less motion, nothing on the page has a transition or an animation',
        moving.length === 0, JSON.stringify(moving));
    }
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => intro.keys.length === 1, null, { timeout: 5000 });
    const keys = await page.evaluate(() => intro.keys);
    await context.close();
    const reference = native(webReference, ['monitor', inputLog(12 * 360000, keys),
      String(canvas.refresh), String(canvas.width), String(canvas.height), drawn]);
    const difference = canvasDifference(canvas, reference);
    const fallback = 'the crt look needs at least 1200 pixels of height for the 400 lines ' +
      `(3 a line); the picture is ${canvas.height} high, so it is drawn sharp`;
    const expected = drawn === 'crt' ? [] : [fallback];
    check(`?look=crt on a canvas of ${canvas.width} x ${canvas.height} is the native ${drawn} ` +
      `picture${drawn === 'crt' ? '' : ', and the page says once why'}`,
      difference === '' && JSON.stringify(said.texts) === JSON.stringify(expected),
      difference || JSON.stringify(said.texts));
  }

  // Settings the page leaves out, each said in a line under the picture as
  // the program starts (and before its first picture).
  const NOT_A_TIME = ': not a time of day HH:MM:SS.hh; the local time is used';
  // Markup in a value stays text; a long value is cut to 32 characters.
  const markup = '<img src=x onerror=__injected=1>';
  const long = '1234567890'.repeat(4);
  const leftOut = [
    ['?at=banana', ['Ignored at=banana' + NOT_A_TIME]],
    ['?at=12:00:00.00&at=13:00:00.00', ['at= given twice; only the first is read']],
    [`?key-after=${encodeURIComponent(markup)}&start-mode=2&at=${long}`,
      [`Ignored key-after=${markup}: not a number of seconds from 0 to 600`,
        `Ignored at=${long.slice(0, 32)}\u2026${NOT_A_TIME}`]],
  ];
  const c = await browser.newContext({ viewport: { width: 960, height: 800 } });
  const page = await c.newPage();
  for (const [query, expected] of leftOut) {
    await page.goto(`${url}index.html${query}`);
    await page.waitForFunction(() => window.intro && window.intro.firstPictureMs !== null, null,
      { timeout: 20000 });
    const n = await notices(page);
    check(`${query} shows ${expected.map((e) => `"${e}"`).join(' and ')} below the picture, ` +
      'as text in a polite live region',
      JSON.stringify(n.texts) === JSON.stringify(expected) && n.textOnly && n.shown && n.polite &&
      !n.injected, JSON.stringify(n));
  }
  await c.close();
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(work, { recursive: true, force: true });
}

// The page's weight: the three files a host serves.
const files = ['index.html', 'intro-web.js', 'intro-web.wasm'];
const bytes = files.map((f) => fs.statSync(path.join(site, f)).size);
const total = bytes.reduce((x, y) => x + y, 0);
const gzipped = files.map((f) => zlib.gzipSync(fs.readFileSync(path.join(site, f)), { level: 9 }).length)
  .reduce((x, y) => x + y, 0);
const weight = JSON.parse(fs.readFileSync(
  path.join(path.dirname(fileURLToPath(import.meta.url)), '../../web/page_weight.json'), 'utf8'));
check(`the page weighs at most ${weight.site_kib_at_most} KB (${total} bytes, ${gzipped} gzipped)`,
  total <= weight.site_kib_at_most * 1024);
if (singleFile) {
  const one = fs.readFileSync(singleFile);
  const packed = zlib.gzipSync(one, { level: 9 }).length;
  check(`the page in one file weighs at most 400 KB, 150 KB gzipped (${one.length} bytes, ${packed} gzipped)`,
    one.length <= 400 * 1024 && packed <= 150 * 1024);
  const text = one.toString('utf8');
  check('the page in one file fetches nothing: no src or href to another file',
    !/\s(src|href)="(?!data:)[^"]+"/.test(text.replace(/<script>[\s\S]*?<\/script>/g, '')));
}

checks.finish();
