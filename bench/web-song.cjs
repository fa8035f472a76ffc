// The song alone in the browser build, in node: the module's player and card as the page's module
// panel runs them in its fast mode (every sample into a CRC, nothing to the page). The same
// instance plays the song ROUNDS times: the first round is cold (the engine still compiling the
// hot code in tiers), the later ones warm. Prints each round's wall seconds, the machine seconds
// and the samples' CRC-32 (of the bytes a WAV holds). The site's module is the one web-run.cjs
// takes (the one with SIMD where the site has it), or the .js file given.
// usage: node --no-experimental-fetch bench/web-song.cjs SITE_DIR|MODULE.js [ROUNDS [MODULE_FILE]]
'use strict';

const fs = require('fs');
const path = require('path');
const { siteModule } = require('./web-run.cjs');

async function main() {
  const [siteDir, roundsArg, moduleArg] = process.argv.slice(2);
  const rounds = Number(roundsArg || 5);
  const file = moduleArg || path.join(__dirname, '..', 'src', 'assets', 'data', 'module_image.bin');
  const createIntro = siteModule(path.resolve(siteDir));
  const host = { audio() {}, console() {}, keyWait() {}, frame: () => false, pause: () => Promise.resolve() };
  const module = await createIntro({ host });
  module.FS.writeFile('song', fs.readFileSync(file));
  if (module.ccall('web_module_load', 'number', ['string'], ['song']) !== 0)
    throw new Error(module.UTF8ToString(module._web_module_message()));
  for (let round = 1; round <= rounds; ++round) {
    module._web_module_start(1);
    const started = performance.now();
    while (module._web_module_advance(1193182)) {}
    const wall = (performance.now() - started) / 1000;
    const machine = module._web_module_audio_frames() / 44100;
    const crc = (module._web_module_audio_crc32() >>> 0).toString(16).padStart(8, '0');
    console.log(`${round === 1 ? 'cold' : 'warm'} ${wall.toFixed(4)} s ${machine.toFixed(3)} s of sound ${crc}`);
  }
}

main().catch((error) => {
  console.error('bench/web-song.cjs: ' + error.message);
  process.exit(1);
});
