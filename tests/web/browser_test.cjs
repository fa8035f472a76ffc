// The intro's web page in headless Chromium, against the native build's own recordings:
//   1. fast mode: frame trace, console text, audio CRC and info file equal the native run's;
//   2. the canvas at the title, the logo, page 1, the end and the credits equals the native 4:3 PNG;
//   3. a paced run: the sound runs, frames and samples come in real time without an underrun,
//      the key that starts the intro is not passed on, and a key turns a page;
//   4. no error in the page's console and no failed request, none outside the page's folder.
//   5. the single-file page, opened from disk, runs the same and plays its sound; the site's page
//      from disk says to open that one;
//   6. the invitation as text, its downloads, key codes too long for the page's buffer;
//   7. modules dropped on the page: their sound as modplay's --wav, a refusal in modplay's words;
//   8. a phone: taps turn pages, a long press and a two-finger tap are Esc; the pause.
//   9. in node, the fast run of either module suspended at every wait of the program (the pause
//      the paced run can make at any frame) gives the native frame trace: every routine that can
//      be on the stack at a wait can be suspended and resumed.
// usage: node browser_test.cjs SITE_DIR SINGLE_FILE_PAGE INTRO_CAPTURE MODPLAY INFO_TEXT CLASSIC_MODULE WORK_DIR
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');

const [siteDir, singlePage, captureBinary, modplayBinary, infoTextPath, classicModule, workDir] =
  process.argv.slice(2).map((p) => path.resolve(p));
const FRAME_HZ = 25175000 / (800 * 449);
const AUDIO_HZ = 44100;
const TOLERANCE = 0.1;     // of a rate measured over the paced run
const PACED_SECONDS = 10;

let failures = 0;
let passes = 0;
function check(name, ok, detail = '') {
  if (ok) ++passes;
  else ++failures;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
}

// ---- The native run's recordings.
function native() {
  fs.mkdirSync(workDir, { recursive: true });
  const trace = path.join(workDir, 'native-trace.csv');
  const wav = path.join(workDir, 'native.wav');
  const consoleText = execFileSync(captureBinary, ['--keys', 'auto', '--trace-frames', trace, '--wav', wav],
    { cwd: workDir, stdio: ['ignore', 'pipe', 'ignore'] }).toString('utf8');
  const samples = fs.readFileSync(wav).subarray(44);
  return { trace: fs.readFileSync(trace, 'utf8'), console: consoleText, audioCrc: crc32hex(samples) };
}

// The info file decoded by iconv, not by the page's own table.
function invitationReference() {
  return execFileSync('iconv', ['-f', 'CP437', '-t', 'UTF-8', infoTextPath]);
}

// What modplay makes of a module file: run where the file is, with its bare name, so that its
// messages name it as the page does.
function modplayReference(file) {
  const wav = path.join(workDir, 'modplay.wav');
  fs.rmSync(wav, { force: true });
  const run = spawnSync(modplayBinary, ['--quiet', '--wav', wav, path.basename(file)], { cwd: path.dirname(file) });
  const messages = run.stderr.toString('utf8').split('\n').filter((l) => l !== '').map((l) => l.replace(/^modplay: /, ''));
  return { exitCode: run.status, message: messages.join('\n'),
           audioCrc: run.status === 0 ? crc32hex(fs.readFileSync(wav).subarray(44)) : null };
}

function crc32hex(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return ((c ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
}

// Frames worth comparing, found in the trace by what the program does, not by fixed numbers
// (how long the start-up takes depends on the song): the finished title lettering, the logo, the
// first page at its prompt, "...THE END" and the credits in the last frame.
function chooseFrames(traceText) {
  const rows = traceText.trim().split('\n').slice(1).map((line) => line.split(','));
  const first = rows.findIndex((r) => r[1] === 'graphics');
  const same = (a, b) => a.slice(1).join() === b.slice(1).join();
  const holds = [];  // [start, length] of runs of identical graphics frames
  for (let i = first; i < rows.length;) {
    let j = i;
    while (j + 1 < rows.length && same(rows[j + 1], rows[i])) ++j;
    if (rows[i][1] === 'graphics' && j - i + 1 >= 100) holds.push([i, j - i + 1]);
    i = j + 1;
  }
  const logoEnds = first + 84 + 12 * 29 + 20 + 4 + 17 + 660;
  const page = holds.find(([start]) => start > logoEnds + 60 + 150 + 16 + 32);  // after the splash screen
  const end = holds[holds.length - 1];
  return {
    title: first + 84 + 12 * 29 + 10,
    logo: first + 84 + 12 * 29 + 20 + 4 + 17 + 300,
    page: page[0] + 10,
    end: end[0] + 10,
    credits: rows.length - 1,
  };
}

function nativePngs(frames) {
  const dir = path.join(workDir, 'png');
  fs.rmSync(dir, { recursive: true, force: true });
  execFileSync(captureBinary, ['--keys', 'auto', '--png', dir, '--frames', Object.values(frames).join(','), '--png-4x3'],
    { cwd: workDir, stdio: 'ignore' });
  const pngs = {};
  for (const [name, frame] of Object.entries(frames))
    pngs[name] = fs.readFileSync(path.join(dir, `frame-${String(frame).padStart(6, '0')}.png`)).toString('base64');
  return pngs;
}

// ---- A static server for the site folder alone, on a free port of 127.0.0.1.
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const requests = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(siteDir, name === '/' ? 'index.html' : name);
    requests.push(name);
    if (!file.startsWith(path.resolve(siteDir) + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests })));
}

