// The page's side of the intro: the first tap, click or key starts the sound (browsers allow it
// only then), the machine runs paced by the audio worklet's queue, frames go to the canvas at each
// animation frame, keys and taps go to the machine, Pause stops it, and at the end the info file
// is shown as text and offered for download. A module file dropped on the page (or chosen) plays
// on an instance of the wasm of its own, through modplay's player run.
//
// For tests, ?fast runs the intro unpaced and silent with every key wait answered by a Space two
// seconds later (as intro-capture --keys auto), plays modules unpaced and silent into a CRC, and
// &grab=N,M,... keeps the CRC-32 of the canvas's pixels at those frames. Everything a test reads
// is in window.intro.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const FAST = params.has('fast');
  const GRAB = new Set((params.get('grab') || '').split(',').filter((s) => s !== '').map(Number));
  const RATE = 44100;
  const PIT_HZ = 1193182;
  const QUEUE_AHEAD = 0.1 * RATE;   // sample frames kept queued ahead of the speaker
  const SONG_SLICE = PIT_HZ / 100;  // machine time a module runs on per step, as in modplay
  const LONG_PRESS_MS = 600;        // a touch (or a click) held this long is Esc
  const WIDTH = 640;
  const HEIGHT = 480;

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const context = canvas.getContext('2d');
  const image = context.createImageData(WIDTH, HEIGHT);
  const screen = $('screen');
  const startPanel = $('start');
  const startText = $('start-text');
  const pauseButton = $('pause');
  const invitationPanel = $('invitation');

  const state = (window.intro = {
    phase: 'loading',  // loading, waiting (for the first tap or key), running, ended, failed
    fast: FAST,
    pacing: null,      // 'audio' (the worklet's queue) or 'clock' (no running AudioContext)
    paused: false,
    frames: 0,         // frames the machine made
    samples: 0,        // sample frames the machine made
    played: 0,         // sample frames the worklet played
    underruns: 0,
    audioState: null,  // the AudioContext's state
    firstPicture: null,  // milliseconds from the start to the first frame on the canvas
    keys: [],          // BIOS words (scan code << 8 | character) passed to the machine
    keyWaits: [],      // frames at which the program began to wait for a key
    console: '',       // what the program printed through DOS
    trace: null, audioCrc: null, infoFile: null, returnCode: null,  // at the end
    grabs: {},         // frame number -> CRC-32 of the canvas's RGBA pixels (fast mode)
    program: null,     // the program's script the page loaded (null: the one inside the page)
    invitation: null,  // the info file's text as UTF-8, once the page has it
    song: null,        // the module playing (see playModule)
    errors: [],
    crc32,
  });

  let module = null;
  let keyCodeSize = 0;  // bytes the wasm's key code buffer holds, its NUL included
  let introVoice = null;
  let wake = null;      // resolves the machine's pause
  let clockTimer = null;
  let clockStart = 0;   // performance.now() at the start, for clock pacing
  let pausedSince = 0;
  let startedAt = 0;
  let newFrame = false;

  function fail(message) {
    state.errors.push(String(message));
    state.phase = 'failed';
    startText.textContent = 'The intro could not run: ' + message;
    startPanel.hidden = false;
  }
  window.addEventListener('error', (event) => fail(event.message));
  window.addEventListener('unhandledrejection', (event) => fail(event.reason));

  // The program's script: the one with WebAssembly SIMD where the browser has it (the sound card
  // then mixes four voices at a time), else the one without, which every browser loads. The page
  // from one file holds the one without. The test module: one function of (i32.const 0,
  // i8x16.splat, i8x16.popcnt).
  let program = null;
  function loadProgram() {
    if (!program) {
      program = new Promise((resolve, reject) => {
        if (typeof createIntro === 'function') return resolve();
        const simd = WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1,
                                                          0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]));
        const script = document.createElement('script');
        script.src = state.program = simd ? 'intro-simd.js' : 'intro.js';
        script.onload = () => resolve();
        script.onerror = () => reject(new Error(`${script.src} could not be loaded`));
        document.body.appendChild(script);
      });
    }
    return program;
  }

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let i = 0; i < 256; ++i) {
      let c = i;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[i] = c;
    }
    return table;
  })();
  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ((c ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
  }
  const hex32 = (value) => (value >>> 0).toString(16).padStart(8, '0');

  // ---- Sound: one AudioContext, a worklet node ("voice") for the intro and one for a module.
  let audioContext = null;
  let workletLoaded = null;

  function soundContext() {
    if (audioContext || typeof AudioContext === 'undefined') return audioContext;
    try {
      audioContext = new AudioContext({ sampleRate: RATE });
      // The single-file page carries the worklet's source inside itself (a page from file:// may
      // load a worklet from a data: address, not from a blob: one).
      const inline = $('worklet-source');
      workletLoaded = audioContext.audioWorklet.addModule(inline
        ? 'data:text/javascript;charset=utf-8,' + encodeURIComponent(inline.textContent)
        : 'worklet.js');
      audioContext.onstatechange = () => (state.audioState = audioContext.state);
    } catch (error) {
      console.warn('No sound: ' + error);
      audioContext = null;
    }
    return audioContext;
  }

  // Whether sound runs; called from a tap or a key, when browsers let it start.
  async function soundRuns() {
    const audio = soundContext();
    if (!audio) return false;
    try {
      await workletLoaded;
      // Without a user's gesture resume() may never settle.
      await Promise.race([audio.resume(), new Promise((resolve) => setTimeout(resolve, 500))]);
    } catch (error) {
      console.warn('No sound: ' + error);
      return false;
    }
    state.audioState = audio.state;
    return audio.state === 'running';
  }

  function newVoice(onReport) {
    const node = new AudioWorkletNode(audioContext, 'intro-sound', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(audioContext.destination);
    node.port.onmessage = (event) => onReport(event.data);
    return node;
  }

  function send(voice, samples) {
    const block = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) block[i] = samples[i] / 32768;
    voice.port.postMessage({ samples: block }, [block.buffer]);
  }

  // ---- The intro.
  function draw() {
    const pointer = module._web_frame_rgba();
    if (!pointer) return;
    image.data.set(module.HEAPU8.subarray(pointer, pointer + WIDTH * HEIGHT * 4));
    context.putImageData(image, 0, 0);
    newFrame = false;
    if (state.firstPicture === null) state.firstPicture = performance.now() - startedAt;
  }

  function animate() {
    if (newFrame) draw();
    if (state.phase === 'running') requestAnimationFrame(animate);
  }

  // How many sample frames the machine is ahead of what the listener has heard.
  function ahead() {
    if (state.pacing === 'audio') return state.samples - state.played;
    const now = state.paused ? pausedSince : performance.now();
    return state.samples - ((now - clockStart) / 1000) * RATE;
  }

  // Lets a suspended machine go on once it is not paused and its queue is short enough.
  function release() {
    if (!wake || state.paused) return;
    if (FAST) {
      const resolve = wake;
      wake = null;
      setTimeout(resolve, 0);
    } else if (state.pacing === 'audio') {
      if (ahead() > QUEUE_AHEAD) return;
      const resolve = wake;
      wake = null;
      resolve();
    } else if (clockTimer === null) {  // by the clock: on again when half the queue is heard
      clockTimer = setTimeout(() => {
        clockTimer = null;
        const resolve = wake;
        wake = null;
        if (state.paused) wake = resolve;
        else resolve();
      }, Math.max(0, ((ahead() - QUEUE_AHEAD / 2) / RATE) * 1000));
    }
  }

  const host = {
    audio(samples) {
      state.samples += samples.length / 2;
      if (introVoice) send(introVoice, samples);
    },
    frame(number, changed) {
      state.frames = number + 1;
      if (changed) newFrame = true;
      if (FAST && GRAB.has(number)) {
        draw();
        state.grabs[number] = crc32(context.getImageData(0, 0, WIDTH, HEIGHT).data);
      }
      if (state.paused) return true;
      if (FAST) return number % 128 === 127;  // now and then, let the page breathe
      return ahead() > QUEUE_AHEAD;
    },
    pause() {
      return new Promise((resolve) => {
        wake = resolve;
        release();
      });
    },
    console(text) {
      state.console += text;
    },
    keyWait(frame) {
      state.keyWaits.push(frame);
    },
  };

  async function start() {
    state.phase = 'running';
    startPanel.hidden = true;
    startedAt = performance.now();
    if (!FAST && (await soundRuns())) {
      introVoice = newVoice((report) => {
        state.played = report.played;
        state.underruns = report.underruns;
        release();
      });
      state.pacing = 'audio';
    } else {
      state.pacing = FAST ? null : 'clock';
    }
    clockStart = performance.now();
    pauseButton.disabled = false;
    requestAnimationFrame(animate);
    const returnCode = await module.ccall('web_run', 'number', ['number'], [FAST ? 1 : 0], { async: true });
    finish(returnCode);
  }

  function finish(returnCode) {
    if (introVoice) introVoice.port.postMessage({ end: true });
    setPaused(false);
    pauseButton.disabled = true;
    state.returnCode = returnCode;
    state.samples = module._web_audio_frames();
    const pointer = module._web_info_file();
    state.infoFile = module.HEAPU8.slice(pointer, pointer + module._web_info_file_size());
    if (FAST) {
      const trace = module._web_trace();
      state.trace = new TextDecoder().decode(module.HEAPU8.subarray(trace, trace + module._web_trace_size()));
      state.audioCrc = hex32(module._web_audio_crc32());
    }
    draw();  // the credits stay
    if (state.infoFile.length > 0) {
      offerInvitation(state.infoFile);
      const download = $('download');
      download.textContent = 'mrvel1_1.nfo (' + state.infoFile.length.toLocaleString('en') + ' bytes, code page 437)';
      if (!state.song) showInvitation(true);
    }
    $('bar').classList.add('ended');
    state.phase = 'ended';
  }

  function setPaused(on) {
    if (on === state.paused || (on && state.phase !== 'running')) return;
    state.paused = on;
    if (introVoice) introVoice.port.postMessage({ paused: on });
    if (on) pausedSince = performance.now();
    else clockStart += performance.now() - pausedSince;
    $('paused').hidden = !on || state.song !== null;
    pauseButton.textContent = on ? 'go on' : 'pause';
    pauseButton.setAttribute('aria-pressed', String(on));
    release();
  }

  // A key for the program, by its KeyboardEvent.code and the modifiers held (1 Shift, 2 Ctrl,
  // 4 Alt, 8 Caps Lock, 16 Num Lock). Returns the BIOS word (0: a key that puts nothing in the
  // buffer), or -1 for a key the PC keyboard does not have.
  function keyToMachine(code, held) {
    // A code that does not fit the buffer whole (its UTF-8 bytes and a NUL) is dropped: no key
    // of a PC keyboard has one that long, and cut short it could name another.
    const bytes = new TextEncoder().encode(code + '\0');
    if (bytes.length > keyCodeSize) return -1;
    module.HEAPU8.set(bytes, module._web_key_code());
    const word = module._web_key_event(held);
    if (word > 0 && !FAST) state.keys.push(word);  // the fast run answers its own key waits
    return word;
  }

  // ---- The invitation as text.
  function offerInvitation(original) {
    const utf8 = module.HEAPU8.slice(module._web_invitation_utf8(), module._web_invitation_utf8() + module._web_invitation_utf8_size());
    state.invitation = new TextDecoder().decode(utf8);
    $('invitation-text').textContent = state.invitation.replace(/\r\n/g, '\n');
    const link = (id, bytes, type) => {
      const a = $(id);
      if (a.href) URL.revokeObjectURL(a.href);
      a.href = URL.createObjectURL(new Blob([bytes], { type }));
    };
    link('download', original, 'text/plain;charset=IBM437');
    link('download-utf8', utf8, 'text/plain;charset=utf-8');
    $('show-invitation').disabled = false;
  }

  function showInvitation(on) {
    invitationPanel.hidden = !on;
    if (on) $('invitation-text').focus({ preventScroll: true });
  }
  $('show-invitation').addEventListener('click', () => showInvitation(true));
  $('close-invitation').addEventListener('click', () => showInvitation(false));

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else screen.requestFullscreen().catch((error) => console.warn('No full screen: ' + error));
  }
  $('fullscreen').addEventListener('click', toggleFullScreen);
  pauseButton.addEventListener('click', () => setPaused(!state.paused));

  // ---- A module from the listener: its own wasm instance, its own voice.
  let songInstance = null;
  let songVoice = null;
  let songTimer = null;
  let songWasPaused = false;  // the intro's pause before the module came

  function songModule() {
    if (!songInstance) {
      const songHost = {
        audio(samples) {
          if (!state.song) return;
          state.song.made += samples.length / 2;
          if (songVoice) send(songVoice, samples);
        },
        frame: () => false, pause: () => Promise.resolve(), console() {}, keyWait() {},
      };
      songInstance = loadProgram()
        .then(() => createIntro({ host: songHost, print: (t) => console.log(t), printErr: (t) => console.warn(t) }))
        .then((instance) => {
          instance.FS.mkdir('/modules');
          instance.FS.chdir('/modules');
          return instance;
        });
    }
    return songInstance;
  }

  function clockText(seconds) {
    const tenths = Math.round(seconds * 10);
    return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
  }

  function showSong() {
    const song = state.song;
    $('song').hidden = false;
    $('song-name').textContent = song.name;
    $('song-format').textContent = song.format;
    const message = $('song-message');
    message.textContent = song.message;
    message.className = song.phase === 'refused' ? 'refused' : '';
    let status = '';
    if (song.phase === 'refused') status = 'refused; Esc goes back';
    else if (song.phase === 'silent') status = 'no sound: the browser gives this page none';
    else {
      status = `order ${song.order + 1}/${song.length}  pattern ${song.pattern}  row ${song.row}  ${clockText(song.seconds)}`;
      if (song.paused) status += '  paused';
      if (song.phase === 'ended') status += '  ended';
    }
    $('song-status').textContent = status;
    $('song-pause').disabled = song.phase !== 'playing';
    $('song-pause').textContent = song.paused ? 'go on' : 'pause';
    $('song-pause').setAttribute('aria-pressed', String(song.paused));
  }

  function readPosition(instance) {
    const p = instance._web_module_position() >> 2;
    const [order, length, pattern, row] = instance.HEAPU32.subarray(p, p + 4);
    Object.assign(state.song, { order, length, pattern, row });
  }

  // Plays a File (or Blob with a name): read in the browser, never sent anywhere.
  async function playModule(file) {
    if (!module) return;
    const instance = await songModule();
    if (state.song) closeSong();  // one module after another: the intro's pause stays as it was
    else songWasPaused = state.paused;
    const name = file.name || 'module';
    const introWasOn = state.phase === 'running';
    const song = (state.song = { phase: 'loading', name, format: '', message: '', exitCode: null, audioCrc: null,
                                 made: 0, played: 0, order: 0, length: 0, pattern: 0, row: 0, seconds: 0,
                                 paused: false, running: false });
    if (introWasOn) setPaused(true);
    showInvitation(false);  // it would cover the module's panel
    showSong();
    // One byte more than any module can be is enough for the checker to refuse a larger file.
    const bytes = new Uint8Array(await file.slice(0, instance._web_module_largest() + 1).arrayBuffer());
    try {
      instance.FS.writeFile(name, bytes);
      song.exitCode = instance.ccall('web_module_load', 'number', ['string'], [name]);
      instance.FS.unlink(name);
    } catch (error) {
      song.exitCode = 1;
      song.message = `${name}: cannot be read (${error})`;
    }
    if (song !== state.song) return;  // another file came meanwhile
    if (!song.message) song.message = instance.UTF8ToString(instance._web_module_message());
    song.format = instance.UTF8ToString(instance._web_module_format());
    if (song.exitCode !== 0) {
      song.phase = 'refused';
      showSong();
      return;
    }
    if (FAST) {
      instance._web_module_start(1);
      song.phase = 'playing';
      while (instance._web_module_advance(PIT_HZ)) await new Promise((resolve) => setTimeout(resolve, 0));
      if (song !== state.song) return;
      song.made = instance._web_module_audio_frames();
      song.audioCrc = hex32(instance._web_module_audio_crc32());
      readPosition(instance);
      song.phase = 'ended';
      showSong();
      return;
    }
    if (!(await soundRuns())) {
      song.phase = 'silent';  // tap or a key, and it plays
      showSong();
      return;
    }
    beginSong(instance);
  }

  function beginSong(instance) {
    const song = state.song;
    songVoice = newVoice((report) => {
      song.played = report.played;
      pumpSong(instance);
    });
    instance._web_module_start(0);
    song.phase = 'playing';
    song.running = true;
    pumpSong(instance);
    songTimer = setInterval(() => pumpSong(instance), 100);
  }

  function pumpSong(instance) {
    const song = state.song;
    if (!song || song.phase !== 'playing') return;
    if (!song.paused)
      while (song.running && song.made - song.played < QUEUE_AHEAD) song.running = instance._web_module_advance(SONG_SLICE) !== 0;
    if (!song.running && songVoice) songVoice.port.postMessage({ end: true });
    readPosition(instance);
    song.seconds = song.played / RATE;
    if (!song.running && song.played >= song.made) song.phase = 'ended';
    showSong();
  }

  function pauseSong() {
    const song = state.song;
    if (!song || song.phase !== 'playing') return;
    song.paused = !song.paused;
    if (songVoice) songVoice.port.postMessage({ paused: song.paused });
    showSong();
  }

  function closeSong() {
    if (!state.song) return;
    clearInterval(songTimer);
    if (songVoice) songVoice.disconnect();
    songVoice = null;
    if (songInstance) songInstance.then((instance) => instance._web_module_stop());
    state.song = null;
    $('song').hidden = true;
  }

  // Esc or the button: back to where the page was.
  function leaveSong() {
    closeSong();
    if (state.phase === 'running') {
      $('paused').hidden = !state.paused;
      setPaused(songWasPaused);
    }
  }
  $('song-back').addEventListener('click', leaveSong);
  $('song-pause').addEventListener('click', pauseSong);

  $('module-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) playModule(file);
  });
  // The label opens the file chooser: that click is the gesture that lets the sound start.
  $('module-file').parentElement.addEventListener('click', () => soundContext() && audioContext.resume().catch(() => {}));
  document.addEventListener('dragover', (event) => {
    if (!event.dataTransfer || ![...event.dataTransfer.types].includes('Files')) return;
    event.preventDefault();
    $('drop').hidden = false;
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) $('drop').hidden = true;
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').hidden = true;
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) playModule(file);
  });

  // ---- Taps and clicks on the picture: a short one is a key (Space), a long press or a second
  // finger is Esc.
  const pointers = new Set();
  let gesture = null;  // { timer, done }

  function pictureTakesKeys() {
    return state.phase === 'running' && !state.paused && !state.song && invitationPanel.hidden;
  }

  screen.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (state.song) {
      if (state.song.phase === 'silent') soundRuns().then((on) => on && songInstance.then(beginSong));
      return;
    }
    if (state.phase === 'waiting') {
      event.preventDefault();
      start();
      return;
    }
    if (!pictureTakesKeys()) return;
    event.preventDefault();
    pointers.add(event.pointerId);
    if (pointers.size === 1) {
      const g = (gesture = { done: false, timer: 0 });
      g.timer = setTimeout(() => {
        g.done = true;
        keyToMachine('Escape', 0);
      }, LONG_PRESS_MS);
    } else if (gesture && !gesture.done) {
      clearTimeout(gesture.timer);
      gesture.done = true;
      keyToMachine('Escape', 0);
    }
  });
  const pointerEnds = (event) => {
    if (!pointers.delete(event.pointerId) || pointers.size > 0 || !gesture) return;
    clearTimeout(gesture.timer);
    if (!gesture.done && event.type === 'pointerup' && pictureTakesKeys()) keyToMachine('Space', 0);
    gesture = null;
  };
  window.addEventListener('pointerup', pointerEnds);
  window.addEventListener('pointercancel', pointerEnds);
  screen.addEventListener('contextmenu', (event) => event.preventDefault());  // a long press is Esc

  document.addEventListener('keydown', (event) => {
    if (event.code === 'Enter' && event.altKey) {
      event.preventDefault();
      toggleFullScreen();
      return;
    }
    if (!invitationPanel.hidden) {  // the reader's keys scroll the text
      if (event.code === 'Escape') {
        event.preventDefault();
        showInvitation(false);
      }
      return;
    }
    if (state.song) {
      if (event.code === 'Space') pauseSong();
      else if (event.code === 'Escape') leaveSong();
      else if (state.song.phase === 'silent') soundRuns().then((on) => on && songInstance.then(beginSong));
      else return;
      event.preventDefault();
      return;
    }
    // Enter works the control that has the focus; every other key is the intro's.
    if (event.code === 'Enter' && event.target instanceof HTMLElement && event.target.closest('button, a, label')) return;
    if (event.code === 'Pause' || (event.code === 'KeyP' && event.altKey)) {
      event.preventDefault();
      if (!event.repeat) setPaused(!state.paused);
      return;
    }
    if (state.phase === 'waiting') {  // this key only starts the intro
      event.preventDefault();
      start();
      return;
    }
    if (state.phase !== 'running' || state.paused) return;
    const held = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    const word = keyToMachine(event.code, held);
    // Keys of the PC keyboard are the program's, except the browser's own shortcuts.
    if (word >= 0 && !event.ctrlKey && !event.metaKey && !/^F(5|11|12)$/.test(event.code)) event.preventDefault();
  });

  window.intro.playModule = playModule;

  // A page opened from disk loads no .wasm: say what works instead.
  if (location.protocol === 'file:' && !$('worklet-source')) {
    state.phase = 'failed';
    startText.textContent = 'Opened from disk, this page cannot load its program. Open pixelpuszta.html instead ' +
      '(the same page in one file, beside the site folder), or serve this folder over http, as ./web.sh does.';
    return;
  }

  loadProgram().then(() => createIntro({ host, print: (text) => console.log(text), printErr: (text) => console.warn(text) })).then(
    (instance) => {
      module = instance;
      // For tests; not enumerable, so that a copy of window.intro does not copy the whole heap.
      Object.defineProperty(state, 'wasm', { value: instance });
      keyCodeSize = module._web_key_code_size();
      offerInvitation(module.HEAPU8.slice(module._web_invitation(), module._web_invitation() + module._web_invitation_size()));
      state.phase = 'waiting';
      startText.textContent = 'Tap or press a key to start.';
      if (FAST) start();
    },
    (error) => fail(error),
  );
})();
