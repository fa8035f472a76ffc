// The intro's sound (or a module's): plays the stereo blocks the page sends, in order, and tells
// the page how many sample frames it has played, which is what paces the machine. Playing begins
// once a little is queued, so the page's first moments (compiling, first frames) do not starve it;
// after that a render quantum that finds the queue short while the program still runs is an
// underrun. Paused, it plays silence and keeps its queue.
'use strict';

const PRE_ROLL = 2048;  // sample frames, about 46 ms

class IntroSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];      // Float32Array, interleaved left/right
    this.offset = 0;       // samples of blocks[0] already played
    this.played = 0;       // sample frames played since the start
    this.underruns = 0;
    this.queued = 0;       // sample frames waiting
    this.started = false;  // enough was queued to begin
    this.ended = false;    // the program ended: running dry now is the end, not an underrun
    this.paused = false;
    this.reported = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.samples) {
        this.blocks.push(message.samples);
        this.queued += message.samples.length >> 1;
      }
      if (message.end) this.ended = true;
      if ('paused' in message) this.paused = message.paused;
      if (this.queued >= PRE_ROLL || this.ended) this.started = true;
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let i = 0;
    while (this.started && !this.paused && i < left.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const n = Math.min(left.length - i, (block.length - this.offset) >> 1);
      for (let k = 0; k < n; ++k, ++i) {
        left[i] = block[this.offset++];
        right[i] = block[this.offset++];
      }
      if (this.offset >= block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, i);
    right.fill(0, i);
    this.played += i;
    this.queued -= i;
    const underrun = i < left.length && this.started && !this.ended && !this.paused;
    if (underrun) ++this.underruns;
    // About every 6 ms, and at once when the queue ran dry, so the page can send more.
    if (this.played - this.reported >= 256 || underrun) {
      this.reported = this.played;
      this.port.postMessage({ played: this.played, underruns: this.underruns });
    }
    return true;
  }
}

registerProcessor('intro-sound', IntroSound);