function watch(page, base, problems) {
  page.on('console', (m) => m.type() === 'error' && problems.push('console error: ' + m.text()));
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => problems.push('failed request: ' + r.url()));
  page.on('response', (r) => r.status() >= 400 && problems.push(`HTTP ${r.status()}: ${r.url()}`));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(base) && !url.startsWith('blob:') && !url.startsWith('data:')) problems.push('request outside the site: ' + url);
  });
}

async function fastRun(browser, base, reference, frames, pngs, problems) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 640 } });
  watch(page, base, problems);
  const started = Date.now();
  await page.goto(`${base}/?fast&grab=${Object.values(frames).join(',')}`);
  await keyCodes(page);
  await page.waitForFunction(() => ['ended', 'failed'].includes(window.intro.phase), null, { timeout: 180000 });
  const seconds = (Date.now() - started) / 1000;
  const result = await page.evaluate(() => {
    const s = window.intro;
    return { phase: s.phase, errors: s.errors, trace: s.trace, console: s.console, audioCrc: s.audioCrc,
             info: btoa(String.fromCharCode(...s.infoFile)), grabs: s.grabs, keyWaits: s.keyWaits,
             link: document.getElementById('download').textContent, program: s.program,
             linkShown: !document.getElementById('download').hidden };
  });
  console.log(`fast run: ${result.trace ? result.trace.split('\n').length - 2 : 0} frames in ${seconds.toFixed(1)} s`);
  check('fast run ends', result.phase === 'ended', result.errors.join('; '));
  check('a browser with WebAssembly SIMD gets the program with it', result.program === 'intro-simd.js', result.program);
  check('frame trace equals the native one', result.trace === reference.trace);
  check('console text equals the native one', result.console === reference.console);
  check('audio CRC equals the native WAV\'s samples', result.audioCrc === reference.audioCrc, `${result.audioCrc} vs ${reference.audioCrc}`);
  const info = Buffer.from(result.info, 'base64');
  check('info file equals the InfoText', info.equals(fs.readFileSync(infoTextPath)), `${info.length} bytes`);
  check('the info file is offered for download', result.linkShown && /mrvel1_1\.nfo/.test(result.link), result.link);

  // The native PNG through the browser's own decoder, without colour conversion, as RGBA.
  for (const [name, frame] of Object.entries(frames)) {
    const want = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return window.intro.crc32(context.getImageData(0, 0, bitmap.width, bitmap.height).data);
    }, pngs[name]);
    check(`canvas at frame ${frame} (${name}) equals the native 4:3 PNG`, result.grabs[frame] === want, `${result.grabs[frame]} vs ${want}`);
  }
  await page.screenshot({ path: path.join(workDir, 'page-end-invitation.png') });
  await invitation(page);
  await modules(page);
  await page.close();
  return result;
}

// Key codes whose UTF-8 does not fit the page's buffer are dropped whole, and nothing beyond the
// buffer is written; one that fits is handed on. (The run's trace, checked against the native
// one, shows the run going on unharmed.)
async function keyCodes(page) {
  await page.waitForFunction(() => window.intro.frames > 600);
  const cases = [  // [code, fits]
    ['ö'.repeat(15), true],          // 30 bytes and the NUL: just fits
    ['ö'.repeat(16), false],         // 16 UTF-16 units, 32 bytes
    ['€'.repeat(11), false],         // 11 units, 33 bytes
    ['ö'.repeat(40), false],
    ['\u{1F600}'.repeat(7), true],  // 14 units, 28 bytes
    ['KeyA', true],
  ];
  const seen = await page.evaluate((cases) => {
    const m = window.intro.wasm;
    const at = m._web_key_code();
    const size = m._web_key_code_size();
    const beyond = () => Array.from(m.HEAPU8.subarray(at + size, at + size + 256)).join();
    const before = beyond();
    const held = [];
    for (const [code] of cases) {
      document.dispatchEvent(new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true }));
      held.push(new TextDecoder().decode(m.HEAPU8.subarray(at, at + size)).split('\0')[0]);
    }
    return { running: window.intro.phase === 'running', size, held, intact: beyond() === before };
  }, cases);
  let want = '';
  const wanted = cases.map(([code, fits]) => (want = fits ? code : want));
  check('key codes too long for the key buffer are dropped whole, the memory beyond it untouched',
        seen.running && seen.size === 32 && seen.intact && seen.held.join('|') === wanted.join('|'),
        `${seen.size}-byte buffer, intact: ${seen.intact}, held ${seen.held.map((h) => h.length).join(',')} units`);
}

