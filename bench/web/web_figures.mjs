// The web page's figures, as key=value lines: its weight, the time from
// navigation to the first picture on the canvas (10 loads, each in a fresh
// browser context, from python3's http.server on 127.0.0.1), and the CPU
// its renderer process takes while the show waits at the prompt. Then the
// site's first picture against a minimal canvas page served beside it (one
// canvas, one picture put on it from an inline script), loaded in turn,
// A B A B, 15 each; and the page in one file: its weight, and its first
// picture opened from the disk (15 loads).
//
//   node bench/web/web_figures.mjs SITE [SINGLE_FILE]
//
// Uses the checks' playwright-core (tests/web/node_modules) and Debian's
// chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launchChromium } = await import(pathToFileURL(
  path.join(here, '../../tests/web/browser.mjs')).href);

const site = process.argv[2];
const singleFile = process.argv[3];
if (!site) {
  console.error('usage: node web_figures.mjs SITE');
  process.exit(2);
}
const LOADS = 10;
const PROMPT_SECONDS = 10;

function say(key, value) {
  console.log(`${key}=${value}`);
}

// --- Weight ----------------------------------------------------------------------

const files = ['index.html', 'intro-web.js', 'intro-web.wasm'];
let total = 0, gzipped = 0;
for (const file of files) {
  const bytes = fs.readFileSync(path.join(site, file));
  const packed = zlib.gzipSync(bytes, { level: 9 }).length;
  say(`web_bytes_${file.replace(/[^a-z]/g, '_')}`, bytes.length);
  total += bytes.length;
  gzipped += packed;
}
say('web_page_bytes', total);
// The most the three may weigh, from the one place the checks read it too.
const weight = JSON.parse(fs.readFileSync(path.join(here, '../../web/page_weight.json'), 'utf8'));
say('web_page_bytes_limit', weight.site_kib_at_most * 1024);
say('web_page_gzip_bytes', gzipped);
if (singleFile) {
  const bytes = fs.readFileSync(singleFile);
  say('web_single_file_bytes', bytes.length);
  say('web_single_file_gzip_bytes', zlib.gzipSync(bytes, { level: 9 }).length);
}

// --- The page ----------------------------------------------------------------------

function serve(folder) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
      '--directory', folder], { stdio: ['ignore', 'pipe', 'ignore'] });
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = /port (\d+)/.exec(said);
      if (port) resolve({ server, url: `http://127.0.0.1:${port[1]}/index.html` });
    });
    server.on('exit', () => reject(new Error('the web server ended')));
    setTimeout(() => reject(new Error('the web server did not start')), 10000);
  });
}

// Processor time (user + system) of a process and its threads, in seconds.
const ticks = 100;  // USER_HZ on Linux
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

// The renderer processes of the browser this program started.
function renderers(ancestorPid) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (!cmdline.includes('--type=renderer')) continue;
      let pid = Number(name);
      for (let depth = 0; depth < 6 && pid > 1; depth++) {
        pid = Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
        if (pid === ancestorPid) {
          found.push(Number(name));
          break;
        }
      }
    } catch {
      // gone in between
    }
  }
  return found;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const { server, url } = await serve(site);
const browser = await launchChromium();
try {
  const firstPicture = [];
  for (let i = 0; i < LOADS; i++) {
    const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.intro && window.intro.firstPictureMs !== null);
    firstPicture.push(await page.evaluate(() => intro.firstPictureMs));
    await context.close();
  }
  say('web_first_picture_ms_median', median(firstPicture).toFixed(1));
  say('web_first_picture_ms_worst', Math.max(...firstPicture).toFixed(1));

  // At the prompt, nothing but the cursor's phases to draw (if it shows).
  const context = await browser.newContext({ viewport: { width: 960, height: 800 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.intro && window.intro.state === 'prompt', null,
    { timeout: 20000 });
  await page.waitForTimeout(500);
  const pids = renderers(process.pid);
  const pictures = () => page.evaluate(() => intro.lastPicture.refresh);
  const before = pids.map(cpuSeconds);
  const refreshBefore = await pictures();
  const started = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, PROMPT_SECONDS * 1000));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const after = pids.map(cpuSeconds);
  const refreshAfter = await pictures();
  const used = after.reduce((sum, t, i) => sum + t - before[i], 0);
  say('web_prompt_renderer_processes', pids.length);
  say('web_prompt_renderer_cpu_percent', (100 * used / seconds).toFixed(2));
  say('web_prompt_seconds', seconds.toFixed(1));
  say('web_prompt_still_waiting', (await page.evaluate(() => intro.state)) === 'prompt' ? 1 : 0);
  say('web_prompt_last_painted_refresh_advanced', refreshAfter - refreshBefore);
  await context.close();
} finally {
  await browser.close();
  server.kill();
}

