// The show's page in headless chromium against the native program: the frame
// at a time in each display mode is the native screenshot's, the sound plays,
// ESC ends the credits on the closing page, a start ahead shows its progress,
// a missing data file is named on the page; then in headless firefox-esr the
// same frames and a screenshot of the show. The page as one file (kiv.html)
// opened from file:// in both: a frame equals the native one, and in chromium
// the sound plays; the site's own page opened from file:// says it must be
// served.
// Usage: node web_test.mjs SITE_DIR KIV_BINARY DATA_DIR [KIV_HTML]
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

import {launchChromium, launchFirefox, serveSite, status, waitFor} from './browser.mjs';

const [siteDir, kivBinary, dataDir, singleHtml] = process.argv.slice(2);
if (!siteDir || !kivBinary || !dataDir) {
  console.error('usage: node web_test.mjs SITE_DIR KIV_BINARY DATA_DIR [KIV_HTML]');
  process.exit(2);
}
const clock = '12:00:00';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-web-test-'));

const {server, base} = await serveSite(siteDir);
const singleUrl = singleHtml ? pathToFileURL(path.resolve(singleHtml)).href : '';
const browser = await launchChromium(path.join(work, 'profile'));

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// A page with the show, not started yet; collects console errors.
async function open(query, prefix = '', on = browser, root = base) {
  const page = await on.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({width: 640, height: 480});
  await page.goto(root + prefix + query);
  return {page, errors};
}
// The canvas's pixels as RGB.
async function canvasRgb(page) {
  const {width, height, data} = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return {width: c.width, height: c.height, data: btoa(s)};
  });
  return {width, height, rgb: Buffer.from(data, 'base64')};
}
// A PNG's pixels as RGB (netpbm's converter).
function pngRgb(file) {
  const ppm = execFileSync('pngtopnm', [file]);
  const header = ppm.toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  return {width: +header[1], height: +header[2], rgb: ppm.subarray(header[0].length)};
}
function sameFrame(web, native) {
  if (web.width !== native.width || web.height !== native.height)
    return `web ${web.width}x${web.height}, native ${native.width}x${native.height}`;
  for (let i = 0; i < web.rgb.length; ++i)
    if (web.rgb[i] !== native.rgb[i]) {
      const p = Math.floor(i / 3);
      return `first difference at x=${p % web.width} y=${Math.floor(p / web.width)}`;
    }
  return '';
}

// Frames in each display mode: the page paused at a time shows the native screenshot at that time.
const shots = [
  {t: 10, what: 'the titles in the 400-row planar mode'},
  {t: 46.3, what: 'a picture in the 200-row planar mode'},
  {t: 50, what: 'the lens in mode 13h'},
  {t: 185, what: 'a 3D scene (sphere trail)'},
  {t: 250, what: 'a lit 3D scene (cube light)'},
];
const nativeArgs = ['--headless', '--data', dataDir, '--clock', clock, '--frame-size', 'native', '--no-progress'];
for (const s of shots) nativeArgs.push('--screenshot', `${s.t}:${path.join(work, `${s.t}.png`)}`);
nativeArgs.push('--screenshot', `86000:${path.join(work, 'end.png')}`);
execFileSync(kivBinary, nativeArgs, {stdio: ['ignore', 'ignore', 'inherit']});

// The page paused at shot `s` shows the native screenshot at that time; the
// page is left open.
async function checkShot(s, on, where, root = base) {
  const {page, errors} = await open(`?start=${s.t - 1}&stop=${s.t}&clock=${clock}&mute=1`, '', on, root);
  await page.click('#start');
  await waitFor(page, `paused at ${s.t} s`, (st) => st.paused && st.ended, 120);
  const diff = sameFrame(await canvasRgb(page), pngRgb(path.join(work, `${s.t}.png`)));
  check(diff === '', `${where}: ${s.what} at ${s.t} s equals the native screenshot ${diff}`);
  check(errors.length === 0, `${where}: no console errors at ${s.t} s ${errors.join('; ')}`);
  return page;
}

