// The recorder's videos in headless Chromium: each file, opened in a
// <video> element on a page beside it, plays to its end with no error, as
// long as the file says it lasts.
//
//   node video_check.mjs VIDEO...
//
// Prints one line a check and closes with "N passed, N failed"; the status
// is 1 when a check failed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Checks, launchChromium } from './browser.mjs';

const videos = process.argv.slice(2);
if (videos.length === 0) {
  console.error('usage: node video_check.mjs VIDEO...');
  process.exit(2);
}

const checks = new Checks();
const check = checks.check.bind(checks);

const browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
try {
  const page = await browser.newPage();
  for (const video of videos) {
    // A page in the video's folder, so that the file is the page's own.
    const folder = fs.mkdtempSync(path.join(path.dirname(path.resolve(video)), '.video-check-'));
    const name = path.basename(video);
    fs.copyFileSync(video, path.join(folder, name));
    fs.writeFileSync(path.join(folder, 'index.html'), '<!doctype html><title>video</title><body></body>');
    try {
      await page.goto('file://' + path.join(folder, 'index.html'));
      const result = await page.evaluate(async (src) => {
        const v = document.createElement('video');
        v.muted = true;
        v.src = src;
        document.body.appendChild(v);
        return await new Promise((resolve) => {
          const report = (how) => resolve({
            how, time: v.currentTime, duration: v.duration, width: v.videoWidth,
            height: v.videoHeight, error: v.error ? `${v.error.code} ${v.error.message}` : null,
          });
          v.addEventListener('ended', () => report('ended'));
          v.addEventListener('error', () => report('error'));
          v.play().catch((e) => resolve({ how: 'play refused', error: String(e) }));
          setTimeout(() => report('timeout'), 60000);
        });
      }, name);
      const detail = JSON.stringify(result);
      check(`${name} plays to its end`, result.how === 'ended' && result.error === null, detail);
      check(`${name} has its pictures (${result.width} x ${result.height})`,
            result.width > 0 && result.height > 0, detail);
      check(`${name} ends where it says it lasts (${result.time} of ${result.duration} s)`,
            result.duration > 1 && Math.abs(result.time - result.duration) < 0.05, detail);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
checks.finish();
