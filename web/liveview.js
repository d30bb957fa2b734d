// The live view on screen: each frame as it comes, and their rate.
import { $ } from './dom.js';

export class LiveView {
  constructor(stats) {
    this.stats = stats;
    this.image = $('live-image');
    this.state = $('live-state');
    this.paused = false;
    this.recent = [];
    this.shownUrl = null;
    setInterval(() => this.showRate(), 500);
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
    if (!this.paused) this.setState('live');
  }

  showRate() {
    const now = performance.now();
    this.recent = this.recent.filter((t) => now - t < 2000);
    const newest = this.recent[this.recent.length - 1];
    const span = this.recent.length > 1 ? (newest - this.recent[0]) / 1000 : 0;
    const fps = span > 0 && now - newest < 1000 ? (this.recent.length - 1) / span : 0;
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
