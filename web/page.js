// The page around the show: reads the URL's options, loads the data files,
// runs the program (kiv.js) and shows its frames and plays its sound, with
// the sound as the clock the picture follows.
'use strict';

(() => {
  const dataFiles = ['kiv.dat', 'abspann.mod', 'alarm.mod', 'break.mod', 'burning.mod', 'cyborg.mod',
                     'faces.mod', 'atom1.snd', 'shoot.snd', 'tuer.snd'];
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d');
  const panel = document.getElementById('panel');
  const startButton = document.getElementById('start');
  const message = document.getElementById('message');
  const stage = document.getElementById('stage');

  const state = {
    virtualSeconds: 0, scene: '', paused: false, framesPresented: 0, running: false, ended: false,
    exitCode: null, underruns: 0, error: '', pictureLagMax: 0, firstPictureMs: -1, startedAt: 0,
  };

  function say(text, isError) {
    panel.classList.remove('hidden');
    startButton.classList.add('hidden');
    message.textContent = text;
    message.className = isError ? 'error' : '';
    if (isError) state.error = text;
  }

  // URL parameters as the program's options.
  function optionsFromUrl() {
    const args = [];
    let mute = false;
    const known = {start: '--start-at', stop: '--stop-at', clock: '--clock', cpu: '--cpu'};
    for (const [key, value] of new URLSearchParams(location.search)) {
      if (key in known) {
        if (value === '') throw new Error(`${key}= needs a value`);
        args.push(known[key], value);
      } else if (key === 'mute') {
        if (value !== '0' && value !== '1') throw new Error(`mute=${value}: mute is 0 or 1`);
        mute = value === '1';
      } else {
        throw new Error(`unknown parameter ${key}= (the page takes start, stop, clock, cpu and mute)`);
      }
    }
    return {args, mute};
  }

  // The sound: the card's blocks resampled (linearly) to the context's rate
  // and handed to the worklet.
  const sound = {
    ctx: null, node: null, rate: 0, start: -1, played: 0, at: 0, queued: 0,
    pos: 0, prevL: 0, prevR: 0,
    push(ptr, frames, inRate, startSeconds) {
      if (!this.node) return;
      if (this.start < 0) this.start = startSeconds;
      const input = new Int16Array(Module.HEAP16.buffer, ptr, frames * 2);
      const step = inRate / this.rate;
      const count = Math.max(0, Math.ceil((frames - 1 - this.pos) / step));
      const l = new Float32Array(count), r = new Float32Array(count);
      let pos = this.pos;
      for (let o = 0; o < count; ++o, pos += step) {
        const i = Math.floor(pos), f = pos - i;
        const aL = i < 0 ? this.prevL : input[2 * i], aR = i < 0 ? this.prevR : input[2 * i + 1];
        l[o] = (aL + (input[2 * i + 2] - aL) * f) / 32768;
        r[o] = (aR + (input[2 * i + 3] - aR) * f) / 32768;
      }
      this.pos = pos - frames;
      this.prevL = input[2 * frames - 2];
      this.prevR = input[2 * frames - 1];
      this.queued += count;
      this.node.port.postMessage({block: [l, r]}, [l.buffer, r.buffer]);
    },
    live() { return this.node && this.ctx.state === 'running' && this.start >= 0; },
    // Virtual seconds of the sound now heard.
    clock() {
      const heard = this.played + (this.ctx.currentTime - this.at) * this.rate -
                    (this.ctx.outputLatency || this.ctx.baseLatency || 0) * this.rate;
      return this.start + Math.max(0, Math.min(heard, this.queued)) / this.rate;
    },
    secondsPlayed() { return this.rate ? this.played / this.rate : 0; },
  };

  let wallAnchor = null;
  const frames = [];  // waiting for the sound to reach them
  let shown = null;

  function clock(virtualNow) {
    if (sound.live()) return sound.clock();
    const wall = performance.now() / 1000;
    if (wallAnchor === null || wall - wallAnchor > virtualNow + 0.5) wallAnchor = wall - virtualNow;
    return wall - wallAnchor;
  }

  function present(f) {
    if (canvas.width !== f.width || canvas.height !== f.height) {
      canvas.width = f.width;
      canvas.height = f.height;
    }
    context2d.putImageData(f.image, 0, 0);
    shown = f;
    state.framesPresented++;
  }

  function presentDue() {
    const now = clock(state.virtualSeconds);
    let due = null;
    while (frames.length > 0 && (frames[0].t < 0 || frames[0].t <= now + 1 / 140)) due = frames.shift();
    if (due) {
      present(due);
      // How far the picture is from the sound it belongs to.
      if (due.t >= 0 && sound.live()) state.pictureLagMax = Math.max(state.pictureLagMax, Math.abs(now - due.t));
      if (state.firstPictureMs < 0) state.firstPictureMs = performance.now() - state.startedAt;
    }
    requestAnimationFrame(presentDue);
  }

  // Called by the program (frontend/web_window.cpp).
  const web = {
    frame(ptr, width, height, t) {
      const rgb = Module.HEAPU8.subarray(ptr, ptr + width * height * 3);
      const image = new ImageData(width, height);
      const px = image.data;
      for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
        px[j] = rgb[i];
        px[j + 1] = rgb[i + 1];
        px[j + 2] = rgb[i + 2];
        px[j + 3] = 255;
      }
      if (t >= 0) state.virtualSeconds = t;
      if (frames.length >= 35) frames.shift();  // the sound is not moving
      frames.push({t, width, height, image});
    },
    audio(ptr, count, rate, startSeconds) { sound.push(ptr, count, rate, startSeconds); },
    audioEnd() { if (sound.node) sound.node.port.postMessage({end: true}); },
    scene(name) { state.scene = name; },
    paused() { state.paused = true; },
    pendingFrames() { return frames.length; },
    dropFrames() { frames.length = 0; },
    clock,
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

  async function loadData() {
    const loaded = [];
    for (const name of dataFiles) {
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
      const response = await fetch('kiv.wasm');
      if (!response.ok) throw new Error(`the site answers ${response.status} ${response.statusText}`);
      wasm = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      throw new Error(`cannot load the program kiv.wasm: ${e.message}`);
    }
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'kiv.js';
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
      sound.ctx = new AudioContext();
      sound.rate = sound.ctx.sampleRate;
      await sound.ctx.audioWorklet.addModule('audio-worklet.js');
      sound.node = new AudioWorkletNode(sound.ctx, 'kiv-sound', {outputChannelCount: [2]});
      sound.node.port.onmessage = (e) => {
        sound.played = e.data.played;
        sound.at = e.data.at;
        state.underruns = e.data.underruns;
      };
      sound.node.connect(sound.ctx.destination);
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
    requestAnimationFrame(presentDue);
    Module.callMain(['--data', '/data', ...args]);
  }

  window.kiv = {
    status() {
      return {
        virtualSeconds: state.virtualSeconds, scene: state.scene, paused: state.paused,
        audioSecondsPlayed: sound.secondsPlayed(), framesPresented: state.framesPresented,
        running: state.running, ended: state.ended, exitCode: state.exitCode, underruns: state.underruns,
        audioState: sound.ctx ? sound.ctx.state : 'muted', error: state.error,
        pictureLagMax: state.pictureLagMax, firstPictureMs: state.firstPictureMs,
      };
    },
  };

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
