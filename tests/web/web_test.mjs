// The show's page in headless chromium and firefox-esr against the native
// program: the frame at a time in each display mode, after seeks forward and
// back, and the inspector are the native screenshots'; the sound plays,
// pauses and goes on in step, also after the sound stops and in a hidden
// tab; ESC or a tap ends the credits on the closing page; the page keeps to a
// strict Content-Security-Policy and leaves the browser its keys; bad URL
// values are named before anything loads. The page as one file (kiv.html)
// opened from file:// in both: a frame equals the native one, and in chromium
// the sound plays; the site's own page opened from file:// says it must be
// served.
// Usage: node web_test.mjs SITE_DIR KIV_BINARY DATA_DIR [KIV_HTML]
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

import {launchChromium, launchFirefox, serveSite, status, strictPolicy, waitFor} from './browser.mjs';

const [siteDir, kivBinary, dataDir, singleHtml] = process.argv.slice(2);
if (!siteDir || !kivBinary || !dataDir) {
  console.error('usage: node web_test.mjs SITE_DIR KIV_BINARY DATA_DIR [KIV_HTML]');
  process.exit(2);
}
const clock = '12:00:00';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-web-test-'));

const fetched = [];
const {server, base} = await serveSite(siteDir, fetched);
const singleUrl = singleHtml ? pathToFileURL(path.resolve(singleHtml)).href : '';
const browser = await launchChromium(path.join(work, 'profile'));

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// A page with the show, not started yet; collects console errors.
async function open(query, prefix = '', on = browser, root = base, viewport = {width: 640, height: 480}) {
  const page = await on.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport(viewport);
  await page.goto(root + prefix + query);
  return {page, errors};
}
// The canvas's pixels as RGB.
async function canvasRgb(page, id = 'screen') {
  const {width, height, data} = await page.evaluate((id) => {
    const c = document.getElementById(id);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return {width: c.width, height: c.height, data: btoa(s)};
  }, id);
  return {width, height, rgb: Buffer.from(data, 'base64')};
}
// A PNG's pixels as RGB (netpbm's converter).
function pngRgb(file) {
  const ppm = execFileSync('pngtopnm', [file], {maxBuffer: 64 << 20});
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
// Seeks, forward twice and back: the picture at each target.
const seeks = [40, 120.5, 75.25];
const inspectAt = 47;
const nativeArgs = ['--headless', '--data', dataDir, '--clock', clock, '--frame-size', 'native', '--no-progress'];
for (const t of [...shots.map((s) => s.t), ...seeks]) nativeArgs.push('--screenshot', `${t}:${path.join(work, `${t}.png`)}`);
nativeArgs.push('--screenshot', `86000:${path.join(work, 'end.png')}`);
execFileSync(kivBinary, nativeArgs, {stdio: ['ignore', 'ignore', 'inherit']});
execFileSync(kivBinary, ['--headless', '--data', dataDir, '--clock', clock, '--no-progress', '--inspect',
                         '--screenshot', `${inspectAt}:${path.join(work, 'inspect.png')}`, '--stop-at', `${inspectAt + 1}`],
             {stdio: ['ignore', 'ignore', 'inherit']});
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const closingPage = pngRgb(path.join(work, 'end.png'));

// The page paused at shot `s` shows the native screenshot at that time; the
// page is left open.
async function checkShot(s, on, where, root = base) {
  const {page, errors} = await open(`?start=${s.t - 1}&stop=${s.t}&clock=${clock}&mute=1`, '', on, root);
  await page.click('#start');
  await waitFor(page, `paused at ${s.t} s`, (st) => st.paused, 120);
  const diff = sameFrame(await canvasRgb(page), pngRgb(path.join(work, `${s.t}.png`)));
  check(diff === '', `${where}: ${s.what} at ${s.t} s equals the native screenshot ${diff}`);
  check(errors.length === 0, `${where}: no console errors at ${s.t} s ${errors.join('; ')}`);
  return page;
}

// Each check opens its own page in browser `on`; `where` names the browser.

// Seeks with the show paused: the picture at each target is the native
// screenshot's, forward and back; kiv.seek's promise is kept once it shows.
async function checkSeeks(on, where) {
  const {page, errors} = await open(`?clock=${clock}&mute=1&start=30`, '', on);
  await page.click('#start');
  await waitFor(page, 'the show at 30 s', (st) => st.framesPresented > 0 && st.virtualSeconds > 30, 120);
  await page.evaluate(() => window.kiv.pause());
  for (const t of seeks) {
    await page.evaluate((t) => window.kiv.seek(t), t);
    const st = await status(page);
    const diff = sameFrame(await canvasRgb(page), pngRgb(path.join(work, `${t}.png`)));
    check(st.paused && diff === '', `${where}: after kiv.seek(${t}) the picture is the native screenshot's ${diff}`);
  }
  check(errors.length === 0, `${where}: no console errors over the seeks ${errors.join('; ')}`);
  await page.close();
}

// Pause holds the picture and the sound; resume goes on in step.
async function checkPause(on, where, withSound) {
  const {page, errors} = await open(`?clock=${clock}${withSound ? '' : '&mute=1'}&start=60`, '', on);
  await page.click('#start');
  await waitFor(page, 'the show at 60 s', (st) => st.framesPresented > 0 && st.virtualSeconds > 61, 120);
  await page.evaluate(() => window.kiv.pause());
  const paused = await status(page);
  const picture = (await canvasRgb(page)).rgb;
  await pause(1500);
  const held = await status(page);
  check(held.paused && held.virtualSeconds === paused.virtualSeconds &&
        (await canvasRgb(page)).rgb.equals(picture),
        `${where}: pause holds the picture at ${paused.virtualSeconds.toFixed(2)} s`);
  check(held.audioSecondsPlayed === paused.audioSecondsPlayed,
        `${where}: the sound stops while paused (${paused.audioSecondsPlayed.toFixed(3)} s, ` +
        `${held.audioSecondsPlayed.toFixed(3)} s later)`);
  await page.evaluate(() => window.kiv.resume());
  const resumed = await status(page);
  await pause(2000);
  const on2 = await status(page);
  const advanced = on2.virtualSeconds - resumed.virtualSeconds;
  check(!on2.paused && advanced > 1 && advanced < 3, `${where}: resume goes on (${advanced.toFixed(2)} s in 2 s)`);
  if (withSound && on2.audioState === 'running') {
    const heard = on2.audioSecondsPlayed - resumed.audioSecondsPlayed;
    check(Math.abs(heard - advanced) < 0.3 && on2.underruns === 0,
          `${where}: in step with the sound (${heard.toFixed(2)} s heard, ${on2.underruns} underruns)`);
  }
  check(errors.length === 0, `${where}: no console errors over pause and resume ${errors.join('; ')}`);
  await page.close();
}

// The inspector, drawn by the program into its own canvas, is the native
// --inspect screenshot at the same moment.
async function checkInspector(on, where) {
  const {page, errors} = await open(`?clock=${clock}&mute=1&start=${inspectAt - 1}&stop=${inspectAt}`, '', on);
  await page.click('#start');
  await waitFor(page, `paused at ${inspectAt} s`, (st) => st.paused, 120);
  await page.keyboard.press('Tab');
  await waitFor(page, 'the inspector', (st) => st.inspector, 30);
  await page.waitForFunction(() => !document.getElementById('inspector').classList.contains('hidden'));
  await pause(500);
  const diff = sameFrame(await canvasRgb(page, 'inspector'), pngRgb(path.join(work, 'inspect.png')));
  check(diff === '', `${where}: the inspector canvas is the native --inspect screenshot at ${inspectAt} s ${diff}`);
  check(errors.length === 0, `${where}: no console errors with the inspector ${errors.join('; ')}`);
  await page.close();
}

// Served with the strict policy, the page has its styles and plays.
async function checkStrictPolicy(on, where) {
  const {page, errors} = await open(`?clock=${clock}&mute=1`, 'strict/', on);
  const styled = await page.evaluate(() => getComputedStyle(document.getElementById('stage')).position);
  await page.click('#start');
  const st = await waitFor(page, 'the show under the strict policy', (s) => s.framesPresented > 10, 60);
  check(styled === 'fixed' && st.error === '', `${where}: under "${strictPolicy}" the page is styled (${styled}) and plays`);
  check(errors.length === 0, `${where}: no console errors (no blocked style, script or URL) ${errors.join('; ')}`);
  await page.close();
}

// The browser's keys stay the browser's; the show's and the player's do not.
async function checkKeys(on, where) {
  const {page} = await open(`?clock=${clock}&mute=1`, '', on);
  await page.click('#start');
  await waitFor(page, 'the show', (s) => s.framesPresented > 10, 60);
  await page.evaluate(() => {
    window.prevented = [];
    window.addEventListener('keydown', (e) => window.prevented.push(`${e.key}:${e.defaultPrevented}`));
  });
  const browserKeys = [['Control', 'KeyR'], ['Control', 'KeyF'], ['Control', 'Minus'], ['Control', 'KeyL'],
                       [null, 'F5'], [null, 'F1'], ['Alt', 'ArrowLeft']];
  for (const [mod, key] of browserKeys) {
    if (mod) await page.keyboard.down(mod);
    await page.keyboard.press(key);
    if (mod) await page.keyboard.up(mod);
  }
  const seen = (await page.evaluate(() => window.prevented)).filter((k) => !/^(Control|Alt):/.test(k));
  check(seen.length === browserKeys.length && seen.every((k) => k.endsWith(':false')),
        `${where}: Ctrl+R, Ctrl+F, Ctrl+minus, Ctrl+L, F5, F1 and Alt+Left reach the browser (${seen.join(' ')})`);
  await page.evaluate(() => { window.prevented = []; });
  await page.keyboard.press('KeyI');
  await page.keyboard.press('KeyI');
  const own = await page.evaluate(() => window.prevented);
  check(own.length === 2 && own.every((k) => k.endsWith(':true')), `${where}: the player's own keys stay the page's (${own})`);
  await page.close();
}

// A tap on the picture ends the credits, on a phone-sized touch screen
// (firefox's driver cannot touch: a click there).
async function checkTap(on, where, touch) {
  const {page, errors} = await open(`?start=CreditsScrollerScene&clock=${clock}&mute=1`, '', on, base,
                                    {width: 375, height: 667, hasTouch: touch, isMobile: touch});
  const press = (selector) => (touch ? page.tap(selector) : page.click(selector));
  await press('#start');
  await waitFor(page, 'credits', (st) => st.scene === 'CreditsScrollerScene' && st.framesPresented > 10, 120);
  await press('#screen');
  const end = await waitFor(page, 'the end after a tap', (st) => st.ended, 60);
  const diff = sameFrame(await canvasRgb(page), closingPage);
  check(end.exitCode === 0 && diff === '', `${where}: a ${touch ? 'tap' : 'click'} ends the credits on the closing page ${diff}`);
  check(errors.length === 0, `${where}: no console errors with a tap ${errors.join('; ')}`);
  await page.close();
}

try {
  for (const s of shots) await (await checkShot(s, browser, 'chromium')).close();
  await checkSeeks(browser, 'chromium');
  await checkPause(browser, 'chromium', true);
  await checkInspector(browser, 'chromium');
  await checkStrictPolicy(browser, 'chromium');
  await checkKeys(browser, 'chromium');
  await checkTap(browser, 'chromium', true);

  {
    const {page, errors} = await open(`?clock=${clock}`);
    await page.click('#start');
    const first = await waitFor(page, 'sound', (st) => st.audioSecondsPlayed > 0.5, 30);
    await pause(2000);
    const later = await status(page);
    check(first.audioState === 'running', 'the audio context runs');
    check(later.audioSecondsPlayed > first.audioSecondsPlayed + 1,
          `sound plays on (${first.audioSecondsPlayed.toFixed(2)} s, 2 s later ` +
          `${later.audioSecondsPlayed.toFixed(2)} s)`);
    check(later.framesPresented > first.framesPresented, 'frames are presented');

    // The sound's context stops for 3 s (the system took the device): the
    // show holds and goes on in step when it runs again, no sound skipped.
    await page.evaluate(() => window.kiv.audioContext.suspend());
    const stopped = await status(page);
    await pause(3000);
    const held = await status(page);
    await page.evaluate(() => window.kiv.audioContext.resume());
    await pause(2000);
    const again = await status(page);
    const moved = held.clockSeconds - stopped.clockSeconds, heardHeld = held.audioSecondsPlayed - stopped.audioSecondsPlayed;
    check(moved < 0.3 && heardHeld < 0.3,
          `the show holds while the sound is suspended (${moved.toFixed(2)} s of show, ${heardHeld.toFixed(2)} s of sound in 3 s)`);
    const show = again.clockSeconds - held.clockSeconds, heard = again.audioSecondsPlayed - held.audioSecondsPlayed;
    check(again.underruns === 0 && Math.abs(show - heard) < 0.3 && heard < 2.5 && again.pictureLagMax < 0.05,
          `then goes on in step (${show.toFixed(2)} s of show, ${heard.toFixed(2)} s heard in 2 s, ` +
          `${again.underruns} underruns, the picture at most ${(1000 * again.pictureLagMax).toFixed(1)} ms from its sound)`);
    check(errors.length === 0, `no console errors with sound ${errors.join('; ')}`);
    await page.close();
  }

  // A hidden tab, with and without sound: hidden for 6 s, then shown again,
  // the page goes on in step (with sound it plays on meanwhile).
  for (const withSound of [true, false]) {
    const what = withSound ? 'with sound' : 'muted';
    const {page, errors} = await open(`?clock=${clock}${withSound ? '' : '&mute=1'}&start=100`);
    await page.click('#start');
    await waitFor(page, 'the show at 100 s', (st) => st.framesPresented > 10 && st.virtualSeconds > 101, 120);
    const other = await browser.newPage();
    await other.bringToFront();
    const hidden = await page.evaluate(() => document.visibilityState);
    const before = await status(page);
    await pause(6000);
    const whileHidden = await status(page);
    await page.bringToFront();
    await other.close();
    const shownAgain = await waitFor(page, 'pictures again', (st) => st.displayFrames > whileHidden.displayFrames + 10, 30);
    await pause(2000);
    const after = await status(page);
    const ran = whileHidden.audioSecondsPlayed - before.audioSecondsPlayed;
    const held = whileHidden.clockSeconds - before.clockSeconds;
    if (withSound && before.audioState === 'running') {
      check(hidden === 'hidden' && ran > 5 && after.underruns === 0,
            `hidden tab ${what}: the sound plays on (${ran.toFixed(2)} s heard in 6 s, ${after.underruns} underruns)`);
      const heard = after.audioSecondsPlayed - shownAgain.audioSecondsPlayed;
      const shown = after.clockSeconds - shownAgain.clockSeconds;
      check(Math.abs(heard - shown) < 0.3 && after.pictureLagMax < 0.05,
            `hidden tab ${what}: shown again in step (${shown.toFixed(2)} s shown, ${heard.toFixed(2)} s heard)`);
    } else {
      check(hidden === 'hidden' && held < 1.5, `hidden tab ${what}: the show holds while hidden (${held.toFixed(2)} s in 6 s)`);
      const shown = after.clockSeconds - shownAgain.clockSeconds;
      check(shown > 1.5 && shown < 2.5, `hidden tab ${what}: shown again it goes on (${shown.toFixed(2)} s in 2 s)`);
    }
    check(errors.length === 0, `hidden tab ${what}: no console errors ${errors.join('; ')}`);
    await page.close();
  }

  {
    const {page, errors} = await open(`?start=CreditsScrollerScene&clock=${clock}&mute=1`);
    await page.click('#start');
    await waitFor(page, 'credits', (st) => st.scene === 'CreditsScrollerScene' && st.framesPresented > 10, 120);
    await page.keyboard.press('Escape');
    const end = await waitFor(page, 'the end after ESC', (st) => st.ended, 60);
    const diff = sameFrame(await canvasRgb(page), closingPage);
    check(end.exitCode === 0 && diff === '', `ESC ends the credits on the closing page ${diff}`);
    check(errors.length === 0, `no console errors at the end ${errors.join('; ')}`);
    await page.close();
  }

  {
    // A quick ESC tap before the credits (its release comes with its press)
    // is kept: the credits end at their first look at the keys.
    const {page} = await open(`?start=310&clock=${clock}&mute=1`);
    await page.click('#start');
    await waitFor(page, 'the show at 310 s', (st) => st.framesPresented > 5 && st.virtualSeconds > 310, 120);
    await page.evaluate(() => {
      for (const type of ['keydown', 'keyup'])
        window.dispatchEvent(new KeyboardEvent(type, {code: 'Escape', key: 'Escape', bubbles: true}));
    });
    const end = await waitFor(page, 'the end after a quick ESC', (st) => st.ended, 60);
    check(end.virtualSeconds < 330, `a quick ESC tap before the credits ends them at once (at ${end.virtualSeconds.toFixed(1)} s)`);
    await page.close();
  }

  {
    // With stop= the credits end after their first round, as headless: a
    // stop past the end shows the closing page.
    const {page} = await open(`?start=350&stop=86000&clock=${clock}&mute=1`);
    await page.click('#start');
    const end = await waitFor(page, 'the end with stop=', (st) => st.ended, 60);
    const diff = sameFrame(await canvasRgb(page), closingPage);
    check(end.exitCode === 0 && diff === '', `with stop= the page ends the credits by itself, as headless ${diff}`);
    await page.close();
  }

  {
    // A start well into the show runs the part before it unseen, showing how far it got.
    const {page, errors} = await open(`?start=300&clock=${clock}&mute=1`);
    await page.click('#start');
    const seen = new Set(), times = new Set();
    const first = await waitFor(page, 'the picture at 300 s', (st) => {
      seen.add(st.skipText);
      if (st.skipText) times.add(Math.floor(st.virtualSeconds));
      return st.framesPresented > 0 && st.virtualSeconds >= 300;
    }, 120);
    const progress = [...seen].filter((t) => /^skipping to 5:00 … \d+:\d\d$/.test(t));
    check(progress.length >= 2, `the page shows the skip's progress: ${progress.join(', ')}`);
    check([...times].some((t) => t > 0 && t < 300), `status().virtualSeconds moves while skipping (${[...times]})`);
    check(first.skipText === '', `the progress goes once the show is on (${first.skipText})`);
    check(first.length > 300 && first.scenes.length === 15 && first.scenes[1].name === 'LensScene',
          `status() has the length (${first.length}) and the scenes with their starts`);

    // The player's bar: a mark per scene, named controls, the link to this moment.
    await page.mouse.move(100, 100);
    const bar = await page.evaluate(() => ({
      shown: !document.getElementById('bar').classList.contains('hidden'),
      marks: document.querySelectorAll('#marks .mark').length,
      unnamed: [...document.querySelectorAll('#bar button, #bar input, #track')]
        .filter((e) => !e.getAttribute('aria-label')).length,
    }));
    check(bar.shown && bar.marks === 15 && bar.unnamed === 0,
          `the bar shows on a mouse move with ${bar.marks} scene marks, every control named`);
    await page.evaluate(() => window.kiv.pause());
    await page.click('#link');
    const link = await page.evaluate(() => window.kiv.status().link);
    check(new URL(link).searchParams.get('start') === (Math.floor(first.virtualSeconds * 10) / 10).toFixed(1) ||
          /[?&]start=\d+\.\d/.test(link), `"Copy link to this moment" gives ${link}`);
    // Volume in steps of 10, remembered.
    await page.focus('#volume');
    await page.keyboard.press('ArrowLeft');
    await page.reload();
    const volume = await page.evaluate(() => document.getElementById('volume').value);
    check(volume === '90', `the volume is remembered (${volume})`);
    check(errors.length === 0, `no console errors while skipping ${errors.join('; ')}`);
    await page.close();
  }

  {
    // Bad values are named by their URL names at once, before anything loads.
    for (const [query, name] of [['?clock=25:99:00', 'clock='], ['?start=24:00:00', 'start='], ['?cpu=z80', 'cpu=']]) {
      fetched.length = 0;
      const {page} = await open(query);
      const text = await page.waitForFunction(() => {
        const m = document.getElementById('message');
        return m.classList.contains('error') && m.textContent;
      }, {timeout: 30000}).then((h) => h.jsonValue());
      check(text.includes(name) && !fetched.includes('kiv.wasm') && !fetched.includes('kiv.dat'),
            `${query} is named before the download: "${text}"`);
      await page.close();
    }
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
    await checkSeeks(firefox, 'firefox-esr');
    await checkPause(firefox, 'firefox-esr', false);
    await checkInspector(firefox, 'firefox-esr');
    await checkStrictPolicy(firefox, 'firefox-esr');
    await checkKeys(firefox, 'firefox-esr');
    await checkTap(firefox, 'firefox-esr', false);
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
