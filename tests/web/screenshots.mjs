// Screenshots of the page on the virtual camera for the documentation:
// node screenshots.mjs OUTPUT-FOLDER (scripts/screenshots.sh runs it).
import { join } from 'node:path';
import { Rig } from './harness.mjs';

const folder = process.argv[2];
const rig = new Rig({ ptpctl: process.env.PTPCTL, scratch: process.env.WEB_TEST_SCRATCH, bulkFiles: 40 });
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
try {
  await rig.start();
  const page = rig.page;
  await page.goto(rig.url, { waitUntil: 'networkidle2' }).catch(() => {});  // the live view never idles
  await page.waitForFunction(() => window.ptpctlStats.frames > 10);
  await page.click('#capture');
  await page.waitForFunction(() => window.ptpctlStats.shots.length === 1);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.ptpctlStats.shots.length === 2);
  await settle(1500);
  await page.screenshot({ path: join(folder, 'web.png') });
  for (const name of ['DCIM', 'BULK']) {
    await page.evaluate((n) => [...document.querySelectorAll('#tiles .tile.folder')].find((t) => t.textContent === n).click(), name);
    await page.waitForFunction((n) => document.getElementById('path').textContent.endsWith(`${n}/`), {}, name);
  }
  await page.evaluate(() => document.querySelector('#tiles .tile:not(.folder)').click());
  await page.waitForSelector('#details:not([hidden])');
  await page.evaluate(() => document.getElementById('gallery').scrollIntoView());
  await settle(1500);
  await page.screenshot({ path: join(folder, 'web-gallery.png') });
  console.log(`wrote ${join(folder, 'web.png')} and ${join(folder, 'web-gallery.png')}`);
} finally {
  await rig.close();
}
