// Names in headless chromium, with Utf8Names 0 and 1: files whose names the
// Shift_JIS form can't hold, or that hold a ";", go up through the form and
// come back listed, found and downloaded under their own names, byte for
// byte; ソフト表.txt and 一覧表 (0x5C bytes in Shift_JIS) are saved under
// their names from Content-Disposition.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, startHearth } from './harness.mjs';

const UPLOADS = ['café_😀.txt', '한국어.txt', 'a;b.txt', '報告書.txt'];
const BACKSLASH_NAMES = ['ソフト表.txt', '一覧表'];
// Everybody may read and upload in up/.
const ACCESS_FILE = '*\t*\t@ru\r\n';

// Blanks written as &nbsp; read back as U+00A0.
const plain = (text) => text.replace(/\u00a0/g, ' ');

let work;
let browser;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-names-'));
  browser = await launchChromium();
});

after(async () => {
  try {
    if (browser) await browser.close();
  } finally {
    if (work) fs.rmSync(work, { recursive: true, force: true });
  }
});

// A server with the search on and Utf8Names as given; its public folder
// holds up/ for uploads and the two names with 0x5C bytes.
async function serverWith(utf8) {
  const srv = await startHearth({ settings: { UseFuncFind: 1, Utf8Names: utf8 } });
  fs.mkdirSync(path.join(srv.public, 'up'));
  fs.writeFileSync(path.join(srv.public, 'up', 'hearthauth.txt'), ACCESS_FILE);
  for (const name of BACKSLASH_NAMES) fs.writeFileSync(path.join(srv.public, name), `content of ${name}\n`);
  return srv;
}

async function stop(srv) {
  try {
    assert.equal(await srv.stop(), 0);
  } finally {
    await srv.cleanup();
  }
}

// Saves the link named `name` on the page through an Alt-click download;
// the name chromium suggests and the bytes.
async function download(page, name) {
  const [got] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('link', { name, exact: true }).click({ modifiers: ['Alt'] }),
  ]);
  const saved = path.join(work, `saved-${Date.now()}`);
  await got.saveAs(saved);
  return { name: got.suggestedFilename(), bytes: fs.readFileSync(saved) };
}

for (const utf8 of [0, 1]) {
  test(`uploads of any name come back under it (Utf8Names ${utf8})`, async () => {
    const srv = await serverWith(utf8);
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    try {
      const chosen = fs.mkdtempSync(path.join(work, 'chosen-'));
      // ASCII contents: a text/plain page without a charset is read as
      // windows-1252.
      const contentOf = (name) => `content ${UPLOADS.indexOf(name)}\n`;
      for (const name of UPLOADS) {
        const content = contentOf(name);
        fs.writeFileSync(path.join(chosen, name), content);
        await page.goto(srv.url('/up/?func=uploadform'));
        await page.locator('input[name="filedata"]').setInputFiles(path.join(chosen, name));
        await Promise.all([page.waitForURL(/\?func=upload$/), page.locator('input[type="submit"]').click()]);
        const done = plain(await page.locator('.clfindform p').first().innerText()).split('\n')[0].trim();
        assert.equal(done, `アップロード完了 [ ${name} ]`);
        assert.equal(fs.readFileSync(path.join(srv.public, 'up', name), 'utf8'), content);
      }
      assert.deepEqual(fs.readdirSync(path.join(srv.public, 'up')).sort(), [...UPLOADS, 'hearthauth.txt'].sort());

      await page.goto(srv.url('/up/'));
      for (const name of UPLOADS) {
        const got = await download(page, name);
        assert.equal(got.name, name);
        assert.equal(got.bytes.toString('utf8'), contentOf(name));
      }

      for (const name of UPLOADS) {
        await page.goto(srv.url('/up/?func=findform'));
        await page.locator('input[name="keyword"]').fill(name);
        await Promise.all([page.waitForURL(/func=findresult/), page.getByRole('button', { name: '検索' }).click()]);
        assert.deepEqual(await page.locator('.clfindresult li a').allInnerTexts(), [`/up/${name}`]);
        await Promise.all([page.waitForURL(/\/up\/[^?]+$/), page.locator('.clfindresult li a').click()]);
        assert.equal((await page.locator('body').innerText()).trim(), contentOf(name).trim());
      }
    } finally {
      await context.close();
      await stop(srv);
    }
  });

  test(`names with 0x5C bytes are saved under their names (Utf8Names ${utf8})`, async () => {
    const srv = await serverWith(utf8);
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    try {
      await page.goto(srv.url('/'));
      for (const name of BACKSLASH_NAMES) {
        const got = await download(page, name);
        assert.equal(got.name, name);
        assert.equal(got.bytes.toString('utf8'), `content of ${name}\n`);
      }
    } finally {
      await context.close();
      await stop(srv);
    }
  });
}
