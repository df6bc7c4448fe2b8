// Plays the show's page in headless chromium at real time and prints what it
// cost and how it played: CPU share of all the browser's processes, frames
// presented per second, the show's pictures dropped (superseded before the
// display showed them) over the lens and the 3D scenes, sound underruns, the
// picture's distance from its sound, the time to the first picture, the
// download size.
// Usage: node web_bench.mjs [--unthrottled] [--seeks-only] SITE_DIR [START [SECONDS]]   (default: the whole show)
// --seeks-only leaves out the play and times only the seeks (the same seeks
// as after the play, on a page of their own), with the seek back from the end
// to 5:45 taken three times more to show its spread.
// --unthrottled lifts chromium's 60 Hz limit on display frames (vsync and
// frame rate limit off: display frames come as fast as the page lets them),
// to see whether the page presents all of the show's 70 frames a second. Such
// display frames follow drawing, so the page then draws at every one (the
// CPU share counts those extra frames too).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchChromium, serveSite, status, waitFor} from './browser.mjs';

const argv = process.argv.slice(2);
let unthrottled = false, seeksOnly = false;
while (argv[0] && argv[0].startsWith('--')) {
  const flag = argv.shift();
  if (flag === '--unthrottled') unthrottled = true;
  else if (flag === '--seeks-only') seeksOnly = true;
  else argv.length = 0;  // unknown: the usage line
}
const [siteDir, start = '', secondsArg = ''] = argv;
if (!siteDir) {
  console.error('usage: node web_bench.mjs [--unthrottled] [--seeks-only] SITE_DIR [START] [SECONDS]');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-web-bench-'));
const {server, base} = await serveSite(siteDir);
const browser = await launchChromium(path.join(work, 'profile'),
                                     unthrottled ? ['--disable-gpu-vsync', '--disable-frame-rate-limit'] : []);

// User and system CPU seconds of a process and all its descendants.
function treeCpuSeconds(root) {
  const children = new Map(), cpu = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue;
    }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = +f[1];
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(+pid);
    cpu.set(+pid, (+f[11] + +f[12]) / 100);
  }
  let total = 0;
  const todo = [root];
  while (todo.length) {
    const p = todo.pop();
    total += cpu.get(p) || 0;
    todo.push(...(children.get(p) || []));
  }
  return total;
}

const timeText = (t) => `${Math.floor(t / 60)}:${String(Math.floor(t % 60)).padStart(2, '0')}`;

