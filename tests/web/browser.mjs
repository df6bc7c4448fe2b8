// What the browser tests and the benchmark share: the site from a local
// server and Debian's chromium or firefox-esr, headless, with a fresh profile.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The policy a strict host sends: the page needs no more.
export const strictPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

// Serves `siteDir` on a free loopback port; under /missing/ the site lacks
// kiv.dat; under /strict/ every answer carries the strict policy. `fetched`
// collects the names asked for.
export async function serveSite(siteDir, fetched = []) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css',
                 '.json': 'application/json', '.png': 'image/png'};
  const server = http.createServer((req, res) => {
    let url = new URL(req.url, 'http://127.0.0.1').pathname;
    const missing = url.startsWith('/missing/');
    if (missing) url = url.slice('/missing'.length);
    const strict = url.startsWith('/strict/');
    if (strict) url = url.slice('/strict'.length);
    const name = path.basename(url === '/' ? 'index.html' : url);
    fetched.push(name);
    const file = path.join(siteDir, name);
    if ((missing && name === 'kiv.dat') || !fs.existsSync(file)) {
      res.writeHead(404).end('not found');
      return;
    }
    const headers = {'Content-Type': types[path.extname(name)] || 'application/octet-stream'};
    if (strict) headers['Content-Security-Policy'] = strictPolicy;
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, base: `http://127.0.0.1:${server.address().port}/`};
}

function findOnPath(names, pkg) {
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of names)
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error(`no ${names[0]} on PATH (Debian package ${pkg})`);
}

// The system's chromium; `profileDir` must be new. `extraArgs`: more switches.
export function launchChromium(profileDir, extraArgs = []) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profileDir}`, ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // Not puppeteer's switches that keep a hidden tab's timers running and its
  // sound muted: the page must cope with a browser as people use it.
  const ignoreDefaultArgs = ['--mute-audio', '--disable-background-timer-throttling',
                             '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'];
  return puppeteer.launch({executablePath: findOnPath(['chromium', 'chromium-browser'], 'chromium'), headless: true,
                           args, ignoreDefaultArgs, protocolTimeout: 300000});
}

// The system's firefox-esr, driven over WebDriver BiDi; `profileDir` must be new.
export function launchFirefox(profileDir) {
  return puppeteer.launch({browser: 'firefox', executablePath: findOnPath(['firefox-esr', 'firefox'], 'firefox-esr'),
                           headless: true, userDataDir: profileDir, protocolTimeout: 300000});
}

export const status = (page) => page.evaluate(() => window.kiv.status());

// Polls the page's status until `predicate` holds; throws after `seconds`.
export async function waitFor(page, what, predicate, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const s = await status(page);
    if (predicate(s)) return s;
    if (Date.now() > until) throw new Error(`${what}: not within ${seconds} s (${JSON.stringify(s)})`);
    await new Promise((r) => setTimeout(r, 200));
  }
}
