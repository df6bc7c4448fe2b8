// The page around the show: reads the URL's options, loads the data files,
// runs the program (kiv.js) and shows its frames and plays its sound, with
// the sound as the clock the picture follows; and the player around it:
// pause, step, seeks, scene jumps, the timeline, volume, the inspector.
'use strict';

(() => {
  // The data files: the build writes them in from its list (KIV_DATA_FILES).
  const dataFiles = [/* KIV_DATA_FILES */];
  // kiv.html, the page as one file, carries the program, the data and the
  // timeline in base64 (scripts/single-page.mjs); the site's page fetches them.
  const inline = window.kivInline || null;
  const creditsScene = 'CreditsScrollerScene';
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context2d = canvas.getContext('2d', {alpha: false});
  const inspectorCanvas = $('inspector');
  const panel = $('panel');
  const startButton = $('start');
  const message = $('message');
  const stage = $('stage');
  const bar = $('bar');

  const state = {
    virtualSeconds: 0, scene: '', paused: false, framesPresented: 0, running: false, ended: false,
    exitCode: null, underruns: 0, error: '', pictureLagMax: 0, firstPictureMs: -1, startedAt: 0,
    pictures: 0, scenes: {}, displayFrames: 0,  // canvas updates; per scene: retraces due, pictures dropped
    skipping: false, inspector: false,
  };
  // The show's length and its scenes' starts on each CPU profile
  // (show.json, written by the build from a run of the native program).
  let show = {length: 0, scenes: []};

  function say(text, isError) {
    panel.classList.remove('hidden');
    startButton.classList.add('hidden');
    $('flashing').classList.add('hidden');
    message.textContent = text;
    message.className = isError ? 'error' : '';
    if (isError) state.error = text;
  }

  // m:ss of a virtual time.
  function timeText(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  // The command line's forms of a time: seconds, MM:SS or HH:MM:SS, fields
  // after the first below 60, at most a day. NaN when it is none of them.
  function parseTime(text, clock = false) {
    const m = /^(\d+(?::\d+){0,2})(?:\.(\d*))?$/.exec(text);
    if (!m || (clock && m[2] !== undefined)) return NaN;
    const fields = m[1].split(':');
    if (fields.length > 1 && fields.some((f) => f.length > 2)) return NaN;
    if (fields.length === 1 && fields[0].length > 10) return NaN;
    const n = fields.map(Number);
    if (n.slice(1).some((v) => v > 59)) return NaN;
    if (fields.length === 2 && !clock && n[0] > 59) return NaN;
    let t = n.reduce((a, v) => a * 60 + v, 0) + (m[2] ? Number('0.' + m[2]) : 0);
    if (clock) {
      if (fields.length < 2 || n[0] > 23) return NaN;
      if (fields.length === 2) t *= 60;
    }
    return t > 86400 ? NaN : t;
  }

  const cpus = ['386sx16', '386dx40', '486dx2-66', 'pentium100'];

  // URL parameters as the program's options, checked before anything loads;
  // a bad one is named by its URL name.
  function optionsFromUrl() {
    const args = [];
    const o = {mute: false, start: '', startSeconds: 0, cpu: '486dx2-66', params: new URLSearchParams(location.search)};
    for (const [key, value] of o.params) {
      if (key === 'start') {
        if (value === '') throw new Error('start= needs a time or a scene');
        const t = parseTime(value);
        args.push('--start-at', value);
        o.start = value;
        o.startSeconds = Number.isNaN(t) ? -1 : t;  // -1: a scene, checked with the show's timeline
      } else if (key === 'stop') {
        if (Number.isNaN(parseTime(value))) throw new Error(`stop=${value}: a time (seconds, MM:SS or HH:MM:SS)`);
        args.push('--stop-at', value);
      } else if (key === 'clock') {
        if (Number.isNaN(parseTime(value, true)))
          throw new Error(`clock=${value}: a time of day, HH:MM:SS or HH:MM from 00:00:00 to 23:59:59`);
        args.push('--clock', value);
      } else if (key === 'cpu') {
        if (!cpus.includes(value)) throw new Error(`cpu=${value}: ${cpus.join(', ')}`);
        args.push('--cpu', value);
        o.cpu = value;
      } else if (key === 'mute') {
        if (value !== '0' && value !== '1') throw new Error(`mute=${value}: mute is 0 or 1`);
        o.mute = value === '1';
      } else {
        throw new Error(`unknown parameter ${key}= (the page takes start, stop, clock, cpu and mute)`);
      }
    }
    o.args = args;
    return o;
  }

  // A start past the show's end would show nothing: refused before the download.
  function checkStart(o) {
    if (show.length > 0 && o.startSeconds > show.length)
      throw new Error(`start=${o.start}: past the show's end (about ${timeText(show.length)})`);
    const names = show.scenes.map((s) => s.name);
    if (o.startSeconds < 0 && names.length && !names.some((n) => n.toLowerCase() === o.start.toLowerCase()))
      throw new Error(`start=${o.start}: a time (seconds, MM:SS or HH:MM:SS) or a scene (${names.join(', ')})`);
  }

  // The sound: the card's output, resampled to the context's rate by the
  // program (frontend/web_resampler.cpp), in blocks played back to back on
  // the context's timeline. A block that comes after its place on the
  // timeline has passed is an underrun: the sound starts again a little
  // ahead, and the clock with it. While the context is suspended (by the
  // browser, the system or another tab) its time stands still and so does
  // the show, which goes on in step when the context runs again.
  const kPrime = 0.1;  // seconds between a (re)start of the sound and its first block
  const sound = {
    ctx: null, gain: null, rate: 0, anchor: null, next: 0, queuedUntil: 0, playedBefore: 0, ended: false,
    sources: [],
    push(left, right, count, virtualStart) {
      const ctx = this.ctx;
      if (!ctx || count === 0) return;
      if (this.anchor === null && ctx.state !== 'running') return;  // a context that never ran: no sound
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
      source.connect(this.gain);
      source.start(this.next);
      this.next += count / this.rate;
      this.queuedUntil = virtualStart + count / this.rate;
      this.sources.push(source);
      source.onended = () => {
        const i = this.sources.indexOf(source);
        if (i >= 0) this.sources.splice(i, 1);
      };
    },
    // Stops what is queued (a pause, a seek): the sound starts anew with the next block.
    stop() {
      if (this.anchor !== null) this.playedBefore += this.sinceAnchor(this.heardTime());
      for (const s of this.sources.splice(0)) {
        s.onended = null;
        try { s.stop(); } catch (e) { /* not started */ }
      }
      this.anchor = null;
    },
    live() { return this.anchor !== null; },
    held() { return this.anchor !== null && this.ctx.state !== 'running'; },
    // The context's time now heard: its last output timestamp moved on by the
    // time since (the context's own time moves in steps of a whole buffer),
    // never past what the context has rendered.
    heardTime() {
      const ctx = this.ctx;
      const latest = ctx.currentTime;
      if (ctx.state !== 'running') return this.heldAt === undefined ? latest : this.heldAt;
      if (ctx.getOutputTimestamp) {
        const stamp = ctx.getOutputTimestamp();
        if (stamp.performanceTime > 0)
          return Math.min(latest, stamp.contextTime + Math.max(0, performance.now() - stamp.performanceTime) / 1000);
      }
      return latest - (ctx.outputLatency || ctx.baseLatency || 0);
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

  // The wall clock, when there is no sound: it stands still while the page is
  // hidden (nobody sees the show) and goes on from there when it is shown.
  let wallAnchor = null;
  let wallHeldAt = null;
  function clock(virtualNow, forPacing) {
    if (sound.live()) {
      // A hidden tab's timers wake the program about once a second: it keeps
      // more of the sound queued meanwhile.
      const lead = forPacing && document.hidden ? 1.5 : 0;
      return (forPacing ? sound.renderClock() : sound.clock()) + lead;
    }
    if (wallHeldAt !== null) return wallHeldAt;
    const wall = performance.now() / 1000;
    // Anchored at the first frame, and again after a jump (a start ahead).
    if (wallAnchor === null || Math.abs(wall - wallAnchor - virtualNow) > 0.5) wallAnchor = wall - virtualNow;
    return wall - wallAnchor;
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (!sound.live() && state.running) wallHeldAt = clock(state.virtualSeconds);
    } else if (wallHeldAt !== null) {
      wallAnchor = performance.now() / 1000 - wallHeldAt;
      wallHeldAt = null;
    }
    wake();
  });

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

  // Promises of kiv.pause(), resume() and seek(): kept until the picture at
  // the new time is on the canvas (or the show paused on it).
  let pictureWaiters = [], pauseWaiters = [];
  let awaitingPicture = false;
  function settle(list) {
    for (const w of list.splice(0)) w();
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
      if (due.t >= 0 && sound.live() && !sound.held())
        state.pictureLagMax = Math.max(state.pictureLagMax, Math.abs(now - due.t));
      if (state.firstPictureMs < 0) state.firstPictureMs = performance.now() - state.startedAt;
    }
    if (due.t >= 0) state.shownSeconds = due.t;
    retire(due, null);
    if (awaitingPicture) {
      awaitingPicture = false;
      settle(pictureWaiters);
    }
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
    if (inspectorImage && inspectorDirty) drawInspector();
    if (redraw || frames.some((f) => f.image !== shown) || awaitingPicture) askDisplayFrame();
    updateBar();
  }

  // The inspector's layout, drawn by the program; the canvas takes the latest.
  let inspectorImage = null, inspectorDirty = false;
  const inspectorContext = inspectorCanvas.getContext('2d', {alpha: false});
  function drawInspector() {
    if (inspectorCanvas.width !== inspectorImage.width) inspectorCanvas.width = inspectorImage.width;
    if (inspectorCanvas.height !== inspectorImage.height) inspectorCanvas.height = inspectorImage.height;
    inspectorContext.putImageData(inspectorImage, 0, 0);
    inspectorDirty = false;
  }

  // The program waits on the page (Asyncify): a timer, cut short by the
  // viewer; a wait of 0 comes back through a message, which a hidden tab
  // does not throttle as it does timers.
  let waking = null;
  const channel = new MessageChannel();
  const messageWaiters = [];
  channel.port1.onmessage = () => { const w = messageWaiters.shift(); if (w) w(); };
  function wake() {
    if (waking) waking();
  }
  function wait(ms) {
    return new Promise((resolve) => {
      if (ms <= 0) {
        messageWaiters.push(resolve);
        channel.port2.postMessage(0);
        return;
      }
      const timer = setTimeout(done, ms);
      function done() {
        clearTimeout(timer);
        waking = null;
        resolve();
      }
      waking = done;
    });
  }

  // What the viewer asked of the player since the program last looked.
  let controls = {inspector: 0, pause: 0, steps: 0, seek: 0, seekTo: null, scene: 0};
  function control(change) {
    change(controls);
    wake();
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
      if (latest !== shown || awaitingPicture) askDisplayFrame();
    },
    inspector(ptr, width, height) {
      if (!inspectorImage || inspectorImage.width !== width || inspectorImage.height !== height)
        inspectorImage = new ImageData(width, height);
      inspectorImage.data.set(new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, width * height * 4));
      inspectorDirty = true;
      if (state.paused) drawInspector();
      else askDisplayFrame();
    },
    audio(left, right, count, startSeconds) { sound.push(left, right, count, startSeconds); },
    audioRate() { return sound.ctx ? sound.rate : 0; },
    skipping(t) {
      state.virtualSeconds = t;
      if (state.running && state.firstPictureMs >= 0) return;  // a seek: the picture stays meanwhile
      state.skipping = true;
      // A start in seconds reads as minutes and seconds, like the progress.
      const target = /^\d+(\.\d+)?$/.test(options.start) ? timeText(Number(options.start)) : options.start;
      say(`skipping to ${target} … ${timeText(t)}`);
    },
    audioEnd() { sound.ended = true; },
    scene(name) { state.scene = name; },
    // The show paused on the frame just handed over: it is shown at once.
    paused() {
      for (const f of frames) {
        if (f.t >= 0) state.shownSeconds = f.t;
        f.t = -1;
      }
      presentDue();
      sound.stop();
      state.paused = true;
      if (inspectorImage && inspectorDirty) drawInspector();
      awaitingPicture = false;
      settle(pictureWaiters);
      settle(pauseWaiters);
      setPlaybackState();
    },
    // After a pause or a seek: what was queued goes, and the next picture
    // shown settles what waits for it.
    restart() {
      web.dropFrames();
      sound.stop();
      state.paused = false;
      awaitingPicture = true;
      setPlaybackState();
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
    // The run is over; the closing page stays.
    exited(code) {
      if (state.ended) return;
      state.running = false;
      state.ended = true;
      state.exitCode = code;
      web.audioEnd();
      bar.classList.add('hidden');
      settle(pictureWaiters);
      settle(pauseWaiters);
      setPlaybackState();
    },
    wait,
    taken: null,
    hasControls() {
      const c = controls;
      return Boolean(c.inspector || c.pause || c.steps || c.seek || c.seekTo !== null || c.scene);
    },
    // Hands the controls asked for to the program (true when there are any);
    // a seek to a time becomes one by its distance from `t`.
    takeControls(t) {
      const c = controls;
      if (!c.inspector && !c.pause && !c.steps && !c.seek && c.seekTo === null && !c.scene) {
        web.taken = {inspector: 0, pause: 0, steps: 0, seek: 0, scene: 0};
        return false;
      }
      controls = {inspector: 0, pause: 0, steps: 0, seek: 0, seekTo: null, scene: 0};
      const seek = c.seekTo !== null ? c.seekTo - t + c.seek : c.seek;
      web.taken = {inspector: c.inspector % 2, pause: c.pause % 2, steps: c.steps, seek, scene: c.scene};
      if (c.inspector % 2) {
        state.inspector = !state.inspector;
        stage.classList.toggle('inspecting', state.inspector);
        inspectorCanvas.classList.toggle('hidden', !state.inspector);
        $('inspect').setAttribute('aria-pressed', String(state.inspector));
      }
      return true;
    },
  };

  // The keys the show uses (ESC ends the credits) as the PC's scan codes;
  // the player's own keys never reach the program; every other key, and any
  // with Ctrl, Alt or Meta, stays the browser's.
  const keys = [];
  function pressEsc() {
    keys.push(0x01, 0x81);
    wake();
  }
  function isOwnControl(target) {
    return target instanceof HTMLElement && target.closest('#bar') && target !== document.body;
  }
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.code === 'F11') {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!state.running) return;
    const inBar = isOwnControl(e.target);
    // Space and Enter work a focused button; arrows move a focused slider.
    if (inBar && (e.code === 'Space' || e.code === 'Enter')) return;
    if (e.target === $('volume') && e.code.startsWith('Arrow')) return;
    if (e.code === 'Tab' && (inBar || e.shiftKey)) return;
    const player = {
      Escape: () => pressEsc(),
      Space: () => !e.repeat && togglePause(),
      Period: () => control((c) => c.steps++),
      ArrowLeft: () => seekBy(e.shiftKey ? -30 : -5),
      ArrowRight: () => seekBy(e.shiftKey ? 30 : 5),
      PageDown: () => !e.repeat && control((c) => c.scene++),
      PageUp: () => !e.repeat && control((c) => c.scene--),
      Tab: () => !e.repeat && toggleInspector(),
      KeyI: () => !e.repeat && toggleInspector(),
      KeyM: () => !e.repeat && toggleMute(),
    }[e.code];
    if (!player) return;
    e.preventDefault();
    if (e.code === 'Escape' && e.repeat) return;
    player();
    showBar();
  });

  function togglePause() { control((c) => c.pause++); }
  function seekBy(seconds) { control((c) => { c.seek += seconds; }); }
  function seekTo(seconds) { control((c) => { c.seekTo = seconds; c.seek = 0; }); }
  function toggleInspector() { control((c) => c.inspector++); }

  // A tap or a click on the picture ends the credits as ESC does, and
  // pauses or goes on elsewhere in the show; a double click is fullscreen.
  let clickTimer = null;
  canvas.addEventListener('click', () => {
    if (!state.running) return;
    showBar();
    if (clickTimer) return;
    clickTimer = setTimeout(() => {
      clickTimer = null;
      if (state.scene === creditsScene && !state.paused) pressEsc();
      else togglePause();
    }, 250);
  });
  canvas.addEventListener('dblclick', () => {
    clearTimeout(clickTimer);
    clickTimer = null;
    toggleFullscreen();
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().then(() => {
        // ESC goes to the show, not to leaving fullscreen, where the browser allows it.
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
      }).catch(() => {});
    }
  }
  $('full').addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  });

  // The bar: shown on a mouse move or a tap, hidden after 2 s without one
  // (not while it has the keyboard's focus or the pointer).
  let barTimer = null, overBar = false;
  function showBar() {
    if (!state.running) return;
    bar.classList.remove('hidden');
    clearTimeout(barTimer);
    barTimer = setTimeout(() => {
      if (!overBar && !bar.contains(document.activeElement) && !dragging) bar.classList.add('hidden');
    }, 2000);
    updateBar();
  }
  document.addEventListener('pointermove', showBar);
  document.addEventListener('pointerdown', showBar);
  bar.addEventListener('pointerenter', () => { overBar = true; });
  bar.addEventListener('pointerleave', () => { overBar = false; showBar(); });
  bar.addEventListener('focusout', showBar);
  $('play').addEventListener('click', togglePause);
  $('inspect').addEventListener('click', toggleInspector);

  function showLength() { return show.length || 0; }
  function updateBar() {
    if (bar.classList.contains('hidden')) return;
    const length = showLength();
    const t = dragging ? dragSeconds : state.virtualSeconds;
    const track = $('track');
    $('time').textContent = `${timeText(t)} / ${timeText(length)}`;
    $('done').style.width = length > 0 ? `${Math.min(100, 100 * t / length)}%` : '0';
    track.setAttribute('aria-valuemax', String(Math.round(length)));
    track.setAttribute('aria-valuenow', String(Math.round(t)));
    track.setAttribute('aria-valuetext', `${timeText(t)} of ${timeText(length)}, ${sceneAt(t)}`);
    const play = $('play');
    play.textContent = state.paused ? 'Play' : 'Pause';
    play.setAttribute('aria-label', state.paused ? 'Play' : 'Pause');
  }
  function sceneAt(t) {
    let name = '';
    for (const s of show.scenes) if (s.start <= t + 1e-6) name = s.name;
    return name;
  }
  function marks() {
    const box = $('marks');
    box.textContent = '';
    const length = showLength();
    if (!length) return;
    for (const s of show.scenes) {
      const mark = document.createElement('div');
      mark.className = 'mark';
      mark.title = `${s.name} (${timeText(s.start)})`;
      mark.style.left = `${100 * s.start / length}%`;
      box.appendChild(mark);
    }
  }

  // Seeks on a click or a drag of the timeline (at the release: a seek back
  // runs the show again unseen), and with the keys on its focus.
  let dragging = false, dragSeconds = 0;
  const track = $('track');
  function trackSeconds(e) {
    const r = track.getBoundingClientRect();
    return Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)) * showLength();
  }
  function tip(e) {
    const t = trackSeconds(e);
    const box = $('tip');
    box.textContent = `${timeText(t)} ${sceneAt(t)}`;
    box.style.left = `${100 * t / (showLength() || 1)}%`;
    box.classList.remove('hidden');
  }
  track.addEventListener('pointerdown', (e) => {
    if (!state.running || !showLength()) return;
    dragging = true;
    dragSeconds = trackSeconds(e);
    track.setPointerCapture(e.pointerId);
    updateBar();
  });
  track.addEventListener('pointermove', (e) => {
    if (!showLength()) return;
    tip(e);
    if (dragging) {
      dragSeconds = trackSeconds(e);
      updateBar();
    }
  });
  track.addEventListener('pointerleave', () => $('tip').classList.add('hidden'));
  track.addEventListener('pointerup', (e) => {
    if (!dragging) return;
    dragging = false;
    seekTo(trackSeconds(e));
  });
  track.addEventListener('keydown', (e) => {
    if (e.code === 'Home' || e.code === 'End') {
      e.preventDefault();
      seekTo(e.code === 'Home' ? 0 : Math.max(0, showLength() - 1));
    }
  });

  // Volume and mute, remembered.
  const volume = $('volume');
  const muteButton = $('mute');
  const stored = (key, fallback) => {
    try {
      const v = localStorage.getItem(key);
      return v === null ? fallback : v;
    } catch (e) {
      return fallback;
    }
  };
  const store = (key, value) => {
    try { localStorage.setItem(key, value); } catch (e) { /* storage refused */ }
  };
  let muted = stored('kiv.muted', '0') === '1';
  volume.value = String(Math.max(0, Math.min(100, Math.round(Number(stored('kiv.volume', '100')) / 10) * 10 || 0)));
  function applyVolume() {
    if (sound.gain) sound.gain.gain.value = muted ? 0 : Number(volume.value) / 100;
    muteButton.textContent = muted ? 'Unmute' : 'Mute';
    muteButton.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
    muteButton.setAttribute('aria-pressed', String(muted));
  }
  function toggleMute() {
    muted = !muted;
    store('kiv.muted', muted ? '1' : '0');
    applyVolume();
  }
  volume.addEventListener('input', () => {
    store('kiv.volume', volume.value);
    if (muted && Number(volume.value) > 0) muted = false, store('kiv.muted', '0');
    applyVolume();
  });
  muteButton.addEventListener('click', toggleMute);
  applyVolume();

  // "Copy link to this moment": this page's URL with start= at the time shown.
  function momentLink() {
    const params = new URLSearchParams(location.search);
    params.delete('stop');
    params.set('start', (Math.floor(state.virtualSeconds * 10) / 10).toFixed(1));
    return `${location.origin}${location.pathname}?${params}`;
  }
  function note(text) {
    const n = $('note');
    n.textContent = text;
    n.classList.remove('hidden');
    clearTimeout(note.timer);
    note.timer = setTimeout(() => n.classList.add('hidden'), 3000);
  }
  $('link').addEventListener('click', () => {
    const link = momentLink();
    state.copiedLink = link;
    const copied = navigator.clipboard && navigator.clipboard.writeText ?
      navigator.clipboard.writeText(link) : Promise.reject(new Error('no clipboard'));
    copied.then(() => note('Link copied')).catch(() => note(link));
  });

  // The system's media controls: title, artwork and play/pause.
  function setPlaybackState() {
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = state.paused ? 'paused' : 'playing';
  }
  function mediaSession() {
    if (!('mediaSession' in navigator) || typeof MediaMetadata === 'undefined') return;
    navigator.mediaSession.metadata = new MediaMetadata({
      title: 'ATOMSTROM', artist: 'kiv', album: 'A 1990s MS-DOS show',
      artwork: [{src: new URL('artwork.png', location.href).href, sizes: '640x480', type: 'image/png'}],
    });
    const handlers = {
      play: () => window.kiv.resume(), pause: () => window.kiv.pause(),
      seekbackward: () => seekBy(-5), seekforward: () => seekBy(5),
      previoustrack: () => control((c) => c.scene--), nexttrack: () => control((c) => c.scene++),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try { navigator.mediaSession.setActionHandler(action, handler); } catch (e) { /* not supported */ }
    }
    setPlaybackState();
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
        onExit: (code) => web.exited(code),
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
      sound.gain = sound.ctx.createGain();
      sound.gain.connect(sound.ctx.destination);
      applyVolume();
      // The time heard when the context stopped running (by the browser,
      // the system or another tab): the show holds there.
      sound.ctx.addEventListener('statechange', () => {
        sound.heldAt = sound.ctx.state === 'running' ? undefined : sound.ctx.currentTime;
        wake();
      });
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
    mediaSession();
    if (window.kiv.redrawAlways) askDisplayFrame();
    Module.callMain(['--data', '/data', ...args]);
  }

  // A promise kept when the show has paused, or the next picture is shown.
  function whenPaused() {
    return state.running ? new Promise((resolve) => pauseWaiters.push(resolve)) : Promise.resolve();
  }
  function whenPicture() {
    return state.running ? new Promise((resolve) => pictureWaiters.push(resolve)) : Promise.resolve();
  }

  window.kiv = {
    // For benchmarks: draw at every display frame, so that a browser whose
    // display frames follow drawing (vsync off) gives the page all it can take.
    redrawAlways: false,
    // Pauses on the picture shown; kept once the show stands still.
    pause() {
      if (!state.running || state.paused || controls.pause % 2) return state.paused ? Promise.resolve() : whenPaused();
      togglePause();
      return whenPaused();
    },
    // Goes on from the paused picture; kept when the next picture is shown.
    resume() {
      if (!state.running || (!state.paused && !(controls.pause % 2))) return Promise.resolve();
      if (!(controls.pause % 2)) togglePause();
      return whenPicture();
    },
    // Goes to virtual time T (seconds, MM:SS or HH:MM:SS), paused or not;
    // kept when the picture at T is shown. A seek back runs the show again
    // unseen up to T.
    seek(time) {
      const t = typeof time === 'number' ? time : parseTime(String(time));
      if (Number.isNaN(t) || t < 0) return Promise.reject(new Error(`seek: not a time: ${time}`));
      seekTo(t);
      return whenPicture();
    },
    // For tests: the page's AudioContext (null without sound).
    get audioContext() { return sound.ctx; },
    status() {
      return {
        virtualSeconds: state.virtualSeconds, scene: state.scene, paused: state.paused,
        audioSecondsPlayed: sound.secondsPlayed(), framesPresented: state.framesPresented,
        running: state.running, ended: state.ended, exitCode: state.exitCode, underruns: state.underruns,
        audioState: sound.ctx ? sound.ctx.state : 'muted', error: state.error,
        pictureLagMax: state.pictureLagMax, firstPictureMs: state.firstPictureMs, pictures: state.pictures,
        scenes: show.scenes.map((s) => ({name: s.name, start: s.start})), sceneCounts: state.scenes,
        length: show.length, displayFrames: state.displayFrames, inspector: state.inspector,
        skipText: state.skipping ? message.textContent : '', shownSeconds: state.shownSeconds, link: state.copiedLink,
        // The virtual time the page's clock is at (the sound heard, or the wall clock).
        clockSeconds: state.running && !state.paused ? clock(state.virtualSeconds) : state.virtualSeconds,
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
  // The show's timeline, for the profile asked for; the page plays without it.
  const timeline = inline ? Promise.resolve(inline.data['show.json'] ? JSON.parse(atob(inline.data['show.json'])) : null) :
    fetch('show.json').then((r) => (r.ok ? r.json() : null));
  const ready = timeline.catch(() => null).then((all) => {
    const profile = all && all[options.cpu];
    if (profile) show = profile;
    marks();
    checkStart(options);
  });
  startButton.addEventListener('click', () => {
    ready.then(() => start(options.mute, options.args)).catch((e) => say(`kiv: ${e.message}`, true));
  });
  ready.catch((e) => say(`kiv: ${e.message}`, true));
})();