// The invitation as selectable text in Hungarian, and its two downloads with their character sets.
async function invitation(page) {
  const reference = invitationReference();
  const got = await page.evaluate(async () => {
    const pre = document.getElementById('invitation-text');
    const download = async (id) => {
      const a = document.getElementById(id);
      const response = await fetch(a.href);
      const bytes = new Uint8Array(await response.arrayBuffer());
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      return { name: a.download, type: response.headers.get('content-type'), bytes: btoa(binary) };
    };
    const box = pre.getBoundingClientRect();
    return { shown: !document.getElementById('invitation').hidden && box.height > 0, lang: pre.closest('[lang]').lang,
             userSelect: getComputedStyle(pre).userSelect, text: pre.textContent,
             original: await download('download'), utf8: await download('download-utf8') };
  });
  const text = reference.toString('utf8').replace(/\r\n/g, '\n');
  const lines = (t) => t.split('\n').slice(0, 6).map((l) => l.trim()).filter((l) => l).join(' / ');
  check('at the end the invitation shows as text marked Hungarian, as iconv decodes the info file',
        got.shown && got.lang === 'hu' && got.userSelect !== 'none' && got.text === text, `${got.lang}: ${lines(got.text)}`);
  const original = Buffer.from(got.original.bytes, 'base64');
  const utf8 = Buffer.from(got.utf8.bytes, 'base64');
  check('the downloads: the original bytes as code page 437, a UTF-8 copy as UTF-8',
        original.equals(fs.readFileSync(infoTextPath)) && got.original.name === 'mrvel1_1.nfo' &&
        /charset=ibm437/i.test(got.original.type) && utf8.equals(reference) && /charset=utf-8/i.test(got.utf8.type),
        `${got.original.name} ${got.original.type} ${original.length} bytes; ${got.utf8.name} ${got.utf8.type} ${utf8.length} bytes`);
  await page.keyboard.press('Escape');
  check('Esc closes the invitation', await page.evaluate(() => document.getElementById('invitation').hidden));
}

// A file dropped on the page, as the browser hands it over.
async function dropFile(page, name, bytes) {
  await page.evaluate(({ name, base64 }) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, { name, base64: bytes.toString('base64') });
}

const songDone = (page) => page.waitForFunction(() => window.intro.song && ['ended', 'refused'].includes(window.intro.song.phase),
                                                null, { timeout: 120000 });

// A classic module on 13 channels (as many as the player sounds) whose notes come in one channel
// a row, a looping sample and a one-shot one by turns, each channel's second note at another
// volume: from one to 13 voices at once, in the card's mixing four at a time and the rest.
function wideModule() {
  const channels = 13;
  const lengths = [2000, 1200];  // bytes
  const module = Buffer.alloc(1084 + 64 * channels * 4);
  module.write('13 channels', 0, 'latin1');
  lengths.forEach((length, s) => {
    const at = 20 + 30 * s;
    module.writeUInt16BE(length / 2, at + 22);
    module[at + 25] = 64;                                   // volume
    module.writeUInt16BE(s === 0 ? 100 : 0, at + 26);       // loop start, in words
    module.writeUInt16BE(s === 0 ? length / 2 - 100 : 1, at + 28);  // loop length (1: none)
  });
  module[950] = 1;    // one entry in the order list: pattern 0
  module[951] = 127;
  module.write(`${channels}CH`, 1080, 'latin1');
  const periods = [428, 381, 339, 320, 285, 254, 226, 214];
  for (let c = 0; c < channels; ++c) {
    for (const [row, volume] of [[c, -1], [c + 32, 16 + c]]) {
      const at = 1084 + (row * channels + c) * 4;
      const sample = 1 + c % 2;
      const period = periods[c % periods.length];
      module[at] = (sample & 0xf0) | (period >> 8);
      module[at + 1] = period & 0xff;
      module[at + 2] = (sample & 0x0f) << 4 | (volume < 0 ? 0 : 0xc);  // C: set volume
      module[at + 3] = Math.max(volume, 0);
    }
  }
  const data = lengths.map((length, s) => Buffer.from(Array.from({ length },
    (_, i) => (i % (20 + 13 * s) < 10 + 6 * s ? 0x50 + s * 0x20 : 0xb0 - s * 0x10) & 0xff)));
  const file = path.join(workDir, 'wide.mod');
  fs.writeFileSync(file, Buffer.concat([module, ...data]));
  return file;
}

