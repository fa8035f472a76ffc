// The intro's web page in headless Chromium, against the native build's own recordings:
//   1. fast mode: frame trace, console text, audio CRC and info file equal the native run's;
//   2. the canvas at the title, the logo, page 1, the end and the credits equals the native 4:3 PNG;
//   3. a paced run: the sound runs, frames and samples come in real time without an underrun,
//      the key that starts the intro is not passed on, and a key turns a page;
//   4. no error in the page's console and no failed request, none outside the page's folder.
//   5. the single-file page, opened from disk, runs the same and plays its sound.
// usage: node browser_test.cjs SITE_DIR SINGLE_FILE_PAGE INTRO_CAPTURE INFO_TEXT WORK_DIR
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');

const [siteDir, singlePage, captureBinary, infoTextPath, workDir] = process.argv.slice(2).map((p) => path.resolve(p));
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
  await page.waitForFunction(() => ['ended', 'failed'].includes(window.intro.phase), null, { timeout: 180000 });
  const seconds = (Date.now() - started) / 1000;
  const result = await page.evaluate(() => {
    const s = window.intro;
    return { phase: s.phase, errors: s.errors, trace: s.trace, console: s.console, audioCrc: s.audioCrc,
             info: btoa(String.fromCharCode(...s.infoFile)), grabs: s.grabs, keyWaits: s.keyWaits,
             link: document.getElementById('download').textContent,
             linkShown: !document.getElementById('download').hidden };
  });
  console.log(`fast run: ${result.trace ? result.trace.split('\n').length - 2 : 0} frames in ${seconds.toFixed(1)} s`);
  check('fast run ends', result.phase === 'ended', result.errors.join('; '));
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
  await page.screenshot({ path: path.join(workDir, 'page-end.png') });
  await page.close();
  return result;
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

  // The canvas fills the largest 4:3 box of the window, in the window and in full screen.
  const box = () => page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { width: r.width, height: r.height, windowWidth: innerWidth, windowHeight: innerHeight,
             full: document.fullscreenElement ? document.fullscreenElement.id : null };
  });
  const largest43 = (b) => Math.abs(b.width - Math.min(b.windowWidth, b.windowHeight * 4 / 3)) < 1 &&
                           Math.abs(b.height - Math.min(b.windowHeight, b.windowWidth * 3 / 4)) < 1;
  const windowed = await box();
  check('the canvas fills the largest 4:3 box of the window', largest43(windowed), JSON.stringify(windowed));
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
  const full = await box();
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 }).catch(() => {});
  const back = await box();
  check('Alt+Enter toggles full screen, the picture still the largest 4:3 box, and is no key for the program',
        full.full === 'screen' && largest43(full) && back.full === null &&
        (await page.evaluate(() => window.intro.keys.length)) === 0, `${JSON.stringify(full)} then ${back.full}`);

  // The first page prompt comes where the run without keys has it; a key then turns the page.
  await page.waitForFunction(() => window.intro.keyWaits.length >= 1, null, { timeout: 60000 });
  const firstPrompt = await page.evaluate(() => window.intro.keyWaits[0]);
  check('the first page prompt comes at the frame of the run without keys', firstPrompt === fast.keyWaits[0], `${firstPrompt} vs ${fast.keyWaits[0]}`);
  await page.waitForTimeout(500);  // the prompt's page is on the canvas by now
  const canvasCrc = () => page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    return window.intro.crc32(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  const firstPage = await canvasCrc();
  await page.screenshot({ path: path.join(workDir, 'page-1.png') });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.intro.keyWaits.length >= 2, null, { timeout: 20000 }).catch(() => {});
  await page.waitForTimeout(500);
  const after = await page.evaluate(() => ({ keyWaits: window.intro.keyWaits, keys: window.intro.keys }));
  const secondPage = await canvasCrc();
  check('a key turns the page: the next prompt comes with another page on the canvas',
        after.keys.length === 1 && after.keyWaits.length === 2 && secondPage !== firstPage,
        `${after.keys.length} keys, prompts at ${after.keyWaits.join(',')}`);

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
  await page.close();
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
  await page.goto(url);
  await page.waitForFunction(() => window.intro.phase === 'waiting');
  await page.click('#start');
  await page.waitForTimeout(2000);
  const paced = await page.evaluate(() => ({ pacing: window.intro.pacing, played: window.intro.played, underruns: window.intro.underruns }));
  check('the single-file page from disk plays its sound through the worklet', paced.pacing === 'audio' && paced.played > 0,
        JSON.stringify(paced));
  await page.close();
}

(async () => {
  const reference = native();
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
    await clockRun(browser, base, problems);
    await singleFileRun(browser, reference, problems);
  } catch (error) {
    check('the browser test ran to its end', false, String(error && error.stack || error));
  } finally {
    await browser.close();
    server.close();
  }
  check('no console error, no failed request, none outside the site', problems.length === 0, problems.join('; '));
  check('only the site\'s own files were asked for', requests.every((r) => ['/', '/index.html', '/intro.js', '/intro.wasm', '/main.js', '/worklet.js'].includes(r.split('?')[0])), [...new Set(requests)].join(' '));
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
})();
