// The page around the show: reads the URL's options, loads the data files,
// runs the program (kiv.js) and shows its frames and plays its sound, with
// the sound as the clock the picture follows.
'use strict';

(() => {
  // The data files: the build writes them in from its list (KIV_DATA_FILES).
  const dataFiles = [/* KIV_DATA_FILES */];
  // kiv.html, the page as one file, carries the program and the data in
  // base64 (scripts/single-page.mjs); the site's page fetches them.
  const inline = window.kivInline || null;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', {alpha: false});
  const panel = document.getElementById('panel');
  const startButton = document.getElementById('start');
  const message = document.getElementById('message');
  const stage = document.getElementById('stage');

  const state = {
    virtualSeconds: 0, scene: '', paused: false, framesPresented: 0, running: false, ended: false,
    exitCode: null, underruns: 0, error: '', pictureLagMax: 0, firstPictureMs: -1, startedAt: 0,
    pictures: 0, scenes: {}, displayFrames: 0,  // canvas updates; per scene: retraces due, pictures dropped
  };

  function say(text, isError) {
    panel.classList.remove('hidden');
    startButton.classList.add('hidden');
    message.textContent = text;
    message.className = isError ? 'error' : '';
    if (isError) state.error = text;
  }

  // m:ss of a virtual time.
  function timeText(seconds) {
    const s = Math.floor(seconds);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  // URL parameters as the program's options.
  function optionsFromUrl() {
    const args = [];
    let mute = false, start = '';
    const known = {start: '--start-at', stop: '--stop-at', clock: '--clock', cpu: '--cpu'};
    for (const [key, value] of new URLSearchParams(location.search)) {
      if (key in known) {
        if (value === '') throw new Error(`${key}= needs a value`);
        args.push(known[key], value);
        if (key === 'start') start = value;
      } else if (key === 'mute') {
        if (value !== '0' && value !== '1') throw new Error(`mute=${value}: mute is 0 or 1`);
        mute = value === '1';
      } else {
        throw new Error(`unknown parameter ${key}= (the page takes start, stop, clock, cpu and mute)`);
      }
    }
    return {args, mute, start};
  }

  // The sound: the card's output, resampled to the context's rate by the
  // program (frontend/web_resampler.cpp), in blocks played back to back on
  // the context's timeline. A block that comes after its place on the
  // timeline has passed is an underrun: the sound starts again a little
  // ahead, and the clock with it.
  const kPrime = 0.1;  // seconds between a (re)start of the sound and its first block
  const sound = {
    ctx: null, rate: 0, anchor: null, next: 0, queuedUntil: 0, playedBefore: 0, ended: false,
    push(left, right, count, virtualStart) {
      const ctx = this.ctx;
      if (!ctx || ctx.state !== 'running' || count === 0) return;
      const now = ctx.currentTime;
      if (this.anchor === null || this.next < now) {
        if (this.anchor !== null) {
          if (!this.ended) state.underruns++;
          this.playedBefore += this.queuedUntil - this.anchor.virtual;
        }
        this.next = now + kPrime;
        this.anchor = {time: this.next, virtual: virtualStart};
      }
      const buffer = ctx.createBuffer(2, count, this.rate);
      buffer.copyToChannel(new Float32Array(Module.HEAPF32.buffer, left, count), 0);
      buffer.copyToChannel(new Float32Array(Module.HEAPF32.buffer, right, count), 1);
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      source.start(this.next);
      this.next += count / this.rate;
      this.queuedUntil = virtualStart + count / this.rate;
    },
    live() { return this.anchor !== null && this.ctx.state === 'running'; },
    // The context's time now heard: its last output timestamp moved on by the
    // time since (the context's own time moves in steps of a whole buffer).
    heardTime() {
      const ctx = this.ctx;
      if (ctx.getOutputTimestamp) {
        const stamp = ctx.getOutputTimestamp();
        if (stamp.performanceTime > 0)
          return stamp.contextTime + Math.max(0, performance.now() - stamp.performanceTime) / 1000;
      }
      return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
    },
    // Seconds played since the last (re)start of the sound, up to `time`.
    sinceAnchor(time) {
      return Math.max(0, Math.min(time - this.anchor.time, this.queuedUntil - this.anchor.virtual));
    },
    // Virtual seconds of the sound now heard.
    clock() { return this.anchor.virtual + this.sinceAnchor(this.heardTime()); },
    // Virtual seconds of the sound the context renders next, which the
    // program keeps its lead over.
    renderClock() { return this.anchor.virtual + this.sinceAnchor(this.ctx.currentTime); },
    secondsPlayed() {
      return this.anchor ? this.playedBefore + this.sinceAnchor(this.heardTime()) : this.playedBefore;
    },
  };

  let wallAnchor = null;
  // Retraces waiting for the sound to reach them: {t, image, scene}. A
  // retrace that repeats the one before shares its image; an image goes back
  // to the pool when no retrace, the canvas or the next repeat needs it.
  const frames = [];
  let shown = null, latest = null;
  const pool = [];
  function imageFor(width, height) {
    const i = pool.findIndex((im) => im.width === width && im.height === height);
    const image = i >= 0 ? pool.splice(i, 1)[0] : new ImageData(width, height);
    image.refs = 0;
    image.seen = image.dropped = false;
    return image;
  }
  function release(image) {
    if (image && image.refs === 0 && image !== shown && image !== latest && pool.length < 8) pool.push(image);
  }
  function sceneCount(name) {
    return state.scenes[name] || (state.scenes[name] = {retraces: 0, dropped: 0});
  }

  function clock(virtualNow, forPacing) {
    if (sound.live()) return forPacing ? sound.renderClock() : sound.clock();
    const wall = performance.now() / 1000;
    // Anchored at the first frame, and again after a jump (a start ahead).
    if (wallAnchor === null || Math.abs(wall - wallAnchor - virtualNow) > 0.5) wallAnchor = wall - virtualNow;
    return wall - wallAnchor;
  }

  function draw(image) {
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
    }
    context2d.putImageData(image, 0, 0);
    image.seen = true;
    const before = shown;
    shown = image;
    release(before);
    state.pictures++;
  }

  // A retrace leaves the queue: its picture was shown, or it was dropped when
  // a different picture took its place before the display showed it.
  function retire(f, next) {
    const c = sceneCount(f.scene);
    c.retraces++;
    if (next && next.image !== f.image && !f.image.seen) {
      if (!f.image.dropped) c.dropped++;
      f.image.dropped = true;
    } else {
      state.framesPresented++;
    }
    f.image.refs--;
    release(f.image);
  }

  // Shows the latest frame due, if any; true when it drew.
  function presentDue() {
    if (frames.length === 0) return false;
    const now = clock(state.virtualSeconds);
    let due = null;
    while (frames.length > 0 && (frames[0].t < 0 || frames[0].t <= now + 1 / 140)) {
      const next = frames.shift();
      if (due) retire(due, next);
      due = next;
    }
    if (!due) return false;
    const drawn = due.image !== shown;
    if (drawn) {
      draw(due.image);
      // How far the picture is from the sound it belongs to.
      if (due.t >= 0 && sound.live()) state.pictureLagMax = Math.max(state.pictureLagMax, Math.abs(now - due.t));
      if (state.firstPictureMs < 0) state.firstPictureMs = performance.now() - state.startedAt;
    }
    retire(due, null);
    return drawn;
  }

  // Display frames are asked for only while a picture waits to be shown: a
  // page that asks for every display frame costs a browser a good share of
  // a core even when it draws nothing.
  let displayFrameAsked = false;
  function askDisplayFrame() {
    if (displayFrameAsked) return;
    displayFrameAsked = true;
    requestAnimationFrame(onDisplayFrame);
  }
  function onDisplayFrame() {
    displayFrameAsked = false;
    state.displayFrames++;
    const redraw = window.kiv.redrawAlways;
    if (!presentDue() && redraw && shown) context2d.putImageData(shown, 0, 0);
    if (redraw || frames.some((f) => f.image !== shown)) askDisplayFrame();
  }

  // Called by the program (frontend/web_window.cpp).
  const web = {
    // The frame as RGBA at `ptr`, or when `changed` is 0 the one before.
    frame(ptr, width, height, t, changed) {
      if (state.skipping) {
        state.skipping = false;
        panel.classList.add('hidden');
      }
      if (changed || !latest) {
        const before = latest;
        latest = imageFor(width, height);
        latest.data.set(new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, width * height * 4));
        release(before);
      }
      if (t >= 0) state.virtualSeconds = t;
      latest.refs++;
      frames.push({t, image: latest, scene: state.scene});
      if (frames.length > 35) retire(frames.shift(), frames[0]);  // the sound is not moving
      if (latest !== shown) askDisplayFrame();
    },
    audio(left, right, count, startSeconds) { sound.push(left, right, count, startSeconds); },
    audioRate() { return sound.ctx ? sound.rate : 0; },
    skipping(t) {
      state.skipping = true;
      // A start in seconds reads as minutes and seconds, like the progress.
      const target = /^\d+(\.\d+)?$/.test(options.start) ? timeText(Number(options.start)) : options.start;
      say(`skipping to ${target} … ${timeText(t)}`);
    },
    audioEnd() { sound.ended = true; },
    scene(name) { state.scene = name; },
    // The show stops on the frame just handed over: it is shown at once.
    paused() {
      for (const f of frames) f.t = -1;
      presentDue();
      state.paused = true;
    },
    pendingFrames() {
      presentDue();
      return frames.length;
    },
    dropFrames() {
      for (const f of frames.splice(0)) {
        f.image.refs--;
        release(f.image);
      }
    },
    paceClock(virtualNow) { return clock(virtualNow, true); },
    nextKey() { return keys.length ? keys.shift() : -1; },
  };

  // KeyboardEvent.code to the PC's scan codes (set 1).
  const scanCodes = {
    Escape: 0x01, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29,
    ShiftLeft: 0x2A, Backslash: 0x2B, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36,
    AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A, Digit0: 0x0B,
  };
  '123456789'.split('').forEach((d, i) => { scanCodes['Digit' + d] = 0x02 + i; });
  'QWERTYUIOP'.split('').forEach((c, i) => { scanCodes['Key' + c] = 0x10 + i; });
  'ASDFGHJKL'.split('').forEach((c, i) => { scanCodes['Key' + c] = 0x1E + i; });
  'ZXCVBNM'.split('').forEach((c, i) => { scanCodes['Key' + c] = 0x2C + i; });
  for (let i = 1; i <= 10; ++i) scanCodes['F' + i] = 0x3A + i;
  const keys = [];

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      stage.requestFullscreen().then(() => {
        // ESC goes to the show, not to leaving fullscreen, where the browser allows it.
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
      }).catch(() => {});
    }
  }
  document.getElementById('full').addEventListener('click', toggleFullscreen);
  canvas.addEventListener('dblclick', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  });
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (e) => {
      if (e.code === 'F11') {
        e.preventDefault();
        if (type === 'keydown') toggleFullscreen();
        return;
      }
      const code = scanCodes[e.code];
      if (code === undefined || !state.running) return;
      e.preventDefault();
      if (type === 'keydown' && e.repeat) return;
      keys.push(type === 'keydown' ? code : code | 0x80);
    });
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  async function loadData() {
    const loaded = [];
    for (const name of dataFiles) {
      if (inline) {
        if (!(name in inline.data)) throw new Error(`cannot load the data file ${name}: kiv.html lacks it`);
        loaded.push([name, fromBase64(inline.data[name])]);
        continue;
      }
      let response;
      try {
        response = await fetch(name);
      } catch (e) {
        throw new Error(`cannot load the data file ${name}: ${e.message}`);
      }
      if (!response.ok)
        throw new Error(`cannot load the data file ${name}: the site answers ${response.status} ` +
                        `${response.statusText} (the site is missing it)`);
      loaded.push([name, new Uint8Array(await response.arrayBuffer())]);
    }
    return loaded;
  }

  // The program's code is also the program's own file, which it opens at start.
  async function loadProgram() {
    let wasm;
    try {
      if (inline) return await runProgram(fromBase64(inline.program));
      const response = await fetch('kiv.wasm');
      if (!response.ok) throw new Error(`the site answers ${response.status} ${response.statusText}`);
      wasm = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      throw new Error(`cannot load the program kiv.wasm: ${e.message}`);
    }
    return runProgram(wasm);
  }

  async function runProgram(wasm) {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      if (inline) script.textContent = new TextDecoder().decode(fromBase64(inline.script));
      else script.src = 'kiv.js';
      script.onerror = () => reject(new Error('cannot load the program kiv.js'));
      window.Module = {
        noInitialRun: true,
        wasmBinary: wasm,
        kivWeb: web,
        print: (line) => console.log(line),
        printErr: (line) => {
          if (line.startsWith('kiv:')) say(line, true);
          else console.warn(line);
        },
        onRuntimeInitialized: resolve,
        onExit: (code) => {
          state.running = false;
          state.ended = true;
          state.exitCode = code;
          web.audioEnd();
        },
        onAbort: (what) => say(`kiv: the program stopped: ${what}`, true),
      };
      document.body.appendChild(script);
    });
    return wasm;
  }

  async function start(mute, args) {
    startButton.disabled = true;
    state.startedAt = performance.now();
    message.textContent = 'Loading…';
    if (!mute) {
      sound.ctx = new AudioContext({latencyHint: window.kivLatency || 'playback'});
      sound.rate = sound.ctx.sampleRate;
      // A browser without a sound device keeps the context suspended: the
      // show then plays on the page's clock, and starts its sound if the context runs later.
      await Promise.race([sound.ctx.resume(), new Promise((resolve) => setTimeout(resolve, 1000))]);
    }
    const [data, wasm] = await Promise.all([loadData(), loadProgram()]);
    Module.FS.writeFile('/kiv.wasm', wasm);
    Module.FS.mkdir('/data');
    for (const [name, bytes] of data) Module.FS.writeFile('/data/' + name, bytes);
    panel.classList.add('hidden');
    state.running = true;
    if (window.kiv.redrawAlways) askDisplayFrame();
    Module.callMain(['--data', '/data', ...args]);
  }

  window.kiv = {
    // For benchmarks: draw at every display frame, so that a browser whose
    // display frames follow drawing (vsync off) gives the page all it can take.
    redrawAlways: false,
    status() {
      return {
        virtualSeconds: state.virtualSeconds, scene: state.scene, paused: state.paused,
        audioSecondsPlayed: sound.secondsPlayed(), framesPresented: state.framesPresented,
        running: state.running, ended: state.ended, exitCode: state.exitCode, underruns: state.underruns,
        audioState: sound.ctx ? sound.ctx.state : 'muted', error: state.error,
        pictureLagMax: state.pictureLagMax, firstPictureMs: state.firstPictureMs, pictures: state.pictures,
        scenes: state.scenes, displayFrames: state.displayFrames, skipText: state.skipping ? message.textContent : '',
      };
    },
  };

  // Browsers fetch nothing for a page opened from a file: the site must be
  // served; kiv.html, built beside the site folder, plays from a file.
  if (location.protocol === 'file:' && !inline) {
    say('kiv: this page must be served over HTTP (bash scripts/web.sh serves it on http://127.0.0.1:8080/, ' +
        'or any static server in this folder); opened from a file, play ../kiv.html, the show in one file.', true);
    return;
  }
  let options;
  try {
    options = optionsFromUrl();
  } catch (e) {
    say(`kiv: ${e.message}`, true);
    return;
  }
  startButton.addEventListener('click', () => {
    start(options.mute, options.args).catch((e) => say(`kiv: ${e.message}`, true));
  });
})();