// Modules through the page's converter, checker and card, in fast mode: what modplay makes of the
// same files.
async function modules(page) {
  const houseModule = path.join(path.dirname(infoTextPath), 'module_image.bin');  // the intro's song
  for (const [kind, file] of [['classic', classicModule], ['house-format', houseModule], ['13-channel classic', wideModule()]]) {
    const want = modplayReference(file);
    await dropFile(page, path.basename(file), fs.readFileSync(file));
    await songDone(page);
    const song = await page.evaluate(() => window.intro.song);
    check(`a dropped ${kind} module plays to its end with the sound of modplay --wav`,
          song.phase === 'ended' && song.audioCrc === want.audioCrc && want.exitCode === 0 && song.message.trim() === want.message,
          `${song.format}, ${song.made} samples, ${song.audioCrc} vs ${want.audioCrc}`);
    await page.keyboard.press('Escape');
  }

  // Refused: cut short inside its header, before the tag (through the "play a module" control),
  // larger than any module can be. (A module cut inside its patterns plays, as in the classic players.)
  const short = path.join(workDir, 'short.mod');
  fs.writeFileSync(short, fs.readFileSync(classicModule).subarray(0, 1000));
  const large = path.join(workDir, 'large.mod');
  const largest = await page.evaluate(() => window.intro.song === null && window.intro.wasm._web_module_largest());
  fs.writeFileSync(large, '');
  fs.truncateSync(large, largest + 1);
  for (const [file, give] of [
    [short, () => page.setInputFiles('#module-file', { name: 'short.mod', mimeType: 'application/octet-stream', buffer: fs.readFileSync(short) })],
    [large, () => page.evaluate((size) => window.intro.playModule(new File([new Uint8Array(size)], 'large.mod')), largest + 1)],
  ]) {
    const refused = modplayReference(file);
    await give();
    await songDone(page);
    const got = await page.evaluate(() => ({ ...window.intro.song, shown: document.getElementById('song-message').textContent }));
    check(`${path.basename(file)} is refused in the page in modplay's words`,
          got.phase === 'refused' && got.exitCode === refused.exitCode && got.message === refused.message && got.shown === refused.message,
          `${got.exitCode} "${got.message}" vs ${refused.exitCode} "${refused.message}"`);
    await page.keyboard.press('Escape');
  }
  check('Esc leaves the module', await page.evaluate(() => window.intro.song === null && document.getElementById('song').hidden));
}

// Where the canvas lies in the room the page gives it (#screen: the window beside the bar, or the
// whole screen in full screen), and whether the bar lies clear of it (below or beside), inside the window.
const box = (page) => page.evaluate(() => {
  const canvas = document.getElementById('canvas').getBoundingClientRect();
  const room = document.getElementById('screen').getBoundingClientRect();
  const bar = document.getElementById('bar').getBoundingClientRect();
  return { width: canvas.width, height: canvas.height, roomWidth: room.width, roomHeight: room.height,
           barInside: (bar.top >= canvas.bottom - 0.5 || bar.left >= canvas.right - 0.5) && bar.height > 0 &&
                      bar.bottom <= innerHeight + 0.5 && bar.right <= innerWidth + 0.5,
           full: document.fullscreenElement ? document.fullscreenElement.id : null };
});
const largest43 = (b) => Math.abs(b.width - Math.min(b.roomWidth, b.roomHeight * 4 / 3)) < 1 &&
                         Math.abs(b.height - Math.min(b.roomHeight, b.roomWidth * 3 / 4)) < 1;

