// The browser build beside the native one: the whole intro headless, as the page's fast mode
// runs it (every frame drawn and checksummed, each key wait answered by a Space two seconds
// later), in node and as intro-capture --keys auto --trace-frames; then the site's size.
// usage: node --no-experimental-fetch bench/web.cjs SITE_DIR INTRO_CAPTURE
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const { wasmRun } = require('./web-run.cjs');

const [siteDir, captureBinary] = process.argv.slice(2).map((p) => path.resolve(p));
const RUNS = 3;

function report(name, machineSeconds, wallSeconds) {
  console.log(`${name.padEnd(28)} machine ${machineSeconds.toFixed(2).padStart(8)} s  wall ${wallSeconds.toFixed(3).padStart(7)} s  ` +
              `real-time factor ${(machineSeconds / wallSeconds).toFixed(1).padStart(8)}`);
}

function nativeRun(dir) {
  const started = performance.now();
  const result = spawnSync(captureBinary, ['--keys', 'auto', '--trace-frames', path.join(dir, 'trace.csv')], { cwd: dir, stdio: 'ignore' });
  const wall = (performance.now() - started) / 1000;
  if (result.status !== 0) throw new Error('intro-capture failed');
  return { wall };
}

(async () => {
  const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'bench-web-'));
  process.chdir(dir);  // the program writes its info file where it runs
  let wasm = null;
  let native = null;
  for (let i = 0; i < RUNS; ++i) {
    const w = await wasmRun(siteDir);
    if (!wasm || w.wall < wasm.wall) wasm = w;
    const n = nativeRun(dir);
    if (!native || n.wall < native.wall) native = n;
  }
  report('whole intro, native', wasm.machine, native.wall);
  report('whole intro, wasm in node', wasm.machine, wasm.wall);
  console.log(`wasm / native time: ${(wasm.wall / native.wall).toFixed(2)} (best of ${RUNS})`);
  fs.rmSync(dir, { recursive: true, force: true });

  let raw = 0;
  let gzip = 0;
  console.log('site file          bytes     gzip -9');
  for (const name of fs.readdirSync(siteDir).sort()) {
    const bytes = fs.readFileSync(path.join(siteDir, name));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzip += packed;
    console.log(`${name.padEnd(14)} ${String(bytes.length).padStart(9)} ${String(packed).padStart(11)}`);
  }
  console.log(`${'total'.padEnd(14)} ${String(raw).padStart(9)} ${String(gzip).padStart(11)}`);
})().catch((error) => {
  console.error('bench/web.cjs: ' + error.message);
  process.exit(1);
});
