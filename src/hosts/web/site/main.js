// The page's side of the intro: the first click or key starts the sound (browsers allow it only
// then), the machine runs paced by the audio worklet's queue, frames go to the canvas at each
// animation frame, keys go to the machine, and at the end the info file is offered for download.
//
// For tests, ?fast runs the intro unpaced and silent with every key wait answered by a Space two
// seconds later (as intro-capture --keys auto), and &grab=N,M,... keeps the CRC-32 of the canvas's
// pixels at those frames. Everything a test reads is in window.intro.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const FAST = params.has('fast');
  const GRAB = new Set((params.get('grab') || '').split(',').filter((s) => s !== '').map(Number));
  const RATE = 44100;
  const QUEUE_AHEAD = 0.1 * RATE;  // sample frames kept queued ahead of the speaker
  const WIDTH = 640;
  const HEIGHT = 480;

  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d');
  const image = context.createImageData(WIDTH, HEIGHT);
  const screen = document.getElementById('screen');
  const startPanel = document.getElementById('start');
  const startText = document.getElementById('start-text');
  const download = document.getElementById('download');

  const state = (window.intro = {
    phase: 'loading',  // loading, waiting (for the first click or key), running, ended, failed
    fast: FAST,
    pacing: null,      // 'audio' (the worklet's queue) or 'clock' (no running AudioContext)
    frames: 0,         // frames the machine made
    samples: 0,        // sample frames the machine made
    played: 0,         // sample frames the worklet played
    underruns: 0,
    audioState: null,  // the AudioContext's state
    keys: [],          // BIOS words (scan code << 8 | character) passed to the machine
    keyWaits: [],      // frames at which the program began to wait for a key
    console: '',       // what the program printed through DOS
    trace: null, audioCrc: null, infoFile: null, returnCode: null,  // at the end
    grabs: {},         // frame number -> CRC-32 of the canvas's RGBA pixels (fast mode)
    errors: [],
    crc32,
  });

  let module = null;
  let sound = null;    // { context, node }
  let wake = null;     // resolves the machine's pause
  let clockStart = 0;  // performance.now() at the start, for clock pacing
  let newFrame = false;

  function fail(message) {
    state.errors.push(String(message));
    state.phase = 'failed';
    startText.textContent = 'The intro could not run: ' + message;
    startPanel.hidden = false;
  }
  window.addEventListener('error', (event) => fail(event.message));
  window.addEventListener('unhandledrejection', (event) => fail(event.reason));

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

  function draw() {
    const pointer = module._web_frame_rgba();
    if (!pointer) return;
    image.data.set(module.HEAPU8.subarray(pointer, pointer + WIDTH * HEIGHT * 4));
    context.putImageData(image, 0, 0);
    newFrame = false;
  }

  function animate() {
    if (newFrame) draw();
    if (state.phase === 'running') requestAnimationFrame(animate);
  }

  // How many sample frames the machine is ahead of what the listener has heard.
  function ahead() {
    if (state.pacing === 'audio') return state.samples - state.played;
    return state.samples - ((performance.now() - clockStart) / 1000) * RATE;
  }

  const host = {
    audio(samples) {
      const frames = samples.length / 2;
      state.samples += frames;
      if (!sound) return;
      const block = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) block[i] = samples[i] / 32768;
      sound.node.port.postMessage({ samples: block }, [block.buffer]);
    },
    frame(number, changed) {
      state.frames = number + 1;
      if (changed) newFrame = true;
      if (FAST) {
        if (GRAB.has(number)) {
          draw();
          state.grabs[number] = crc32(context.getImageData(0, 0, WIDTH, HEIGHT).data);
        }
        return number % 128 === 127;  // now and then, let the page breathe
      }
      return ahead() > QUEUE_AHEAD;
    },
    pause() {
      return new Promise((resolve) => {
        if (FAST) setTimeout(resolve, 0);
        else if (state.pacing === 'audio') wake = resolve;
        else setTimeout(resolve, ((ahead() - QUEUE_AHEAD / 2) / RATE) * 1000);
      });
    },
    console(text) {
      state.console += text;
    },
    keyWait(frame) {
      state.keyWaits.push(frame);
    },
  };

  async function startSound() {
    try {
      const audioContext = new AudioContext({ sampleRate: RATE });
      // The single-file page carries the worklet's source inside itself (a page from file:// may
      // load a worklet from a data: address, not from a blob: one).
      const inline = document.getElementById('worklet-source');
      await audioContext.audioWorklet.addModule(inline
        ? 'data:text/javascript;charset=utf-8,' + encodeURIComponent(inline.textContent)
        : 'worklet.js');
      const node = new AudioWorkletNode(audioContext, 'intro-sound', { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(audioContext.destination);
      node.port.onmessage = (event) => {
        state.played = event.data.played;
        state.underruns = event.data.underruns;
        if (wake && ahead() <= QUEUE_AHEAD) {
          const resolve = wake;
          wake = null;
          resolve();
        }
      };
      audioContext.onstatechange = () => (state.audioState = audioContext.state);
      await audioContext.resume();
      state.audioState = audioContext.state;
      if (audioContext.state === 'running') return { context: audioContext, node };
      audioContext.close();
    } catch (error) {
      console.warn('No sound: ' + error);
    }
    return null;
  }

  async function start() {
    state.phase = 'running';
    startPanel.hidden = true;
    if (!FAST) sound = await startSound();
    state.pacing = FAST ? null : sound ? 'audio' : 'clock';
    clockStart = performance.now();
    requestAnimationFrame(animate);
    const returnCode = await module.ccall('web_run', 'number', ['number'], [FAST ? 1 : 0], { async: true });
    finish(returnCode);
  }

  function finish(returnCode) {
    if (sound) sound.node.port.postMessage({ end: true });
    state.returnCode = returnCode;
    state.samples = module._web_audio_frames();
    const pointer = module._web_info_file();
    state.infoFile = module.HEAPU8.slice(pointer, pointer + module._web_info_file_size());
    if (FAST) {
      const trace = module._web_trace();
      state.trace = new TextDecoder().decode(module.HEAPU8.subarray(trace, trace + module._web_trace_size()));
      state.audioCrc = (module._web_audio_crc32() >>> 0).toString(16).padStart(8, '0');
    }
    draw();  // the credits stay
    if (state.infoFile.length > 0) {
      download.href = URL.createObjectURL(new Blob([state.infoFile], { type: 'text/plain' }));
      download.textContent = 'mrvel1_1.nfo (' + state.infoFile.length.toLocaleString('en') + ' bytes)';
      download.hidden = false;
    }
    document.getElementById('bar').classList.add('ended');
    state.phase = 'ended';
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else screen.requestFullscreen().catch((error) => console.warn('No full screen: ' + error));
  }
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.stopPropagation();
    toggleFullScreen();
  });

  document.addEventListener('pointerdown', () => {
    if (state.phase === 'waiting') start();
  });

  document.addEventListener('keydown', (event) => {
    if (event.code === 'Enter' && event.altKey) {
      event.preventDefault();
      toggleFullScreen();
      return;
    }
    if (state.phase === 'waiting') {  // this key only starts the intro
      event.preventDefault();
      start();
      return;
    }
    if (state.phase !== 'running' || FAST) return;
    const held = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    const code = new TextEncoder().encode(event.code.slice(0, 31) + '\0');
    module.HEAPU8.set(code, module._web_key_code());
    const word = module._web_key_event(held);
    if (word > 0) state.keys.push(word);
    // Keys of the PC keyboard are the program's, except the browser's own shortcuts.
    if (word >= 0 && !event.ctrlKey && !event.metaKey && !/^F(5|11|12)$/.test(event.code)) event.preventDefault();
  });

  createIntro({ host, print: (text) => console.log(text), printErr: (text) => console.warn(text) }).then(
    (instance) => {
      module = instance;
      state.phase = 'waiting';
      startText.textContent = 'click or press a key';
      if (FAST) start();
    },
    (error) => fail(error),
  );
})();
