// Capture: the button and its shortcut, the new picture shown large as soon
// as the server has it in the output folder, and a strip of this session's
// pictures.
import { $, api, el, humanSize, toast, viewUrl } from './dom.js';

const kViewable = /\.(jpe?g|png|gif|bmp|webp)$/i;

export class Shots {
  constructor(camera, stats, onSelect) {
    this.camera = camera;
    this.stats = stats;
    this.onSelect = onSelect;
    this.button = $('capture');
    this.button.addEventListener('click', () => this.capture());
    // Space and C release the shutter anywhere but in a field being typed into.
    document.addEventListener('keydown', (event) => {
      const typing = event.target.closest && event.target.closest('input, select, textarea, [contenteditable]');
      if (typing || event.repeat || event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.key === ' ' || event.key === 'c' || event.key === 'C') {
        event.preventDefault();
        if (event.target.closest && event.target.closest('button, a')) event.target.blur();  // no click on key-up
        this.capture();
      }
    });
  }

  async capture() {
    if (this.button.disabled) return;
    this.stats.captureRequestedAt = performance.now();
    this.button.disabled = true;
    $('capture-state').textContent = 'capturing…';
    try {
      await api(`/api/cameras/${this.camera}/capture`, { method: 'POST' });
    } catch (error) {
      this.button.disabled = false;
      $('capture-state').textContent = '';
      toast(`Capture failed: ${error.message}`);
    }
  }

  captureState(state) {
    if (state === 'started') {
      this.button.disabled = true;
      $('capture-state').textContent = 'capturing…';
      return;
    }
    this.button.disabled = false;
    $('capture-state').textContent = state === 'done' ? '' : `capture ${state}`;
  }

  // A new picture from the camera, already in the output folder.
  add(image) {
    const reportedAt = performance.now();
    const url = viewUrl(`/api/cameras/${this.camera}/objects/${image.handle}/file`);
    const thumbUrl = image.thumbnail ? viewUrl(`/api/cameras/${this.camera}/objects/${image.handle}/thumbnail`) : null;
    // A raw file is no picture to a browser: its thumbnail stands in.
    const large = kViewable.test(image.name) ? url : thumbUrl;
    const shot = $('shot-image');
    shot.onload = () => {
      this.stats.shots.push({
        handle: image.handle,
        name: image.name,
        requestedAt: this.stats.captureRequestedAt,
        reportedAt,
        shownAt: performance.now(),
      });
      this.stats.captureRequestedAt = null;
    };
    if (large) shot.src = large;
    shot.hidden = !large;
    shot.dataset.handle = image.handle;
    $('shot-caption').replaceChildren(
      el('strong', {}, image.name),
      ` · ${humanSize(image.size)}`,
      image.width ? ` · ${image.width}×${image.height}` : '',
      image.file ? el('span', { className: 'path' }, ` → ${image.file}`) : '',
    );
    const thumb = el('img', { alt: image.name, src: thumbUrl || large || undefined, loading: 'lazy' });
    const item = el('li', { title: image.name, onclick: () => this.onSelect(image.handle) }, thumb, el('span', {}, image.name));
    $('strip').prepend(item);
  }
}
