// The camera's storages page by page: folders to walk into, thumbnails the
// browser loads as they scroll into view, details, and downloading,
// protecting and deleting one file or a selection.
import { $, api, el, formatDate, humanSize, toast, viewUrl } from './dom.js';

const kPageSize = 100;

export class Gallery {
  constructor(camera) {
    this.camera = camera;
    this.base = `/api/cameras/${camera}`;
    this.storage = 0;
    this.trail = [];  // folders walked into: {handle, name}
    this.offset = 0;
    this.total = 0;
    this.items = [];
    this.selected = new Set();
    $('storage').addEventListener('change', () => this.open(Number($('storage').value)));
    $('page-previous').addEventListener('click', () => this.page(this.offset - kPageSize));
    $('page-next').addEventListener('click', () => this.page(this.offset + kPageSize));
    $('select-all').addEventListener('click', () => this.selectPage());
    $('save-selected').addEventListener('click', () => this.saveSelected());
    $('download-selected').addEventListener('click', () => this.downloadSelected());
    $('delete-selected').addEventListener('click', () => this.deleteSelected());
  }

  setStorages(storages) {
    const select = $('storage');
    const current = this.storage;
    select.replaceChildren(...storages.map((s) =>
      el('option', { value: String(s.id) }, `${s.description || s.label || s.hex} (${humanSize(s.free)} free)`)));
    if (!storages.length) return;
    const keep = storages.some((s) => s.id === current);
    select.value = String(keep ? current : storages[0].id);
    if (!keep) this.open(storages[0].id);
  }

  open(storage) {
    this.storage = storage;
    this.trail = [];
    this.page(0);
  }

  parent() {
    return this.trail.length ? this.trail[this.trail.length - 1].handle : 0;
  }

  async page(offset) {
    this.offset = Math.max(0, offset);
    const query = `storage=${this.storage}&parent=${this.parent()}&offset=${this.offset}&limit=${kPageSize}`;
    $('gallery-state').textContent = 'loading…';
    try {
      const page = await api(`${this.base}/folder?${query}`);
      this.total = page.total;
      this.items = page.items;
      if (this.offset >= this.total && this.total > 0) return this.page(Math.floor((this.total - 1) / kPageSize) * kPageSize);
      this.draw();
      $('gallery-state').textContent = '';
    } catch (error) {
      $('gallery-state').textContent = error.message;
    }
  }

  // A new file in the folder being shown appears without a reload.
  changed() {
    if (!this.refreshPending) {
      this.refreshPending = true;
      setTimeout(() => { this.refreshPending = false; this.page(this.offset); }, 300);
    }
  }

  draw() {
    const path = [el('a', { href: '#', onclick: (e) => { e.preventDefault(); this.trail = []; this.page(0); } }, '/')];
    this.trail.forEach((folder, i) => {
      path.push(el('a', { href: '#', onclick: (e) => { e.preventDefault(); this.trail.length = i + 1; this.page(0); } },
        `${folder.name}/`));
    });
    $('path').replaceChildren(...path);
    const last = Math.min(this.offset + this.items.length, this.total);
    $('page-state').textContent = this.total ? `${this.offset + 1}–${last} of ${this.total}` : 'empty';
    $('page-previous').disabled = this.offset === 0;
    $('page-next').disabled = last >= this.total;
    $('tiles').replaceChildren(...this.items.map((item) => this.tile(item)));
  }

  tile(item) {
    if (item.error) return el('li', { className: 'tile broken', title: item.error }, el('span', {}, `#${item.handle}`));
    if (item.folder) {
      return el('li', { className: 'tile folder', onclick: () => { this.trail.push({ handle: item.handle, name: item.name }); this.page(0); } },
        el('div', { className: 'icon' }), el('span', { className: 'name' }, item.name));
    }
    const check = el('input', {
      type: 'checkbox', checked: this.selected.has(item.handle), title: 'Select',
      onclick: (e) => e.stopPropagation(),
      onchange: () => (check.checked ? this.selected.add(item.handle) : this.selected.delete(item.handle)),
    });
    const picture = item.thumbnail
      ? el('img', { src: viewUrl(`${this.base}/objects/${item.handle}/thumbnail`), alt: item.name, loading: 'lazy', decoding: 'async' })
      : el('div', { className: 'icon' }, item.format);
    return el('li', { className: item.protected ? 'tile protected' : 'tile', onclick: () => this.details(item.handle) },
      picture, el('span', { className: 'name' }, item.name), check);
  }

