// The settings panel, drawn from the camera's property descriptors. A change
// goes to the camera at once; the row then shows what the camera reports
// back, and the camera's refusal in words.
import { $, api, el } from './dom.js';

const kLongest = 80;

function shorten(text) {
  const s = String(text);
  return s.length > kLongest ? `${s.slice(0, kLongest)}…` : s;
}

export class Settings {
  constructor(camera) {
    this.camera = camera;
    this.list = $('settings-list');
    this.rows = new Map();
  }

  async load() {
    try {
      const properties = await api(`/api/cameras/${this.camera}/properties`);
      this.list.replaceChildren(...properties.map((p) => this.row(p)));
      return true;
    } catch (error) {
      this.list.replaceChildren(el('p', { className: 'error' }, `Settings unavailable: ${error.message}`));
      return false;
    }
  }

  row(p) {
    const message = el('div', { className: 'message' }, p.error || '');
    const row = el('div', { className: 'setting', title: `${p.name} (${p.hex}), ${p.type || ''}` },
      el('label', { htmlFor: `prop-${p.code}` }, p.name),
      this.control(p, message),
      message);
    row.dataset.code = p.code;
    row.dataset.name = p.name;
    this.rows.set(p.code, row);
    return row;
  }

  control(p, message) {
    const id = `prop-${p.code}`;
    const send = (raw) => this.send(p.code, raw, message);
    switch (p.control) {
      case 'select': {
        const select = el('select', { id, onchange: () => send(select.value) },
          p.choices.map((c) => el('option', { value: String(c.raw) }, shorten(c.text))));
        select.value = String(p.value.raw);
        return select;
      }
      case 'range': {
        const shown = el('output', { htmlFor: id }, shorten(p.value.text));
        const slider = el('input', {
          id, type: 'range', min: p.minimum.raw, max: p.maximum.raw, step: p.step, value: p.value.raw,
          oninput: () => { shown.textContent = slider.value; },
          onchange: () => send(slider.value),
        });
        return el('span', { className: 'range' },
          el('small', {}, shorten(p.minimum.text)), slider, el('small', {}, shorten(p.maximum.text)), shown);
      }
      case 'text': {
        const input = el('input', { id, type: 'text', value: String(p.value.raw), onchange: () => send(input.value) });
        return input;
      }
      default:
        return el('span', { id, className: 'readonly' }, p.value ? shorten(p.value.text) : '',
          el('small', {}, p.control === 'readonly' ? ' read-only' : ''));
    }
  }

  async send(code, raw, message) {
    message.textContent = 'sending…';
    message.className = 'message';
    try {
      const after = await api(`/api/cameras/${this.camera}/properties/${code}`, { method: 'POST', body: { raw: String(raw) } });
      this.replace(after);
    } catch (error) {
      // The camera refused: its word, and the value it still holds.
      if (error.body && error.body.code !== undefined) this.replace(error.body);
      else await this.restore(code, error.message);
    }
  }

  replace(p) {
    const old = this.rows.get(p.code);
    const row = this.row(p);
    const message = row.querySelector('.message');
    if (p.error) message.className = 'message error';
    else message.textContent = 'set';
    if (old) old.replaceWith(row);
  }

  // The change did not reach the camera: the control goes back to the value
  // the camera holds (when it can be read), with the reason beside it.
  async restore(code, reason) {
    try {
      const all = await api(`/api/cameras/${this.camera}/properties`);
      const p = all.find((q) => q.code === code);
      if (p) this.replace({ ...p, error: reason });
    } catch (error) {
      // The camera cannot be read either: the reason stays, the row is redrawn when it is back.
    }
    const row = this.rows.get(code);
    const message = row && row.querySelector('.message');
    if (message) {
      message.textContent = reason;
      message.className = 'message error';
    }
  }

  async refresh(code) {
    if (!this.rows.has(code)) return this.load();
    try {
      const all = await api(`/api/cameras/${this.camera}/properties`);
      const p = all.find((q) => q.code === code);
      if (p) this.rows.get(code).replaceWith(this.row(p));
    } catch (error) {
      // The next change tells again.
    }
  }
}
