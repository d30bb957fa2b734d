// The camera panel: what the camera is, its battery and storages, and its
// events as they arrive.
import { $, el, humanSize } from './dom.js';

const kEventsShown = 200;

export function showSummary(summary) {
  $('camera-name').replaceChildren(summary.model || summary.name,
    summary.model && summary.model !== summary.name ? el('small', {}, summary.name) : '');
  $('battery').textContent = summary.battery ? `battery ${summary.battery}` : '';
  const facts = [
    ['Model', summary.model], ['Maker', summary.manufacturer], ['Version', summary.version],
    ['Serial number', summary.serial], ['Battery', summary.battery || 'unknown'], ['Saving to', summary.outputFolder],
  ];
  $('camera-facts').replaceChildren(...facts.flatMap(([term, value]) => [el('dt', {}, term), el('dd', {}, value || '')]));
  $('storages').replaceChildren(...summary.storages.map((s) => {
    const used = s.capacity ? Math.round(100 * (1 - s.free / s.capacity)) : 0;
    return el('li', {},
      el('strong', {}, s.description || s.label || s.hex),
      ` ${humanSize(s.free)} free of ${humanSize(s.capacity)}`,
      el('meter', { min: 0, max: 100, value: used, title: `${used}% used` }));
  }));
}

export function addEvent(message) {
  const time = new Date(message.time).toLocaleTimeString();
  let text;
  switch (message.type) {
    case 'event': text = `${message.name} (${message.code}) ${message.value}`; break;
    case 'image': text = `new picture ${message.name} → ${message.file || ''}`; break;
    case 'capture': text = `capture ${message.state}`; break;
    case 'property': text = `property 0x${Number(message.code).toString(16).padStart(4, '0')} changed`; break;
    case 'error': text = `error: ${message.message}`; break;
    case 'liveview': text = message.error || 'live view back'; break;
    case 'connection': text = `camera ${message.state}`; break;
    default: return;
  }
  const list = $('events');
  list.prepend(el('li', { className: message.type }, el('time', {}, time), ' ', text));
  while (list.children.length > kEventsShown) list.lastChild.remove();
}
