// Starts what the browser tests and the screenshot script look at: the
// virtual camera served over PTP/IP (so that a second ptpctl can reach the
// same camera), `ptpctl web` on it, and Debian's chromium, headless.
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const kHtmlName = '<img src=x onerror=window.__injected=1>.JPG';

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// Resolves with the first match of pattern in the child's output.
function waitForOutput(child, pattern, what) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${seen}`)), 15000);
    const look = (chunk) => {
      seen += chunk;
      const match = pattern.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.on('error', (error) => reject(new Error(`${what} did not start: ${error.message}`)));
    child.on('exit', (code) => reject(new Error(`${what} exited with ${code}: ${seen}`)));
  });
}

// Ctrl-C, as a user stops it; resolves with the exit status.
function stop(child) {
  if (!child || child.exitCode !== null) return Promise.resolve(child ? child.exitCode : null);
  return new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve(code ?? signal));
    child.kill('SIGINT');
    setTimeout(() => child.kill('SIGKILL'), 5000).unref();
  });
}

export class Rig {
  constructor({ ptpctl, scratch, bulkFiles = 0 }) {
    this.ptpctl = ptpctl;
    this.scratch = scratch;
    this.bulkFiles = bulkFiles;
    this.storage = join(scratch, 'storage');
    this.output = join(scratch, 'output');
  }

  env() {
    return {
      ...process.env,
      HOME: this.scratch,
      PTPCLASS_LOCK_DIR: join(this.scratch, 'locks'),
      PTPCLASS_TRANSPORT_CONFIG: join(this.scratch, 'no-transport-config.json'),
      PTPCLASS_VIRTUAL_CAMERA: '0',
      PTPCLASS_USB: '0',  // the cameras on this machine's USB are not the test's
      PTPCLASS_PTPIP_CAMERAS: this.cameraPorts.map((port) => `127.0.0.1:${port}`).join(','),
    };
  }

  // Runs ptpctl against the same camera; { status, stdout, stderr }.
  run(...args) {
    try {
      const stdout = execFileSync(this.ptpctl, args, { env: this.env(), encoding: 'utf8', stdio: 'pipe', timeout: 30000 });
      return { status: 0, stdout, stderr: '' };
    } catch (error) {
      return { status: error.status, stdout: error.stdout || '', stderr: error.stderr || '' };
    }
  }

  async start() {
    rmSync(this.scratch, { recursive: true, force: true });
    mkdirSync(join(this.scratch, 'locks'), { recursive: true });
    mkdirSync(this.output, { recursive: true });
    this.cameras = [];
    this.cameraPorts = [];
    this.cameraStorages = [];
    this.cameraNames = [];
    await this.addCamera(this.storage);
    this.fillStorage();
    await this.startWeb();
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--window-size=1400,1000'];
    // Chromium refuses to start as root with its sandbox; users are not root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    this.browser = await puppeteer.launch({
      executablePath: findChromium(),
      headless: true,
      args,
      userDataDir: join(this.scratch, 'chromium-profile'),
      defaultViewport: { width: 1400, height: 1000 },
    });
    this.page = await this.browser.newPage();
    this.dialogs = [];
    this.page.on('dialog', (dialog) => {
      this.dialogs.push(dialog.message());
      dialog.accept();
    });
    this.pageErrors = [];
    this.page.on('pageerror', (error) => this.pageErrors.push(error.message));
  }

  // Another virtual camera on PTP/IP, listed after the ones before it.
  // Each announces a name of its own, as two real cameras of one model would
  // be told apart by their owners.
  async addCamera(storage) {
    const name = `Studio ${this.cameras.length + 1}`;
    const camera = spawn(this.ptpctl, ['serve', '--port', '0', '--storage', storage, '--name', name], { env: process.env });
    this.cameras.push(camera);
    this.cameraStorages = [...(this.cameraStorages || []), storage];
    this.cameraNames = [...(this.cameraNames || []), name];
    const [, port] = await waitForOutput(camera, /listening on [^\s]+:(\d+)/, 'ptpctl serve');
    this.cameraPorts.push(Number(port));
  }

  // The camera gone at once, as one whose battery died.
  async killCamera(index) {
    const camera = this.cameras[index];
    if (camera.exitCode !== null || camera.signalCode !== null) return;
    await new Promise((resolve) => {
      camera.once('exit', resolve);
      camera.kill('SIGKILL');
    });
  }

  // Switched on again: the same port and storage.
  async restartCamera(index) {
    const camera = spawn(this.ptpctl, ['serve', '--port', String(this.cameraPorts[index]), '--storage', this.cameraStorages[index],
      '--name', this.cameraNames[index]], { env: process.env });
    this.cameras[index] = camera;
    await waitForOutput(camera, /listening on /, 'ptpctl serve, again');
  }

  fillStorage() {
    // The camera's own samples, many more of them in a folder, and a file
    // whose name is HTML.
    const sample = join(this.storage, 'DCIM', '100VIRT', 'IMG_0001.JPG');
    copyFileSync(sample, join(this.storage, 'DCIM', '100VIRT', kHtmlName));
    if (this.bulkFiles) {
      const bulk = join(this.storage, 'DCIM', 'BULK');
      mkdirSync(bulk, { recursive: true });
      for (let i = 1; i <= this.bulkFiles; i += 1) {
        copyFileSync(sample, join(bulk, `B${String(i).padStart(5, '0')}.JPG`));
      }
    }
    writeFileSync(join(this.scratch, 'no-transport-config.json'), '{}');
  }

  // options go before the command (--camera), webOptions after it (--filename).
  async startWeb(options = [], webOptions = []) {
    // Run from the scratch folder so that the page names the output folder as a user's would.
    // PTPCTL_WEB (say, a wrapper running ptpctl.exe under Wine) serves the
    // page; the camera and the second ptpctl stay the host's.
    const web = process.env.PTPCTL_WEB || this.ptpctl;
    this.web = spawn(web, [...options, 'web', '--port', '0', '-o', 'output', ...webOptions],
      { env: this.env(), cwd: this.scratch });
    this.webOutput = '';
    this.web.stderr.on('data', (chunk) => { this.webOutput += chunk; });
    const [url] = await waitForOutput(this.web, /http:\/\/\S+/, 'ptpctl web');
    this.url = url;
    this.origin = new URL(url).origin;
    this.token = new URLSearchParams(new URL(url).hash.slice(1)).get('token');
  }

  async stopWeb() {
    const status = await stop(this.web);
    this.web = null;
    return status;
  }

  async close() {
    if (this.browser) await this.browser.close();
    await stop(this.web);
    await Promise.all(this.cameras.map(stop));
  }
}