try {
  for (const s of shots) await (await checkShot(s, browser, 'chromium')).close();

  {
    const {page, errors} = await open(`?clock=${clock}`);
    await page.click('#start');
    const first = await waitFor(page, 'sound', (st) => st.audioSecondsPlayed > 0.5, 30);
    await new Promise((r) => setTimeout(r, 2000));
    const later = await status(page);
    check(first.audioState === 'running', 'the audio context runs');
    check(later.audioSecondsPlayed > first.audioSecondsPlayed + 1,
          `sound plays on (${first.audioSecondsPlayed.toFixed(2)} s, 2 s later ` +
          `${later.audioSecondsPlayed.toFixed(2)} s)`);
    check(later.framesPresented > first.framesPresented, 'frames are presented');
    check(errors.length === 0, `no console errors with sound ${errors.join('; ')}`);
    await page.close();
  }

  {
    const {page, errors} = await open(`?start=CreditsScrollerScene&clock=${clock}&mute=1`);
    await page.click('#start');
    await waitFor(page, 'credits', (st) => st.scene === 'CreditsScrollerScene' && st.framesPresented > 10, 120);
    await page.keyboard.press('Escape');
    const end = await waitFor(page, 'the end after ESC', (st) => st.ended, 60);
    const diff = sameFrame(await canvasRgb(page), pngRgb(path.join(work, 'end.png')));
    check(end.exitCode === 0 && diff === '', `ESC ends the credits on the closing page ${diff}`);
    check(errors.length === 0, `no console errors at the end ${errors.join('; ')}`);
    await page.close();
  }

  {
    // A start well into the show runs the part before it unseen, showing how far it got.
    const {page, errors} = await open(`?start=300&clock=${clock}&mute=1`);
    await page.click('#start');
    const seen = new Set();
    const first = await waitFor(page, 'the picture at 300 s', (st) => {
      seen.add(st.skipText);
      return st.framesPresented > 0 && st.virtualSeconds >= 300;
    }, 120);
    const progress = [...seen].filter((t) => /^skipping to 5:00 … \d+:\d\d$/.test(t));
    check(progress.length >= 2, `the page shows the skip's progress: ${progress.join(', ')}`);
    check(first.skipText === '', `the progress goes once the show is on (${first.skipText})`);
    check(errors.length === 0, `no console errors while skipping ${errors.join('; ')}`);
    await page.close();
  }

  {
    const {page} = await open('', 'missing/');
    await page.click('#start');
    const text = await page.waitForFunction(() => {
      const m = document.getElementById('message');
      return m.classList.contains('error') && m.textContent;
    }, {timeout: 30000}).then((h) => h.jsonValue());
    check(/kiv\.dat/.test(text) && /404/.test(text), `a missing data file is named on the page: "${text}"`);
    await page.close();
  }

  {
    const {page} = await open('?clock=25:99:00');
    await page.click('#start');
    const text = await page.waitForFunction(() => {
      const m = document.getElementById('message');
      return m.classList.contains('error') && m.textContent;
    }, {timeout: 30000}).then((h) => h.jsonValue());
    check(/clock/.test(text) && /25:99/.test(text), `a bad clock= is named on the page: "${text}"`);
    await page.close();
  }

  // The page as one file, opened from file://: a frame, and the sound.
  if (singleHtml) {
    await (await checkShot(shots[2], browser, 'chromium kiv.html from file://', singleUrl)).close();
    const {page, errors} = await open(`?clock=${clock}`, '', browser, singleUrl);
    await page.click('#start');
    const first = await waitFor(page, 'sound from kiv.html', (st) => st.audioSecondsPlayed > 0.5, 60);
    await new Promise((r) => setTimeout(r, 2000));
    const later = await status(page);
    check(first.audioState === 'running' && later.audioSecondsPlayed > first.audioSecondsPlayed + 1,
          `kiv.html from file:// plays sound (${first.audioSecondsPlayed.toFixed(2)} s, 2 s later ` +
          `${later.audioSecondsPlayed.toFixed(2)} s)`);
    check(errors.length === 0, `no console errors in kiv.html with sound ${errors.join('; ')}`);
    await page.close();
  }

  {
    // The site's page from file:// cannot fetch its files: it says so in one line.
    const {page} = await open('index.html', '', browser, pathToFileURL(path.resolve(siteDir)).href + '/');
    const text = await page.waitForFunction(() => document.getElementById('message').textContent)
      .then((h) => h.jsonValue());
    const hidden = await page.evaluate(() => document.getElementById('start').classList.contains('hidden'));
    check(/must be served/.test(text) && /kiv\.html/.test(text) && !text.includes('\n') && hidden,
          `the site's page from file:// says it must be served and points to kiv.html: "${text}"`);
    await page.close();
  }
} catch (e) {
  check(false, e.message);
} finally {
  await browser.close();
}

// Firefox: two display modes pixel for pixel, and a screenshot of the page
// (the canvas scaled to the window) that shows the show, not a blank page.
let firefox = null;
try {
  firefox = await launchFirefox(path.join(work, 'firefox-profile'));
} catch (e) {
  console.log(`skipped firefox-esr: it does not start headless here (${e.message.split('\n')[0]})`);
}
if (firefox) {
  try {
    for (const s of [shots[0], shots[2]]) {
      const page = await checkShot(s, firefox, 'firefox-esr');
      const png = path.join(work, `firefox-${s.t}.png`);
      await page.screenshot({path: png});
      const {rgb} = pngRgb(png);
      const colours = new Set();
      for (let i = 0; i < rgb.length; i += 3) colours.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
      check(colours.size >= 8, `firefox-esr: the screenshot at ${s.t} s shows the show (${colours.size} colours)`);
      await page.close();
    }
    if (singleHtml) await (await checkShot(shots[2], firefox, 'firefox-esr kiv.html from file://', singleUrl)).close();
  } catch (e) {
    check(false, `firefox-esr: ${e.message}`);
  } finally {
    await firefox.close();
  }
}
server.close();
fs.rmSync(work, {recursive: true, force: true});
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