// Waits until the page has painted twice: what it does on a resize or a new frame is on screen.
function painted(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Waits until the machine has gone a few frames past `frame` and the page has painted since.
async function shown(page, frame) {
  await page.waitForFunction((f) => window.intro.frames > f + 2, frame, { timeout: 20000 });
  await painted(page);
}

async function pacedRun(browser, base, fast, problems) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 640 } });
  watch(page, base, problems);
  await page.goto(`${base}/`);
  await page.waitForFunction(() => window.intro.phase === 'waiting');
  await page.screenshot({ path: path.join(workDir, 'page-start.png') });
  await page.keyboard.press('Space');  // starts the intro; the program must not see it
  await page.waitForFunction(() => window.intro.frames > 35);
  const sample = () => page.evaluate(() => ({ t: performance.now(), ...window.intro }));
  const a = await sample();
  await page.waitForTimeout(PACED_SECONDS * 1000);
  const b = await sample();
  const seconds = (b.t - a.t) / 1000;
  const rate = (key) => (b[key] - a[key]) / seconds;
  const near = (value, want) => Math.abs(value - want) <= want * TOLERANCE;
  console.log(`paced run over ${seconds.toFixed(1)} s: ${rate('frames').toFixed(2)} frames/s, ` +
              `${rate('samples').toFixed(0)} samples/s made, ${rate('played').toFixed(0)} played/s, ${b.underruns} underruns`);
  check('the AudioContext runs and paces the machine', b.audioState === 'running' && b.pacing === 'audio', `${b.audioState}, ${b.pacing}`);
  check('frames come at about 70 a second', near(rate('frames'), FRAME_HZ), rate('frames').toFixed(2));
  check('samples come at about 44,100 a second', near(rate('samples'), AUDIO_HZ) && near(rate('played'), AUDIO_HZ),
        `${rate('samples').toFixed(0)} made, ${rate('played').toFixed(0)} played`);
  check('no underrun while the program runs', b.underruns === 0, String(b.underruns));
  check('the key that started the intro was not passed on', b.keys.length === 0, `${b.keys.length} keys`);

  // The canvas fills the largest 4:3 box of the room above the bar, and of the screen in full screen.
  const windowed = await box(page);
  check('the canvas fills the largest 4:3 box above the bar, which is in the window', largest43(windowed) && windowed.barInside,
        JSON.stringify(windowed));
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
  const full = await box(page);
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 }).catch(() => {});
  const back = await box(page);
  check('Alt+Enter toggles full screen, the picture still the largest 4:3 box, and is no key for the program',
        full.full === 'screen' && largest43(full) && back.full === null &&
        (await page.evaluate(() => window.intro.keys.length)) === 0, `${JSON.stringify(full)} then ${back.full}`);

  // The first page prompt comes where the run without keys has it; a key then turns the page.
  await page.waitForFunction(() => window.intro.keyWaits.length >= 1, null, { timeout: 60000 });
  const firstPrompt = await page.evaluate(() => window.intro.keyWaits[0]);
  check('the first page prompt comes at the frame of the run without keys', firstPrompt === fast.keyWaits[0], `${firstPrompt} vs ${fast.keyWaits[0]}`);
  await shown(page, firstPrompt);
  const canvasCrc = () => page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    return window.intro.crc32(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  const firstPage = await canvasCrc();
  await page.screenshot({ path: path.join(workDir, 'page-1.png') });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.intro.keyWaits.length >= 2, null, { timeout: 20000 }).catch(() => {});
  await shown(page, await page.evaluate(() => window.intro.keyWaits[window.intro.keyWaits.length - 1]));
  const after = await page.evaluate(() => ({ keyWaits: window.intro.keyWaits, keys: window.intro.keys }));
  const secondPage = await canvasCrc();
  check('a key turns the page: the next prompt comes with another page on the canvas',
        after.keys.length === 1 && after.keyWaits.length === 2 && secondPage !== firstPage,
        `${after.keys.length} keys, prompts at ${after.keyWaits.join(',')}`);

  await pauses(page, 'page-paused.png');

  // Keys reach the program as a PC keyboard's BIOS gives them: shifted letters, grey keys with
  // character 0, function keys. (They turn pages too; the run is not looked at after this.)
  const presses = [['Shift+KeyA', 0x1e41], ['KeyZ', 0x2c7a], ['ArrowDown', 0x5000], ['F1', 0x3b00], ['Digit1', 0x0231], ['Escape', 0x011b]];
  for (const [key] of presses) await page.keyboard.press(key);
  const words = await page.evaluate(() => window.intro.keys.slice(1));
  const hex = (list) => list.map((w) => w.toString(16).padStart(4, '0')).join(' ');
  check('keys reach the program as the BIOS words of a PC keyboard', hex(words) === hex(presses.map(([, w]) => w)),
        `${hex(words)} vs ${hex(presses.map(([, w]) => w))}`);
  const end = await sample();
  console.log(`paced run total: ${end.frames} frames, ${end.samples} samples made, ${end.underruns} underruns`);
  await pacedModule(page);
  await page.close();
}