// --- Side by side: the site and a minimal canvas page -----------------------------

const MINIMAL = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>A canvas</title></head>
<body style="margin:0;background:#000">
<canvas id="canvas" width="720" height="400"></canvas>
<script>
  var picture = new ImageData(720, 400);
  for (var i = 0; i < picture.data.length; i += 4) picture.data[i + 3] = 255;
  document.getElementById('canvas').getContext('2d').putImageData(picture, 0, 0);
  window.firstPictureMs = performance.now();
</script>
</body></html>
`;
const ROUNDS = 15;
const beside = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-figures-'));
for (const file of files) fs.copyFileSync(path.join(site, file), path.join(beside, file));
fs.writeFileSync(path.join(beside, 'minimal.html'), MINIMAL);
const both = await serve(beside);
const browser2 = await launchChromium();
// Where the site's time goes, in the same loads: the program's file in
// (the resource timing's end of intro-web.wasm) and the program started
// (the runtime ready, its main routine about to run).
const siteSteps = { wasmInMs: [], readyMs: [] };
async function firstPictureOf(address, read) {
  const context = await browser2.newContext({ viewport: { width: 960, height: 800 } });
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(read, null, { timeout: 20000 });
  const ms = await page.evaluate(read);
  if (address.endsWith('index.html')) {
    const steps = await page.evaluate(() => ({
      wasmIn: performance.getEntriesByType('resource')
        .filter((e) => e.name.endsWith('intro-web.wasm')).map((e) => e.responseEnd)[0],
      ready: window.intro.readyMs,
    }));
    if (steps.wasmIn !== undefined) siteSteps.wasmInMs.push(steps.wasmIn);
    if (steps.ready !== null) siteSteps.readyMs.push(steps.ready);
  }
  await context.close();
  return ms;
}
const readSite = () => window.intro && window.intro.firstPictureMs;
const readMinimal = () => window.firstPictureMs;
try {
  const siteMs = [], minimalMs = [], oneMs = [];
  for (let i = 0; i < ROUNDS; i++) {
    minimalMs.push(await firstPictureOf(both.url.replace('index.html', 'minimal.html'), readMinimal));
    siteMs.push(await firstPictureOf(both.url, readSite));
  }
  say('web_minimal_first_picture_ms_median', median(minimalMs).toFixed(1));
  say('web_minimal_first_picture_ms_worst', Math.max(...minimalMs).toFixed(1));
  say('web_site_first_picture_ms_median', median(siteMs).toFixed(1));
  say('web_site_first_picture_ms_worst', Math.max(...siteMs).toFixed(1));
  say('web_site_first_picture_ratio_median', (median(siteMs) / median(minimalMs)).toFixed(2));
  say('web_site_first_picture_ratio_worst', (Math.max(...siteMs) / Math.max(...minimalMs)).toFixed(2));
  if (siteSteps.wasmInMs.length > 0) say('web_site_wasm_in_ms_median', median(siteSteps.wasmInMs).toFixed(1));
  if (siteSteps.readyMs.length > 0) say('web_site_ready_ms_median', median(siteSteps.readyMs).toFixed(1));
  if (singleFile) {
    for (let i = 0; i < ROUNDS; i++) oneMs.push(await firstPictureOf(pathToFileURL(singleFile).href, readSite));
    say('web_single_file_first_picture_ms_median', median(oneMs).toFixed(1));
    say('web_single_file_first_picture_ms_worst', Math.max(...oneMs).toFixed(1));
  }
} finally {
  await browser2.close();
  both.server.kill();
  fs.rmSync(beside, { recursive: true, force: true });
}
say('web_machine_cores', os.cpus().length);
