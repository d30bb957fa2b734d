// The page's one connection to the server: a multipart stream of live-view
// frames (image/jpeg) and messages (application/json, numbered). A hidden
// tab lets it go, and on its return reads on from the last message it had.
import { authHeaders } from './dom.js';

const encoder = new TextEncoder();
const headerEnd = encoder.encode('\r\n\r\n');

function indexOf(buffer, pattern) {
  outer: for (let i = 0; i <= buffer.length - pattern.length; i += 1) {
    for (let j = 0; j < pattern.length; j += 1) if (buffer[i + j] !== pattern[j]) continue outer;
    return i;
  }
  return -1;
}

export class CameraStream {
  constructor(camera, after, { onFrame, onMessage, onState }) {
    this.url = `/api/cameras/${camera}/stream`;
    this.after = after;
    this.onFrame = onFrame;
    this.onMessage = onMessage;
    this.onState = onState;
    this.controller = null;
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) {
        this.stop();
        this.onState('paused in the background');
      } else {
        this.start();
      }
    });
  }

  start() {
    if (this.controller || document.hidden) return;
    const controller = new AbortController();
    this.controller = controller;
    this.read(controller.signal)
      .then(() => this.onState('ended'))
      .catch((error) => { if (!controller.signal.aborted) this.onState(`lost (${error.message})`); })
      .finally(() => {
        if (this.controller !== controller) return;
        this.controller = null;
        if (!document.hidden) setTimeout(() => this.start(), 1000);
      });
  }

  stop() {
    if (this.controller) this.controller.abort();
    this.controller = null;
  }

  async read(signal) {
    const response = await fetch(`${this.url}?after=${this.after}`, { cache: 'no-store', signal, headers: authHeaders() });
    if (!response.ok) throw new Error(`${response.status}`);
    this.onState('connected');
    const reader = response.body.getReader();
    let buffer = new Uint8Array(0);
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      const joined = new Uint8Array(buffer.length + value.length);
      joined.set(buffer);
      joined.set(value, buffer.length);
      buffer = joined;
      for (;;) {
        const end = indexOf(buffer, headerEnd);
        if (end < 0) break;
        const headers = new TextDecoder().decode(buffer.subarray(0, end));
        const length = /content-length:\s*(\d+)/i.exec(headers);
        if (!length) throw new Error('a part without a length');
        const start = end + headerEnd.length;
        const stop = start + Number(length[1]);
        if (buffer.length < stop + 2) break;
        const body = buffer.slice(start, stop);
        buffer = buffer.slice(stop + 2);
        const id = /event-id:\s*(\d+)/i.exec(headers);
        if (id) {
          this.after = Number(id[1]);
          this.onMessage(JSON.parse(new TextDecoder().decode(body)));
        } else if (/content-type:\s*image\/jpeg/i.test(headers)) {
          this.onFrame(body);
        }
      }
    }
  }
}