// Pause, Alt+P and the pause button stop the machine and its sound and say so; a key meanwhile is
// not the program's; the same again goes on.
async function pauses(page, screenshot) {
  const now = () => page.evaluate(() => ({ frames: window.intro.frames, played: window.intro.played, keys: window.intro.keys.length,
                                           shown: !document.getElementById('paused').hidden }));
  const ways = [['Pause', () => page.keyboard.press('Pause')], ['Alt+P', () => page.keyboard.press('Alt+KeyP')],
                ['the pause button', () => page.click('#pause')]];
  for (const [name, toggle] of ways) {
    await toggle();
    await page.waitForFunction(() => window.intro.paused);
    const a = await now();
    await page.keyboard.press('KeyA');
    await page.waitForTimeout(1000);  // a second in which nothing may happen
    const b = await now();
    if (screenshot && name === 'Pause') await page.screenshot({ path: path.join(workDir, screenshot) });
    await toggle();
    await page.waitForFunction((frames) => window.intro.frames > frames + 10, b.frames, { timeout: 10000 }).catch(() => {});
    const c = await now();
    check(`${name} pauses the machine and its sound, the page says so, and goes on`,
          b.frames - a.frames <= 1 && b.played - a.played <= 1024 && b.keys === a.keys && a.shown && b.shown &&
          c.frames > b.frames + 10 && !c.shown,
          `paused: ${b.frames - a.frames} frames, ${b.played - a.played} samples played in 1 s; then ${c.frames - b.frames} frames`);
  }
}

// A module dropped on the running intro plays over it in real time with its place shown; Space
// pauses it; Esc goes back to the intro, which goes on.
async function pacedModule(page) {
  await dropFile(page, path.basename(classicModule), fs.readFileSync(classicModule));
  await page.waitForFunction(() => window.intro.song && window.intro.song.played > 2 * 44100, null, { timeout: 30000 });
  const now = () => page.evaluate(() => ({ t: performance.now(), played: window.intro.song.played, frames: window.intro.frames,
                                           row: window.intro.song.row, status: document.getElementById('song-status').textContent,
                                           name: document.getElementById('song-name').textContent }));
  const a = await now();
  await page.waitForTimeout(2000);
  const b = await now();
  await page.screenshot({ path: path.join(workDir, 'module-playing.png') });
  const rate = (b.played - a.played) / ((b.t - a.t) / 1000);
  check('a dropped module plays in real time with file, order, pattern, row and time shown, the intro paused meanwhile',
        Math.abs(rate - AUDIO_HZ) <= AUDIO_HZ * TOLERANCE && b.frames === a.frames && b.name === path.basename(classicModule) &&
        /^order \d+\/\d+ +pattern \d+ +row \d+ +0:0\d\.\d$/.test(b.status),
        `${rate.toFixed(0)} samples/s, intro ${b.frames - a.frames} frames, "${b.name}" "${b.status}"`);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.intro.song.paused);
  const c = await now();
  await page.waitForTimeout(500);
  const d = await now();
  await page.keyboard.press('Space');
  await page.waitForFunction((played) => window.intro.song.played > played + 4410, d.played, { timeout: 10000 }).catch(() => {});
  const e = await now();
  check('Space pauses the module and goes on', d.played - c.played <= 1024 && /paused/.test(d.status) && e.played > d.played + 4410,
        `${d.played - c.played} samples while paused, "${d.status}"`);
  await page.keyboard.press('Escape');
  await page.waitForFunction((frames) => window.intro.song === null && window.intro.frames > frames + 10, e.frames, { timeout: 10000 }).catch(() => {});
  check('Esc goes back to the intro, which goes on', await page.evaluate((frames) => window.intro.song === null &&
        document.getElementById('song').hidden && window.intro.frames > frames + 10, e.frames));
}

