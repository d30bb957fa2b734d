// The page: one camera's view (the first, or the one chosen in the camera
// list), wired to the server's event stream.
import { $, api, el, openSession, toast } from './dom.js';
import { LiveView } from './liveview.js';
import { CameraStream } from './stream.js';
import { Shots } from './shots.js';
import { Gallery } from './gallery.js';
import { Settings } from './settings.js';
import { addEvent, showSummary } from './camera_panel.js';

// Read by the browser tests, and handy in the console.
const stats = { frames: 0, fps: 0, lastFrameAt: 0, lastFrameBytes: 0, captureRequestedAt: null, shots: [], events: 0 };
window.ptpctlStats = stats;

function chosenCamera(count) {
  const index = Number(new URLSearchParams(location.search).get('camera') || 0);
  return Number.isInteger(index) && index >= 0 && index < count ? index : 0;
}

function listCameras(cameras, current) {
  const nav = $('cameras');
  if (cameras.length < 2) return;
  nav.replaceChildren(...cameras.map((c) => el('a', {
    href: `/?camera=${c.index}`,
    className: c.index === current ? 'current' : '',
  }, c.name)));
}

async function main() {
  await openSession();
  const cameras = await api('/api/cameras');
  const camera = chosenCamera(cameras.length);
  listCameras(cameras, camera);
  const base = `/api/cameras/${camera}`;
  const live = new LiveView(stats);
  const gallery = new Gallery(camera);
  const settings = new Settings(camera);
  const shots = new Shots(camera, stats, (handle) => gallery.details(handle));

  // What the badge shows: the camera's state as the server knows it
  // (connected, busy, reconnecting, gone) while the stream to the server is
  // up, else the stream's own.
  let streamState = 'connecting';
  let cameraState = 'connected';
  const showState = () => {
    const state = streamState === 'connected' ? cameraState : streamState;
    $('connection').textContent = state;
    $('connection').dataset.state = state;
    $('connection').className = state === 'connected' ? 'badge ok' : state === 'busy' ? 'badge busy' : 'badge';
    window.ptpctlStats.connection = state;
  };

  // Whichever tells first that the camera is back (its connection message,
  // or a summary read meanwhile), everything shown is read again.
  let healing = false;
  const setCameraState = (state) => {
    const wasAway = cameraState === 'reconnecting' || cameraState === 'gone';
    cameraState = state;
    showState();
    if (wasAway && (state === 'connected' || state === 'busy') && !healing) heal();
  };

  let lastEvent = 0;
  const refreshSummary = async () => {
    try {
      const summary = await api(`${base}/summary`);
      lastEvent = lastEvent || summary.lastEvent;
      if (summary.state) setCameraState(summary.state);
      else showState();
      showSummary(summary);
      gallery.setStorages(summary.storages);
    } catch (error) {
      toast(`Camera: ${error.message}`);
    }
  };
  await refreshSummary();
  settings.load();

  // Back from reconnecting: everything shown is read again, no reload needed.
  // The camera may need a moment after it is back: a few tries, a second apart.
  const heal = async () => {
    healing = true;
    try {
      gallery.changed();
      for (let attempt = 0; attempt < 10; attempt += 1) {
        await refreshSummary();
        if (await settings.load()) return;
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
    } finally {
      healing = false;
    }
  };
  const onCameraState = (state) => setCameraState(state);
  const onState = (state) => {
    const wasDown = streamState !== 'connected';
    streamState = state;
    showState();
    if (wasDown && state === 'connected' && lastEvent) heal();
  };
  const onMessage = (message) => {
    stats.events += 1;
    addEvent(message);
    switch (message.type) {
      case 'image':
        shots.add(message);
        gallery.changed();
        refreshSummary();
        break;
      case 'capture':
        shots.captureState(message.state);
        live.setPaused(message.state === 'started');
        onCameraState(message.state === 'started' ? 'busy' : cameraState === 'busy' ? 'connected' : cameraState);
        break;
      case 'connection':
        onCameraState(message.state);
        break;
      case 'property':
        settings.refresh(message.code);
        break;
      case 'event':
        if (message.name === 'ObjectRemoved' || message.name === 'ObjectInfoChanged') gallery.changed();
        if (message.name === 'StorageInfoChanged' || message.name === 'StoreAdded' || message.name === 'StoreRemoved') refreshSummary();
        break;
      case 'error':
        toast(message.message);
        break;
      case 'liveview':
        live.setState(message.error ? `live view unavailable: ${message.error}` : 'live');
        break;
      default:
        break;
    }
  };
  // From here on: what happened before the page opened is not news.
  new CameraStream(camera, lastEvent, { onFrame: (jpeg) => live.show(jpeg), onMessage, onState }).start();
}

main().catch((error) => toast(`The page could not start: ${error.message}`));