try {
  if (!seeksOnly) {
    const page = await browser.newPage();
    const query = start ? `?start=${encodeURIComponent(start)}` : '';
    await page.goto(base + query);
    if (unthrottled) await page.evaluate(() => { window.kiv.redrawAlways = true; });
    await page.click('#start');
    const first = await waitFor(page, 'the first picture', (s) => s.framesPresented > 0 && s.virtualSeconds > 0, 300);
    const pid = browser.process().pid;
    const cpu0 = treeCpuSeconds(pid), wall0 = Date.now() / 1000;
    const seconds = secondsArg ? +secondsArg : Infinity;
    let s = first, creditsFrom = -1;
    while (!s.ended && Date.now() / 1000 - wall0 < seconds) {
      await new Promise((r) => setTimeout(r, 1000));
      s = await status(page);
      // The credits wait for a key: ESC once they have gone round.
      if (s.scene === 'CreditsScrollerScene' && creditsFrom < 0) creditsFrom = s.virtualSeconds;
      if (creditsFrom >= 0 && s.virtualSeconds > creditsFrom + 45) {
        await page.keyboard.press('Escape');
        creditsFrom = Infinity;
      }
    }
    const wall = Date.now() / 1000 - wall0, cpu = treeCpuSeconds(pid) - cpu0;
    console.log(`played ${wall.toFixed(1)} s from ${first.virtualSeconds.toFixed(1)} s to ` +
                `${s.virtualSeconds.toFixed(1)} s virtual (${s.scene})`);
    console.log(`cpu: ${(100 * cpu / wall).toFixed(1)}% of one core (all browser processes)`);
    console.log(`display frames: ${((s.displayFrames - first.displayFrames) / wall).toFixed(1)} per second`);
    console.log(`frames presented: ${((s.framesPresented - first.framesPresented) / wall).toFixed(1)} per second, ` +
                `${((s.pictures - first.pictures) / wall).toFixed(1)} new pictures per second`);
    // Scenes whose pictures change at every retrace, or nearly.
    const fast = ['LensScene', 'FireScene', 'SpriteCloudScene', 'WaveCubeScene', 'TexturedSolidScene',
                  'CubeLightScene', 'TwinCubesScene', 'RisingSphereScene', 'SphereTrailScene', 'CubeSphereScene'];
    let due = 0, dropped = 0;
    const each = [];
    for (const [name, c] of Object.entries(s.sceneCounts)) {
      if (!fast.includes(name)) continue;
      due += c.retraces;
      dropped += c.dropped;
      each.push(`${name.replace(/Scene$/, '')} ${c.dropped}/${c.retraces}`);
    }
    if (due) console.log(`dropped pictures, lens and 3D scenes: ${dropped} of ${due} retraces (${each.join(', ')})`);
    console.log(`sound: ${s.audioSecondsPlayed.toFixed(1)} s played, ${s.underruns} underruns`);
    console.log(`picture against its sound: at most ${(1000 * s.pictureLagMax).toFixed(1)} ms apart`);
    console.log(`first picture ${first.firstPictureMs.toFixed(0)} ms after start was pressed`);
    await page.close();
  }

  // Seeks, each timed from the call to the picture at its target on the
  // canvas (kiv.seek's promise): back from near the end (the show runs again
  // unseen up to the target) and ahead by 5 s, paused and playing.
  const seeker = await browser.newPage();
  await seeker.goto(base + '?mute=1&start=352');
  await seeker.click('#start');
  await waitFor(seeker, 'the show at 352 s', (st) => st.framesPresented > 0 && st.virtualSeconds >= 352, 300);
  const timed = (t) => seeker.evaluate(async (t) => {
    const t0 = performance.now();
    await window.kiv.seek(t);
    return performance.now() - t0;
  }, t);
  const rows = [];
  for (const [from, to] of [[352, 5], [5, 352], [352, 180], [180, 352], [352, 345]]) {
    if ((await status(seeker)).virtualSeconds < from - 1) await timed(from);
    rows.push(`${to < from ? 'back' : 'ahead'} ${timeText(from)} -> ${timeText(to)} ${(await timed(to)).toFixed(0)} ms`);
  }
  const ahead = [];
  for (let i = 0; i < 5; ++i) {
    const t = (await status(seeker)).virtualSeconds;
    if (t > 340) await timed(100);
    ahead.push((await timed((await status(seeker)).virtualSeconds + 5)).toFixed(0));
    await new Promise((r) => setTimeout(r, 300));
  }
  console.log(`seeks while playing: ${rows.join(', ')}; ahead by 5 s: ${ahead.join(', ')} ms`);
  if (seeksOnly) {
    const again = [];
    for (let i = 0; i < 3; ++i) {
      await timed(352);
      again.push((await timed(345)).toFixed(0));
    }
    console.log(`back 5:52 -> 5:45 three times more: ${again.join(', ')} ms`);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, {recursive: true, force: true});
}
let raw = 0, gz = 0;
for (const f of fs.readdirSync(siteDir)) {
  const bytes = fs.readFileSync(path.join(siteDir, f));
  raw += bytes.length;
  gz += zlib.gzipSync(bytes, {level: 9}).length;
}
console.log(`download: ${(raw / 1e6).toFixed(2)} MB, ${(gz / 1e6).toFixed(2)} MB gzipped`);
