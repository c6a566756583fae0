// ModernPages in headless chromium: three files dropped on a folder page's
// upload area are sent one by one with a progress bar each and stored under
// their names; a file over the limit is refused before a byte is sent; the
// plain form still uploads without the script; the search box finds a name;
// a chat post followed by a reload is one line on the board; and a folder
// page at a phone's width fits the screen.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, startHearth } from './harness.mjs';

const MAX_POST = 1048576;
const BOARD = '広場.hearthchat';
const FRUIT = 'りんごの記録.txt';
// Everyone may read and upload in 箱/.
const UPLOAD_ACCESS = '*\t*\t@ru\r\n';
const DROPPED = [
  ['一つ目.txt', 200000],
  ['二つ目.bin', 300000],
  ['three.txt', 10],
];
// Blanks written as &nbsp; read back as U+00A0.
const plain = (text) => text.replace(/\u00a0/g, ' ');

let srv;
let browser;
let box;

before(async () => {
  srv = await startHearth({
    settings: { ModernPages: 1, UseFuncFind: 1, UseChat: 1, MaxPostSize: MAX_POST },
  });
  box = path.join(srv.public, '箱');
  fs.mkdirSync(box);
  fs.writeFileSync(path.join(box, 'hearthauth.txt'), UPLOAD_ACCESS);
  fs.mkdirSync(path.join(srv.public, '果物'));
  fs.writeFileSync(path.join(srv.public, '果物', FRUIT), 'apple');
  fs.writeFileSync(path.join(srv.public, BOARD), '');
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

// Drops files made in the page (name, size in bytes of "A") on the upload
// area.
async function dropFiles(page, files) {
  const transfer = await page.evaluateHandle((list) => {
    const dt = new DataTransfer();
    for (const [name, size] of list) dt.items.add(new File([new Uint8Array(size).fill(65)], name));
    return dt;
  }, files);
  await page.dispatchEvent('form.cluploadarea', 'drop', { dataTransfer: transfer });
}

function stored() {
  return fs.readdirSync(box).filter((n) => n !== 'hearthauth.txt').sort();
}

test('three dropped files are sent one by one with a progress bar each', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(srv.url('/箱/'));
    assert.match(await page.locator('.cldrophint').innerText(), /ドロップできます.*おおよそ1MBまで/);
    // Every value a bar showed, to see the progress move.
    await page.evaluate(() => {
      window.seen = [];
      new MutationObserver(() => {
        for (const bar of document.querySelectorAll('.cluploaditem progress')) window.seen.push(bar.value);
      }).observe(document.querySelector('.cluploadarea'), { subtree: true, childList: true, attributes: true });
    });
    await dropFiles(page, DROPPED);
    await page.locator('.cluploaddone').nth(2).waitFor();
    const rows = await page.locator('.cluploaditem').evaluateAll((items) => items.map((item) => ({
      name: item.querySelector('.cluploadname').textContent,
      bar: item.querySelector('progress').value,
      state: item.querySelector('.cluploadstate').textContent,
    })));
    assert.deepEqual(rows, DROPPED.map(([name]) => ({ name, bar: 100, state: '完了' })));
    assert.ok(await page.evaluate(() => window.seen.some((v) => v > 0)));
    assert.deepEqual(stored(), DROPPED.map(([name]) => name).sort());
    for (const [name, size] of DROPPED) {
      assert.equal(fs.readFileSync(path.join(box, name)).toString(), 'A'.repeat(size));
    }
    // The way to see them in the listing.
    await page.locator('.cluploadrefresh').click();
    for (const [name] of DROPPED) await page.getByRole('link', { name, exact: true }).waitFor();
  } finally {
    await page.close();
    for (const name of stored()) fs.rmSync(path.join(box, name));
  }
});

test('a file over the limit is refused before a byte is sent', async () => {
  const page = await browser.newPage();
  const posts = [];
  page.on('request', (request) => { if (request.method() === 'POST') posts.push(request.url()); });
  try {
    await page.goto(srv.url('/箱/'));
    await dropFiles(page, [['大きい.bin', MAX_POST + 1], ['小さい.txt', 5]]);
    await page.locator('.cluploaddone').waitFor();
    const failed = page.locator('.cluploadfailed');
    assert.equal(await failed.locator('.cluploadname').innerText(), '大きい.bin');
    assert.equal(await failed.locator('.cluploadstate').innerText(), '大きすぎるので送りません(おおよそ1MBまで)');
    assert.equal(posts.length, 1);
    assert.deepEqual(stored(), ['小さい.txt']);
  } finally {
    await page.close();
    for (const name of stored()) fs.rmSync(path.join(box, name));
  }
});

test('without the script the upload area is the plain form', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  const chosen = path.join(srv.root, '手紙.txt');
  fs.writeFileSync(chosen, 'plain form');
  try {
    await page.goto(srv.url('/箱/'));
    assert.equal(await page.locator('.cldrophint').count(), 0);
    await page.locator('.cluploadarea input[name="filedata"]').setInputFiles(chosen);
    await Promise.all([page.waitForURL(/\?func=upload$/), page.locator('.cluploadarea input[type="submit"]').click()]);
    assert.match(plain(await page.locator('.clfindform p').first().innerText()), /アップロード完了 \[ 手紙\.txt \]/);
    assert.deepEqual(stored(), ['手紙.txt']);
  } finally {
    await context.close();
    for (const name of stored()) fs.rmSync(path.join(box, name));
  }
});

test('the search box of a folder page finds a name below it', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(srv.url('/'));
    await page.locator('.clsearchbox input[name="keyword"]').fill('りんご');
    await Promise.all([page.waitForURL(/func=findresult/), page.locator('.clsearchbox input[type="submit"]').click()]);
    await page.getByRole('link', { name: FRUIT }).waitFor();
  } finally {
    await page.close();
  }
});

test('a chat post and then a reload is one line on the board', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(srv.url('/' + BOARD));
    await page.locator('input[name="chatname"]').fill('花子');
    await page.locator('input[name="chatmessage"]').fill('こんにちは');
    await Promise.all([page.waitForURL(/chatname=/), page.locator('input[value="発言"]').click()]);
    await page.reload();
    assert.equal(await page.locator('.clchatline').count(), 1);
    assert.equal(plain(await page.locator('.clchatmessage').innerText()).trim(), 'こんにちは');
    // The name stays in its field; the message field is empty again.
    assert.equal(await page.locator('input[name="chatname"]').inputValue(), '花子');
    assert.equal(await page.locator('input[name="chatmessage"]').inputValue(), '');
    const lines = fs.readFileSync(path.join(srv.public, BOARD)).toString('latin1').split('\r\n');
    assert.equal(lines.length, 2);
  } finally {
    await page.close();
  }
});

test('a folder page at a phone\'s width fits the screen', async () => {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  fs.writeFileSync(path.join(box, 'とても長い名前のファイル_2024年度_会議資料_最終版_確定.pdf'), 'x'.repeat(4096));
  try {
    await page.goto(srv.url('/箱/'));
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide`);
    const screenshot = process.env.HEARTH_SCREENSHOT || path.join(srv.root, 'phone.png');
    await page.screenshot({ path: screenshot, fullPage: true });
  } finally {
    await context.close();
    for (const name of stored()) fs.rmSync(path.join(box, name));
  }
});
