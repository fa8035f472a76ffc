// The site's module in node, its fast run suspended at every wait of the program: each frame asks
// for the pause the paced run can make at any frame, and each pause resolves on a later turn of
// the event loop. A routine that can be on the stack at a wait but cannot be suspended ends the
// run with an abort, or makes it go astray. Prints the frame trace after a line
// "RETURN_CODE PAUSES FRAMES"; run by browser_test.cjs in a process of its own, since an abort
// inside a resumed run cannot be caught.
// usage: node suspend_everywhere.cjs SITE_DIR [NAME]   (NAME: the module's script without .js,
//        intro by default; intro-simd for the one with WebAssembly SIMD)
'use strict';

const fs = require('fs');
const path = require('path');

(async () => {
  const siteDir = path.resolve(process.argv[2]);
  const name = process.argv[3] || 'intro';
  const createIntro = require(path.join(siteDir, name + '.js'));
  let frames = 0;
  let pauses = 0;
  const host = {
    audio() {}, console() {}, keyWait() {},
    frame: () => ++frames > 0,
    pause: () => new Promise((resolve) => setImmediate(() => { ++pauses; resolve(); })),
  };
  // The wasm given as bytes: node's fetch does not take file paths.
  const module = await createIntro({ host, wasmBinary: fs.readFileSync(path.join(siteDir, name + '.wasm')) });
  const returnCode = await module.ccall('web_run', 'number', ['number'], [1], { async: true });
  const trace = module.HEAPU8.subarray(module._web_trace(), module._web_trace() + module._web_trace_size());
  process.stdout.write(`${returnCode} ${pauses} ${frames}\n`);
  process.stdout.write(trace);
})();
