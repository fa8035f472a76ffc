// The page in headless Chromium, playing in real time for SECONDS (20 by default) after a click
// on its start screen: the CPU seconds per second of all of Chromium's processes, the time from
// the start to the first picture, and the bytes the server sent.
// usage: PLAYWRIGHT_CORE=... node bench/web-live.cjs SITE_DIR [SECONDS]
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawnSync } = require('child_process');
const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');

const siteDir = path.resolve(process.argv[2]);
const SECONDS = Number(process.argv[3] || 20);

// CPU ticks (user and system) of every descendant of a process, by process id.
function treeTicks(root) {
  const parents = new Map();
  const ticks = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // The fields after the name, which is in parentheses and may hold spaces.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
  }
  const inTree = (pid) => {
    for (let p = parents.get(pid); p > 1; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return new Map([...ticks].filter(([pid]) => inTree(pid)));
}

// The site over http on a free port of 127.0.0.1, counting the bytes of every response.
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png' };
  const sent = { bytes: 0, requests: 0 };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(siteDir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(siteDir + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    sent.bytes += body.length;
    ++sent.requests;
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, sent })));
}

(async () => {
  const { server, sent } = await serve();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                          args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [] });
  try {
    const page = await browser.newPage({ viewport: { width: 960, height: 760 } });
    const opened = performance.now();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.intro.phase === 'waiting');
    const ready = performance.now() - opened;
    const loaded = { ...sent };
    await page.click('#start');
    await page.waitForFunction(() => window.intro.firstPicture !== null);
    const first = await page.evaluate(() => window.intro.firstPicture);
    const clockTicks = Number(spawnSync('getconf', ['CLK_TCK']).stdout.toString()) || 100;
    const pid = process.pid;  // Chromium's processes are this one's descendants
    const sample = async () => ({ t: performance.now(), ticks: treeTicks(pid),
                                  intro: await page.evaluate(() => ({ frames: window.intro.frames, underruns: window.intro.underruns,
                                                                      pacing: window.intro.pacing })) });
    const a = await sample();
    await page.waitForTimeout(SECONDS * 1000);
    const b = await sample();
    let used = 0;
    for (const [p, t] of b.ticks) used += t - (a.ticks.get(p) || 0);
    const wall = (b.t - a.t) / 1000;
    console.log(`the page in headless Chromium, ${wall.toFixed(1)} s in real time (pacing: ${b.intro.pacing}, ` +
                `${((b.intro.frames - a.intro.frames) / wall).toFixed(2)} frames/s, ${b.intro.underruns - a.intro.underruns} underruns)`);
    console.log(`  all ${b.ticks.size} processes of Chromium: ${(used / clockTicks / wall).toFixed(3)} CPU-s/s`);
    console.log(`  ready to start (wasm compiled) ${ready.toFixed(0)} ms after the address was opened; ` +
                `the first picture ${first.toFixed(1)} ms after the start`);
    console.log(`  bytes sent: ${loaded.bytes.toLocaleString('en')} in ${loaded.requests} responses until ready (uncompressed), ` +
                `${(sent.bytes - loaded.bytes).toLocaleString('en')} more while playing`);
  } finally {
    await browser.close();
    server.close();
  }
})().catch((error) => {
  console.error('bench/web-live.cjs: ' + (error.stack || error));
  process.exit(1);
});
