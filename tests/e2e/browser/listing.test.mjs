// Folder listings in headless chromium: the Shift_JIS page with its Japanese
// labels, navigation by clicking, and names built to inject script that stay
// text.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, startHearth } from './harness.mjs';

const SOFT = 'ソフト';
const SCHEDULE = '予定表.txt';
const EVIL_FILE = '<img src=x onerror=alert(1)>.txt';
const EVIL_FOLDER = '"><svg onload=alert(2)>';
const EVIL_URL_FILE = 'script.url';
const CONTROL_FILE = 'line\nbreak.txt';

// Blanks in names are written as &nbsp;, which the page shows as U+00A0.
const plain = (text) => text.replace(/\u00a0/g, ' ');

let fixture;
let srv;
let browser;

function makeFixture() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-listing-'));
  const pub = path.join(root, 'public');
  fs.mkdirSync(path.join(pub, SOFT), { recursive: true });
  fs.writeFileSync(path.join(pub, SOFT, 'readme.txt'), 'readme in soft\n');
  fs.writeFileSync(path.join(pub, SCHEDULE), 'schedule\n');
  fs.mkdirSync(path.join(pub, SOFT, 'ctl'));
  fs.writeFileSync(path.join(pub, SOFT, 'ctl', CONTROL_FILE), 'control\n');
  const evil = path.join(pub, 'evil');
  fs.mkdirSync(path.join(evil, EVIL_FOLDER), { recursive: true });
  fs.writeFileSync(path.join(evil, EVIL_FOLDER, 'inside.txt'), 'inside\n');
  fs.writeFileSync(path.join(evil, EVIL_FILE), 'harmless\n');
  fs.writeFileSync(path.join(evil, EVIL_URL_FILE), '[InternetShortcut]\r\nURL=javascript:alert(3)\r\n');
  return { root, pub };
}

before(async () => {
  fixture = makeFixture();
  srv = await startHearth({ public: fixture.pub });
  browser = await launchChromium();
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (srv) assert.equal(await srv.stop(), 0);
  } finally {
    if (srv) await srv.cleanup();
    if (fixture) fs.rmSync(fixture.root, { recursive: true, force: true });
  }
});

// A new page that records every dialog (and dismisses it, so nothing hangs).
async function watchedPage() {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  return { page, dialogs };
}

test('the root page is Shift_JIS with its Japanese labels intact', async () => {
  const { page } = await watchedPage();
  try {
    await page.goto(srv.url('/'));
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), 'TOP');
    const sortBar = await page.locator('.clsorttype').first().innerText();
    assert.equal(sortBar.trim(), '名前順/日付順/種類順');
    const names = await page.locator('.clfolder a, .clfile a').allInnerTexts();
    assert.deepEqual(names, ['evil', SOFT, SCHEDULE]);
    assert.match(await page.locator('.clfoldertotal').innerText(), /\[ファイル\]1\s\[フォルダ\]2\s\[サイズ\]9\/9bytes/);
  } finally {
    await page.close();
  }
});

test('clicking into a folder and onto a file', async () => {
  const { page } = await watchedPage();
  try {
    await page.goto(srv.url('/'));
    await Promise.all([page.waitForURL(/\/%83%5C%83t%83g\/\?sort=0$/), page.getByRole('link', { name: SOFT }).click()]);
    assert.equal(await page.title(), SOFT);
    assert.equal(plain(await page.locator('.cllocbar').first().innerText()).trim(), `TOP/ ${SOFT}/`);
    await Promise.all([page.waitForURL(/readme\.txt$/), page.getByRole('link', { name: 'readme.txt' }).click()]);
    assert.equal((await page.locator('body').innerText()).trim(), 'readme in soft');
    await page.goBack();
    await Promise.all([page.waitForURL(/\/$/), page.locator('.cllocbar').first().getByRole('link', { name: 'TOP/' }).click()]);
    await Promise.all([page.waitForURL(/%97%5C%92%E8%95%5C\.txt$/), page.getByRole('link', { name: SCHEDULE }).click()]);
    assert.equal((await page.locator('body').innerText()).trim(), 'schedule');
  } finally {
    await page.close();
  }
});

test('names that look like markup stay text, and no dialog opens', async () => {
  const { page, dialogs } = await watchedPage();
  try {
    await page.goto(srv.url('/evil/'));
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    // Nothing from the names became an element or a handler.
    assert.equal(await page.locator('svg').count(), 0);
    assert.equal(await page.locator('img[onerror], [onload]').count(), 0);
    assert.equal(await page.locator('a[href^="javascript:" i]').count(), 0);
    const texts = await page.locator('.clfolder, .clfile, .clurl').allInnerTexts();
    assert.deepEqual(texts.map(plain), [EVIL_FOLDER, EVIL_FILE, 'script']);

    // The Internet shortcut is text, not a link; clicking it does nothing.
    assert.equal(await page.locator('.clurl a').count(), 0);
    await page.locator('.clurl').click();

    // The file opens as itself.
    await Promise.all([page.waitForURL(/\.txt$/), page.getByRole('link', { name: EVIL_FILE }).click()]);
    assert.equal((await page.locator('body').innerText()).trim(), 'harmless');
    await page.goBack();

    // The folder opens, with its name as the title and in the location bar.
    await Promise.all([page.waitForURL(/\?sort=0$/), page.getByRole('link', { name: EVIL_FOLDER }).click()]);
    assert.equal(plain(await page.title()), EVIL_FOLDER);
    assert.equal(plain(await page.locator('h1').innerText()).trim(), EVIL_FOLDER);
    assert.equal(plain(await page.locator('.cllocbar').first().innerText()).trim(), `TOP/ evil/ ${EVIL_FOLDER}/`);
    assert.equal(await page.locator('svg').count(), 0);
    assert.deepEqual(await page.locator('.clfile a').allInnerTexts(), ['inside.txt']);

    assert.deepEqual(dialogs, []);
  } finally {
    await page.close();
  }
});

test('a name with a control byte reads as its hex code and still opens', async () => {
  const { page } = await watchedPage();
  try {
    await page.goto(srv.url('/%83%5C%83t%83g/ctl/'));
    assert.deepEqual(await page.locator('.clfile a').allInnerTexts(), ['line\\x0Abreak.txt']);
    await Promise.all([page.waitForURL(/line%0Abreak\.txt$/), page.locator('.clfile a').click()]);
    assert.equal((await page.locator('body').innerText()).trim(), 'control');
  } finally {
    await page.close();
  }
});
