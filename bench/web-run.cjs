// One whole run of the browser build in node, as the page's fast mode runs it (every frame drawn
// and checksummed, each key wait answered by a Space two seconds later) but without the sound's
// checksum, which intro-capture --trace-frames does not make either: for bench/web-vs-native.sh,
// and required by bench/web.cjs. Writes the run's frame trace to TRACE_FILE and prints the run's
// own wall seconds (the module loaded and compiled before it) and its machine seconds.
// usage: node --no-experimental-fetch bench/web-run.cjs SITE_DIR|MODULE.js TRACE_FILE
'use strict';

const fs = require('fs');
const path = require('path');

// The site's module as the page loads it where the browser has WebAssembly SIMD (node has):
// intro-simd.js when the site has one, else intro.js. A .js file given instead of a site is
// taken as it is.
function siteModule(siteOrScript) {
  if (siteOrScript.endsWith('.js')) return require(siteOrScript);
  const simd = path.join(siteOrScript, 'intro-simd.js');
  return require(fs.existsSync(simd) ? simd : path.join(siteOrScript, 'intro.js'));
}

// Loads the site's module and runs the intro once: { wall, machine } seconds and the frame trace.
async function wasmRun(siteDir) {
  const createIntro = siteModule(siteDir);
  const host = { audio() {}, console() {}, keyWait() {}, frame: () => false, pause: () => Promise.resolve() };
  const module = await createIntro({ host });
  const started = performance.now();
  // Frames traced, the sound not checksummed: what intro-capture --trace-frames does beside it.
  const returnCode = await module.ccall('web_run', 'number', ['number'], [2], { async: true });
  const wall = (performance.now() - started) / 1000;
  if (returnCode !== 0) throw new Error('the run returned ' + returnCode);
  const trace = module.HEAPU8.slice(module._web_trace(), module._web_trace() + module._web_trace_size());
  return { wall, machine: module._web_audio_frames() / 44100, trace };
}

module.exports = { wasmRun, siteModule };

if (require.main === module) {
  const [siteDir, traceFile] = process.argv.slice(2).map((p) => path.resolve(p));
  wasmRun(siteDir).then((run) => {
    fs.writeFileSync(traceFile, run.trace);
    console.log(`${run.wall.toFixed(6)} ${run.machine.toFixed(3)}`);
  }).catch((error) => {
    console.error('bench/web-run.cjs: ' + error.message);
    process.exit(1);
  });
}
