// Uploads in headless chromium: a file chosen in the upload form is stored
// and named in the done line, the same name again gets a numbered name, and
// the download of a Japanese name is suggested under that name.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, startHearth } from './harness.mjs';

const ALBUM = '写真アルバム.zip';
const NUMBERED = '写真アルバム0.zip';
const USER = { username: 'alice', password: 'secret' };
// Only alice, who may read and upload: the folder asks for her login, so the
// browser sends it.
const ACCESS_FILE = 'alice\tsecret\t@ru\r\n';

// Blanks written as &nbsp; read back as U+00A0.
const plain = (text) => text.replace(/\u00a0/g, ' ');

let work;
let srv;
let browser;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-upload-'));
  fs.mkdirSync(path.join(work, 'chosen'));
  srv = await startHearth();
  fs.mkdirSync(path.join(srv.public, 'up'));
  fs.writeFileSync(path.join(srv.public, 'up', 'hearthauth.txt'), ACCESS_FILE);
  browser = await launchChromium();
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (srv) assert.equal(await srv.stop(), 0);
  } finally {
    if (srv) await srv.cleanup();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  }
});

// Chooses `content` as a file named ALBUM in the form and sends it; the done
// line's text.
async function uploadThroughTheForm(page, content) {
  const chosen = path.join(work, 'chosen', ALBUM);
  fs.writeFileSync(chosen, content);
  await page.goto(srv.url('/up/?func=uploadform'));
  assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
  assert.equal(await page.title(), 'アップロードフォーム');
  await page.locator('input[name="filedata"]').setInputFiles(chosen);
  await Promise.all([page.waitForURL(/\?func=upload$/), page.locator('input[type="submit"]').click()]);
  const text = plain(await page.locator('.clfindform p').first().innerText());
  return text.split('\n')[0].trim();
}

test('the form stores a chosen file, then a numbered one, and the download keeps the name', async () => {
  const context = await browser.newContext({ httpCredentials: USER, acceptDownloads: true });
  const page = await context.newPage();
  try {
    assert.equal(await uploadThroughTheForm(page, 'first album'), `アップロード完了 [ ${ALBUM} ]`);
    assert.equal(fs.readFileSync(path.join(srv.public, 'up', ALBUM), 'utf8'), 'first album');
    // The form comes again below the done line.
    assert.equal(await page.locator('input[name="filedata"]').count(), 1);

    assert.equal(await uploadThroughTheForm(page, 'second album'), `アップロード完了 [ ${NUMBERED} ]`);
    assert.equal(fs.readFileSync(path.join(srv.public, 'up', NUMBERED), 'utf8'), 'second album');

    // The listing links the stored file; its download is suggested under its
    // own name.
    await page.goto(srv.url('/up/'));
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('link', { name: ALBUM, exact: true }).click(),
    ]);
    assert.equal(download.suggestedFilename(), ALBUM);
    const saved = path.join(work, 'saved.zip');
    await download.saveAs(saved);
    assert.equal(fs.readFileSync(saved, 'utf8'), 'first album');
  } finally {
    await context.close();
  }
});