// A phone, in portrait and then landscape: the start screen fits, the picture is as wide as the
// screen, taps turn pages, a two-finger tap and a long press are Esc, the pause button pauses,
// and at the end the invitation is readable without scrolling sideways.
async function phoneRun(browser, base, fast, problems) {
  const context = await browser.newContext({ viewport: { width: 393, height: 851 }, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  watch(page, base, problems);
  await page.goto(`${base}/`);
  await page.waitForFunction(() => window.intro.phase === 'waiting');
  await page.screenshot({ path: path.join(workDir, 'phone-start.png') });
  const start = await page.evaluate(() => {
    const h1 = document.querySelector('#start h1');
    const r = h1.getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(h1);
    const t = text.getBoundingClientRect();
    return { oneLine: r.height < 2 * parseFloat(getComputedStyle(h1).fontSize), left: t.left, right: innerWidth - t.right,
             says: document.getElementById('start').textContent.replace(/\s+/g, ' ') };
  });
  check('the start screen says what this is and how to start, its heading on one line in the middle of a phone',
        start.oneLine && start.left >= 0 && start.right >= 0 && Math.abs(start.left - start.right) < 0.2 * 393 &&
        /1995/.test(start.says) && /music/.test(start.says) && /[Tt]ap or press a key/.test(start.says), JSON.stringify(start));

  const tap = () => page.touchscreen.tap(196, 300);
  await tap();  // starts the intro; the program does not see it
  await page.waitForFunction(() => window.intro.keyWaits.length >= 1, null, { timeout: 90000 });
  const portrait = await box(page);
  check('in portrait the picture is as wide as the screen, the hint line below it',
        Math.abs(portrait.width - 393) < 1 && portrait.barInside && await page.isVisible('#hint'), JSON.stringify(portrait));
  await shown(page, await page.evaluate(() => window.intro.keyWaits[0]));
  await page.screenshot({ path: path.join(workDir, 'phone-page-1.png') });
  await tap();
  await page.waitForFunction(() => window.intro.keyWaits.length >= 2, null, { timeout: 20000 }).catch(() => {});
  const turned = await page.evaluate(() => ({ keys: window.intro.keys, waits: window.intro.keyWaits.length }));
  check('a tap on the picture turns the page (a Space for the program)', turned.waits === 2 && turned.keys.join() === String(0x3920),
        `${turned.waits} prompts, keys ${turned.keys.map((k) => k.toString(16))}`);

  await page.setViewportSize({ width: 851, height: 393 });
  await painted(page);  // the picture after the turn
  const landscape = await box(page);
  await page.screenshot({ path: path.join(workDir, 'phone-landscape.png') });
  check('in landscape the picture is the largest 4:3 box beside the hint line, as tall as the screen',
        largest43(landscape) && landscape.barInside && Math.abs(landscape.height - 393) < 1,
        JSON.stringify(landscape));
  await page.tap('#pause');
  await page.waitForFunction(() => window.intro.paused);
  await page.screenshot({ path: path.join(workDir, 'phone-paused.png') });
  await page.tap('#pause');
  await page.setViewportSize({ width: 393, height: 851 });

  const cdp = await context.newCDPSession(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  const gestures = [
    ['a two-finger tap', async () => { await touch('touchStart', [[150, 300], [250, 300]]); await touch('touchEnd', []); }],
    ['a long press', async () => { await touch('touchStart', [[196, 300]]); await page.waitForTimeout(900); await touch('touchEnd', []); }],
  ];
  for (const [name, gesture] of gestures) {
    const before = await page.evaluate(() => window.intro.keys.length);
    await gesture();
    await page.waitForFunction((n) => window.intro.keys.length > n, before, { timeout: 5000 }).catch(() => {});
    const keys = await page.evaluate(() => window.intro.keys);
    check(`${name} on the picture is Esc for the program, and only that`, keys.length === before + 1 && keys[before] === 0x011b,
          keys.slice(before).map((k) => k.toString(16)).join(' '));
  }
  await page.waitForFunction(() => window.intro.phase === 'ended', null, { timeout: 120000 });
  const reading = await page.evaluate(() => {
    const pre = document.getElementById('invitation-text');
    return { shown: !document.getElementById('invitation').hidden, scrollWidth: pre.scrollWidth, width: pre.clientWidth };
  });
  await page.screenshot({ path: path.join(workDir, 'phone-invitation.png') });
  check('after Esc the intro ends, and the invitation shows as text as wide as the phone',
        reading.shown && reading.scrollWidth <= reading.width, JSON.stringify(reading));
  await context.close();
}

// Without a running AudioContext the page keeps time by the clock.
async function clockRun(browser, base, problems) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  watch(page, base, problems);
  await page.addInitScript(() => { delete window.AudioContext; });
  await page.goto(`${base}/`);
  await page.waitForFunction(() => window.intro.phase === 'waiting');
  await page.click('#start');
  await page.waitForFunction(() => window.intro.frames > 35);
  const sample = () => page.evaluate(() => ({ t: performance.now(), frames: window.intro.frames, pacing: window.intro.pacing }));
  const a = await sample();
  await page.waitForTimeout(3000);
  const b = await sample();
  const rate = (b.frames - a.frames) / ((b.t - a.t) / 1000);
  console.log(`clock-paced run: ${rate.toFixed(2)} frames/s`);
  check('with no AudioContext the clock paces the machine at about 70 frames a second',
        b.pacing === 'clock' && Math.abs(rate - FRAME_HZ) <= FRAME_HZ * TOLERANCE, `${b.pacing}, ${rate.toFixed(2)}`);
  // Paused by the clock: the time paused is not made up for afterwards.
  await page.click('#pause');
  await page.waitForFunction(() => window.intro.paused);
  await page.waitForTimeout(1500);
  const c = await sample();
  await page.click('#pause');
  await page.waitForTimeout(2000);
  const d = await sample();
  const after = (d.frames - c.frames) / ((d.t - c.t) / 1000);
  check('paused by the clock, it goes on at 70 frames a second, with no rush to catch up',
        Math.abs(after - FRAME_HZ) <= FRAME_HZ * TOLERANCE, after.toFixed(2));
  await page.close();
}

// A browser without WebAssembly SIMD (its validation of the page's SIMD test fails) gets the
// program without it; the single-file page's run checks that program's frames and sound.
async function withoutSimd(browser, base, problems) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  watch(page, base, problems);
  const asked = [];
  page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  await page.addInitScript(() => {
    const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(253) && validate(bytes);  // 0xFD: SIMD's prefix
  });
  await page.goto(base);
  await page.waitForFunction(() => ['waiting', 'failed'].includes(window.intro.phase));
  const program = await page.evaluate(() => window.intro.program);
  check('a browser without WebAssembly SIMD gets the program without it',
        program === 'intro.js' && asked.includes('/intro.wasm') && !asked.some((name) => name.startsWith('/intro-simd')),
        `${program}: ${asked.join(' ')}`);
  await page.close();
}

// The site's page opened from disk cannot load its wasm: it says what to open instead.
async function siteFromDisk(browser, problems) {
  const url = require('url').pathToFileURL(path.join(siteDir, 'index.html')).href;
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  watch(page, url.replace(/index\.html$/, ''), problems);
  await page.goto(url);
  await page.waitForFunction(() => window.intro.phase === 'failed');
  const text = await page.textContent('#start-text');
  check('the site\'s page from disk says to open pixelpuszta.html or to serve the folder',
        /pixelpuszta\.html/.test(text) && /serve/.test(text), text);
  await page.close();
}

async function singleFileRun(browser, reference, problems) {
  const url = require('url').pathToFileURL(singlePage).href;
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  watch(page, url, problems);
  await page.goto(`${url}?fast`);
  await page.waitForFunction(() => ['ended', 'failed'].includes(window.intro.phase), null, { timeout: 180000 });
  const fast = await page.evaluate(() => ({ trace: window.intro.trace, audioCrc: window.intro.audioCrc }));
  check('the single-file page from disk gives the native trace and sound', fast.trace === reference.trace && fast.audioCrc === reference.audioCrc);
  const icon = await page.getAttribute('link[rel=icon]', 'href');
  check('the single-file page carries its favicon inside', /^data:image\/png;base64,/.test(icon), icon.slice(0, 40));
  await page.goto(url);
  await page.waitForFunction(() => window.intro.phase === 'waiting');
  await page.click('#start');
  await page.waitForFunction(() => window.intro.played > 0, null, { timeout: 20000 }).catch(() => {});
  const paced = await page.evaluate(() => ({ pacing: window.intro.pacing, played: window.intro.played, underruns: window.intro.underruns }));
  check('the single-file page from disk plays its sound through the worklet', paced.pacing === 'audio' && paced.played > 0,
        JSON.stringify(paced));
  await page.close();
}

// ---- Suspended at every wait (suspend_everywhere.cjs, in a process of its own), both modules.
function suspendedEverywhere(reference) {
  for (const name of ['intro', 'intro-simd']) {
    const run = spawnSync(process.execPath, [path.join(__dirname, 'suspend_everywhere.cjs'), siteDir, name], { maxBuffer: 64 << 20 });
    const out = run.stdout.toString('utf8');
    const [returnCode, pauses, frames] = out.slice(0, out.indexOf('\n')).split(' ').map(Number);
    const trace = out.slice(out.indexOf('\n') + 1);
    const error = run.stderr.toString('utf8').split('\n').find((l) => /Aborted|Error/.test(l)) || '';
    check(`in node, suspended at every wait of the program, ${name}.js's fast run gives the native frame trace`,
          run.status === 0 && returnCode === 0 && pauses > frames / 2 && trace === reference.trace,
          `exit ${run.status}, return code ${returnCode}, ${pauses} pauses in ${frames} frames, ` +
          `trace ${trace === reference.trace ? 'the same' : 'differs'}${error ? ', ' + error.slice(0, 200) : ''}`);
  }
}

(async () => {
  const reference = native();
  suspendedEverywhere(reference);
  const frames = chooseFrames(reference.trace);
  const pngs = nativePngs(frames);
  const { server, requests } = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  const problems = [];
  try {
    const fast = await fastRun(browser, base, reference, frames, pngs, problems);
    await pacedRun(browser, base, fast, problems);
    await phoneRun(browser, base, fast, problems);
    await clockRun(browser, base, problems);
    await withoutSimd(browser, base, problems);
    await singleFileRun(browser, reference, problems);
    await siteFromDisk(browser, problems);
  } catch (error) {
    check('the browser test ran to its end', false, String(error && error.stack || error));
  } finally {
    await browser.close();
    server.close();
  }
  check('no console error, no failed request, none outside the site', problems.length === 0, problems.join('; '));
  check('only the site\'s own files were asked for', requests.every((r) => ['/', '/index.html', '/intro.js', '/intro.wasm', '/intro-simd.js', '/intro-simd.wasm', '/main.js', '/worklet.js', '/favicon.png'].includes(r.split('?')[0])), [...new Set(requests)].join(' '));
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
})();
