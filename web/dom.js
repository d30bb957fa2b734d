// DOM and server helpers. Camera text only ever reaches the page as text
// nodes: el() never parses HTML.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else if (name in node && name !== 'list') node[name] = value;
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function $(id) {
  return document.getElementById(id);
}

// This run's token arrives in the address's fragment (#token=…), which no
// browser sends to a server; the tab keeps it in its session storage (this
// origin's alone, port included) and sends it as a header, never as a
// cookie, which a browser would send to every port of the host.
const kTokenKey = 'ptpctl-token';
(() => {
  const given = new URLSearchParams(location.hash.slice(1)).get('token');
  if (given) {
    sessionStorage.setItem(kTokenKey, given);
    history.replaceState(null, '', location.pathname + location.search);
  }
})();
let viewKey = '';

export function authHeaders() {
  const token = sessionStorage.getItem(kTokenKey);
  return token ? { Authorization: `Bearer ${token}` } : {};
}

// The view key, for what images and links fetch without a header: it reads
// thumbnails, files and the live view, and drives nothing.
export async function openSession() {
  if (!sessionStorage.getItem(kTokenKey)) throw new Error('open the address that ptpctl web printed (it holds this run\'s token)');
  viewKey = (await api('/api/session')).viewKey;
}

export function viewUrl(path, query = '') {
  return `${path}?${query ? `${query}&` : ''}key=${encodeURIComponent(viewKey)}`;
}

export class RequestError extends Error {
  constructor(message, status, body) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

export async function api(path, options = {}) {
  const init = { method: options.method || 'GET', headers: authHeaders() };
  if (options.body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(options.body);
  }
  const response = await fetch(path, init);
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new RequestError(body.error || `${response.status} ${response.statusText}`, response.status, body);
  return body;
}

export function humanSize(bytes) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = Number(bytes);
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]}`;
}

export function formatDate(iso) {
  if (!iso) return '';
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleString();
}

let toastTimer = 0;
export function toast(message) {
  const node = $('toast');
  node.textContent = message;
  node.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { node.hidden = true; }, 6000);
}
