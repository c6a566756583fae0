// A chat board in headless chromium: posts typed in the page and sent with
// its button, the name kept in its field as typed (blanks and "&" come back
// as they were, never as no-break spaces), and the reload button keeping the
// message typed so far without posting it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { encodeSjis, launchChromium, startHearth } from './harness.mjs';

const BOARD = '会議室.hearthchat';
const NAME = '山田 & 花子';
// Blanks in posts are written as &nbsp;, which the page shows as U+00A0.
const plain = (text) => text.replace(/\u00a0/g, ' ');

let srv;
let browser;
let boardPath;

before(async () => {
  srv = await startHearth({ settings: { UseChat: 1 } });
  boardPath = path.join(srv.public, BOARD);
  fs.writeFileSync(boardPath, '');
  browser = await launchChromium();
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (srv) assert.equal(await srv.stop(), 0);
  } finally {
    if (srv) await srv.cleanup();
  }
});

function boardLines() {
  const data = fs.readFileSync(boardPath);
  const text = data.toString('latin1');
  assert.ok(text === '' || text.endsWith('\r\n'));
  return text === '' ? [] : text.slice(0, -2).split('\r\n').map((l) => Buffer.from(l, 'latin1'));
}

// Presses one of the form's buttons and waits for the page it brings.
async function press(page, label) {
  await Promise.all([page.waitForNavigation(), page.click(`input[type=submit][value="${label}"]`)]);
}

test('posts typed in the page, the name kept as typed, the reload keeping the message', async () => {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  try {
    await page.goto(srv.url(`/${BOARD}`));
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), '会議室');
    assert.equal(await page.locator('.clchatposts').innerText(), '発言がまだありません。');

    await page.fill('input[name=chatname]', NAME);
    await page.fill('input[name=chatmessage]', 'こんにちは <b>世界</b>');
    await press(page, '発言');
    assert.equal(await page.inputValue('input[name=chatname]'), NAME);
    assert.equal(await page.inputValue('input[name=chatmessage]'), '');
    assert.equal(plain(await page.locator('.clchatname').first().innerText()), `${NAME}: `);
    assert.equal(plain(await page.locator('.clchatmessage').first().innerText()).trim(),
                 'こんにちは <b>世界</b>');

    // The name goes out again as it came back into its field.
    await page.fill('input[name=chatmessage]', '二つ目');
    await press(page, '発言');
    const lines = boardLines();
    assert.equal(lines.length, 2);
    const names = lines.map((l) => l.toString('latin1').split('\t')[2]);
    const stored = encodeSjis('山田&nbsp;&amp;&nbsp;花子').toString('latin1');
    assert.deepEqual(names, [stored, stored]);
    assert.deepEqual(await page.locator('.clchatmessage').allInnerTexts(),
                     ['二つ目\u00a0', 'こんにちは\u00a0<b>世界</b>\u00a0']);

    // The reload button shows the board and keeps the text typed so far.
    await page.fill('input[name=chatmessage]', 'まだ途中 & "続く"');
    await press(page, 'リロード');
    assert.equal(await page.inputValue('input[name=chatmessage]'), 'まだ途中 & "続く"');
    assert.equal(await page.inputValue('input[name=chatname]'), NAME);
    assert.equal(boardLines().length, 2);
    assert.equal(await page.locator('.clchatline').count(), 2);
    assert.deepEqual(dialogs, []);
  } finally {
    await page.close();
  }
});
