// The web page's figures, as key=value lines: its weight, the time from
// navigation to the first picture on the canvas (10 loads, each in a fresh
// browser context, from python3's http.server on 127.0.0.1), and the CPU
// its renderer process takes while the show waits at the prompt.
//
//   node bench/web/web_figures.mjs SITE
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
const { chromium } = await import(pathToFileURL(
  path.join(here, '../../tests/web/node_modules/playwright-core/index.mjs')).href);

const site = process.argv[2];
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
say('web_page_gzip_bytes', gzipped);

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
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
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
say('web_machine_cores', os.cpus().length);
