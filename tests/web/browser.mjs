// What the page's checks, the video checks and the page's figures share:
// the Chromium they drive and the tally of checks.
//
// Chromium is the one CHROMIUM names, else the first `chromium` on PATH
// (Debian's /usr/bin/chromium). Playwright starts it headless, with its
// own sandbox flag.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(
  pathToFileURL(path.join(here, 'node_modules/playwright-core/index.mjs')).href);

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('no chromium on PATH (or set CHROMIUM to one)');
  }
}

export function launchChromium(args = []) {
  return chromium.launch({ executablePath: chromiumPath(), args });
}

// One line a check, "ok   NAME" or "FAIL NAME: DETAIL"; finish() says the
// totals and ends the process, with status 1 when a check failed.
export class Checks {
  passed = 0;
  failed = 0;
  check(name, ok, detail = '') {
    if (ok) {
      this.passed++;
      console.log(`ok   ${name}`);
    } else {
      this.failed++;
      console.log(`FAIL ${name}${detail ? ': ' + detail : ''}`);
    }
  }
  finish() {
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exit(this.failed === 0 ? 0 : 1);
  }
}
