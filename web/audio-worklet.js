// Plays the show's sound: blocks of stereo samples at the context's rate,
// posted by the page, in order. Reports how much it has played and how often
// it ran dry before the end.
const kPrime = 0.06 * sampleRate;  // frames

class KivSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];  // [left, right] Float32Arrays
    this.offset = 0;   // into blocks[0]
    this.played = 0;   // frames
    this.underruns = 0;
    this.started = false;
    this.ended = false;
    this.dry = false;
    this.quanta = 0;
    this.buffered = 0;  // frames received before the start
    this.port.onmessage = (e) => {
      if (e.data.end) {
        this.ended = true;
      } else {
        this.blocks.push(e.data.block);
        this.buffered += e.data.block[0].length;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    let i = 0;
    // The first sound waits for a few blocks, so the stream does not run dry
    // while the program settles into its pace.
    const ready = this.started || this.ended || this.buffered >= kPrime;
    while (ready && i < n && this.blocks.length > 0) {
      const [l, r] = this.blocks[0];
      const take = Math.min(n - i, l.length - this.offset);
      out[0].set(l.subarray(this.offset, this.offset + take), i);
      if (out.length > 1) out[1].set(r.subarray(this.offset, this.offset + take), i);
      i += take;
      this.offset += take;
      if (this.offset >= l.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    if (i > 0) this.started = true;
    this.played += i;
    // Silence is written by the browser for what is left of the quantum.
    const short = i < n && this.started && !this.ended;
    if (short && !this.dry) this.underruns++;
    this.dry = short;
    if (++this.quanta % 4 === 0 || short)
      this.port.postMessage({played: this.played, underruns: this.underruns, at: currentTime});
    return true;
  }
}

registerProcessor('kiv-sound', KivSound);
