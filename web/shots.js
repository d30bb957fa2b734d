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
    this.dismiss();
    this.stats.captureRequestedAt = performance.now();
    this.button.disabled = true;
    $('capture-state').textContent = 'capturing…';
    try {
      await api(`/api/cameras/${this.camera}/capture`, { method: 'POST' });
    } catch (error) {
      this.button.disabled = false;
      this.failed(`Capture failed: ${error.message}`);
    }
  }

  // A failed capture stays on the page until it is dismissed.
  failed(text) {
    const dismiss = el('button', { type: 'button', className: 'dismiss', title: 'Dismiss', onclick: () => this.dismiss() }, '×');
    const state = $('capture-state');
    state.replaceChildren(el('span', { className: 'error' }, text), ' ', dismiss);
    state.classList.add('failed');
  }

  dismiss() {
    const state = $('capture-state');
    state.replaceChildren();
    state.classList.remove('failed');
  }

  captureState(state) {
    if (state === 'started') {
      this.button.disabled = true;
      $('capture-state').textContent = 'capturing…';
      return;
    }
    this.button.disabled = false;
    if (state === 'done') {
      if (!$('capture-state').classList.contains('failed')) $('capture-state').textContent = '';
    } else {
      this.failed(`Capture ${state}`);
    }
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
