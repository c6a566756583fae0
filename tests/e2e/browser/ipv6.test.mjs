// The folder listing in headless chromium over IPv6: hearthd with ListenIPv6
// on, reached at http://[::1]:PORT/, and a click into a folder.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, startHearth } from './harness.mjs';

let root;
let srv;
let browser;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-v6-'));
  fs.mkdirSync(path.join(root, 'ソフト'));
  fs.writeFileSync(path.join(root, 'ソフト', 'readme.txt'), 'readme over v6\n');
  srv = await startHearth({ public: root, settings: { ListenIPv6: 1, ReverseLookup: 0 } });
  browser = await launchChromium();
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (srv) assert.equal(await srv.stop(), 0);
  } finally {
    if (srv) await srv.cleanup();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the listing at [::1] and a click into a folder', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(`http://[::1]:${srv.port}/`);
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), 'TOP');
    await Promise.all([page.waitForURL(/\/%83%5C%83t%83g\/\?sort=0$/), page.getByRole('link', { name: 'ソフト' }).click()]);
    assert.equal(await page.title(), 'ソフト');
    await Promise.all([page.waitForURL(/readme\.txt$/), page.getByRole('link', { name: 'readme.txt' }).click()]);
    assert.equal((await page.locator('body').innerText()).trim(), 'readme over v6');
    assert.match(new URL(page.url()).hostname, /^\[::1\]$/);
  } finally {
    await page.close();
  }
  assert.ok(srv.logLines().some((l) => l.address === '::1'));
});
