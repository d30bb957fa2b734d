// The live view: the server's MJPEG stream read part by part, so that the
// page counts the frames and shows their rate.
import { $ } from './dom.js';

const encoder = new TextEncoder();
const headerEnd = encoder.encode('\r\n\r\n');

function indexOf(buffer, pattern, from) {
  outer: for (let i = from; i <= buffer.length - pattern.length; i += 1) {
    for (let j = 0; j < pattern.length; j += 1) if (buffer[i + j] !== pattern[j]) continue outer;
    return i;
  }
  return -1;
}

export class LiveView {
  constructor(camera, stats) {
    this.url = `/api/cameras/${camera}/liveview`;
    this.stats = stats;
    this.image = $('live-image');
    this.state = $('live-state');
    this.paused = false;
    this.recent = [];
    this.shownUrl = null;
    setInterval(() => this.showRate(), 500);
  }

  async start() {
    for (;;) {
      try {
        await this.read();
        this.setState('live view ended; reconnecting');
      } catch (error) {
        this.setState(`live view unavailable (${error.message}); retrying`);
      }
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }

  async read() {
    const response = await fetch(this.url, { cache: 'no-store' });
    if (!response.ok) throw new Error(`${response.status}`);
    const reader = response.body.getReader();
    let buffer = new Uint8Array(0);
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      const joined = new Uint8Array(buffer.length + value.length);
      joined.set(buffer);
      joined.set(value, buffer.length);
      buffer = joined;
      // Each part: "--frame", its headers with Content-Length, the JPEG.
      for (;;) {
        const end = indexOf(buffer, headerEnd, 0);
        if (end < 0) break;
        const headers = new TextDecoder().decode(buffer.subarray(0, end));
        const match = /content-length:\s*(\d+)/i.exec(headers);
        if (!match) throw new Error('a frame without a length');
        const length = Number(match[1]);
        const start = end + headerEnd.length;
        if (buffer.length < start + length + 2) break;
        this.show(buffer.slice(start, start + length));
        buffer = buffer.slice(start + length + 2);
      }
    }
  }

  show(jpeg) {
    const url = URL.createObjectURL(new Blob([jpeg], { type: 'image/jpeg' }));
    const previous = this.shownUrl;
    this.shownUrl = url;
    this.image.src = url;
    if (previous) URL.revokeObjectURL(previous);
    const now = performance.now();
    this.recent.push(now);
    this.stats.frames += 1;
    this.stats.lastFrameAt = now;
    this.stats.lastFrameBytes = jpeg.length;
    if (!this.paused) this.setState('live');
  }

  showRate() {
    const now = performance.now();
    this.recent = this.recent.filter((t) => now - t < 2000);
    const span = this.recent.length > 1 ? (this.recent[this.recent.length - 1] - this.recent[0]) / 1000 : 0;
    const fps = span > 0 && now - this.recent[this.recent.length - 1] < 1000 ? (this.recent.length - 1) / span : 0;
    this.stats.fps = fps;
    $('fps').textContent = fps.toFixed(1);
  }

  setPaused(paused) {
    this.paused = paused;
    this.setState(paused ? 'paused while the camera captures' : 'live');
  }

  setState(text) {
    this.state.textContent = text;
  }
}