  async details(handle) {
    const pane = $('details');
    try {
      const o = await api(`${this.base}/objects/${handle}`);
      const file = `${this.base}/objects/${handle}/file`;
      pane.replaceChildren(
        el('h3', {}, o.name),
        el('dl', {},
          el('dt', {}, 'Size'), el('dd', {}, humanSize(o.size)),
          el('dt', {}, 'Captured'), el('dd', {}, formatDate(o.captured) || 'unknown'),
          el('dt', {}, 'Pixels'), el('dd', {}, o.width ? `${o.width} × ${o.height}` : 'unknown'),
          el('dt', {}, 'Format'), el('dd', {}, o.format),
          el('dt', {}, 'Protected'), el('dd', {}, o.protected ? 'yes' : 'no'),
          o.file ? [el('dt', {}, 'Saved as'), el('dd', {}, o.file)] : []),
        el('div', { className: 'buttons' },
          el('a', { href: viewUrl(file), target: '_blank', rel: 'noopener' }, 'Open'),
          el('a', { href: viewUrl(file, 'download=1'), download: o.name }, 'Download'),
          el('button', { type: 'button', onclick: () => this.protect(o) }, o.protected ? 'Unprotect' : 'Protect'),
          el('button', { type: 'button', className: 'danger', onclick: () => this.remove([o]) }, 'Delete'),
          el('button', { type: 'button', onclick: () => { pane.hidden = true; } }, 'Close')));
      pane.hidden = false;
    } catch (error) {
      toast(error.message);
    }
  }

  async protect(o) {
    try {
      await api(`${this.base}/objects/${o.handle}/protect`, { method: 'POST', body: { protected: !o.protected } });
      await this.details(o.handle);
      this.page(this.offset);
    } catch (error) {
      toast(`${o.protected ? 'Unprotecting' : 'Protecting'} ${o.name} failed: ${error.message}`);
    }
  }

  selectedItems() {
    return this.items.filter((i) => this.selected.has(i.handle));
  }

  selectPage() {
    for (const item of this.items) if (!item.folder && !item.error) this.selected.add(item.handle);
    this.draw();
  }

  async saveSelected() {
    const items = this.selectedItems();
    let saved = 0;
    for (const item of items) {
      try {
        await api(`${this.base}/objects/${item.handle}/save`, { method: 'POST' });
        saved += 1;
        $('gallery-state').textContent = `saved ${saved} of ${items.length}`;
      } catch (error) {
        toast(`Saving ${item.name} failed: ${error.message}`);
      }
    }
  }

  downloadSelected() {
    for (const item of this.selectedItems()) {
      const link = el('a', { href: viewUrl(`${this.base}/objects/${item.handle}/file`, 'download=1'), download: item.name });
      document.body.append(link);
      link.click();
      link.remove();
    }
  }

  deleteSelected() {
    return this.remove(this.selectedItems());
  }

  async remove(items) {
    if (!items.length) return;
    const what = items.length === 1 ? items[0].name : `${items.length} files`;
    if (!window.confirm(`Delete ${what} from the camera? This cannot be undone.`)) return;
    for (const item of items) {
      try {
        await api(`${this.base}/objects/${item.handle}/delete`, { method: 'POST' });
        this.selected.delete(item.handle);
      } catch (error) {
        toast(`Deleting ${item.name} failed: ${error.message}`);
      }
    }
    $('details').hidden = true;
    this.page(this.offset);
  }
}
