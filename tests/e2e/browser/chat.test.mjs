// A chat board in headless chromium: posts typed in the page and sent with
// its button, the name kept in its field as typed (blanks and "&" come back
// as they were, never as no-break spaces), and the reload button keeping the
// message typed so far without posting it; pages of another site that ask
// for a protected board with a message (an image) or post to it (a form),
// with the visitor's login cached, post nothing; and a board written by hand
// with script markup runs none of it and shows it as text.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { HOST, encodeSjis, launchChromium, startHearth } from './harness.mjs';

const BOARD = '会議室.hearthchat';
const NAME = '山田 & 花子';
// Blanks in posts are written as &nbsp;, which the page shows as U+00A0.
const plain = (text) => text.replace(/\u00a0/g, ' ');

// A protected board and the login of its member.
const CLUB_BOARD = 'club/room.hearthchat';
const MEMBER = { username: 'alice', password: 'Chat-Member-7' };
const CROSS_SITE = '他のサイトから送られた発言なので、書き込んでいません。';

let srv;
let browser;
let boardPath;
let otherSite;

// Pages of another site: one whose image asks for the protected board with a
// message, one whose script posts a message to it.
function otherSitePage(url) {
  const board = `http://${HOST}:${srv.port}/${CLUB_BOARD}`;
  if (url === '/image') {
    return `<!DOCTYPE html><html><body><img src="${board}?chatname=x&chatmessage=from+an+image">` +
      `<img referrerpolicy="no-referrer" src="${board}?chatmessage=no+referrer"></body></html>`;
  }
  return `<!DOCTYPE html><html><body><form id="f" method="post" action="${board}">
<input name="chatname" value="x"><input name="chatmessage" value="from a form"></form>
<script>document.getElementById('f').submit();</script></body></html>`;
}

before(async () => {
  srv = await startHearth({ settings: { UseChat: 1 } });
  boardPath = path.join(srv.public, BOARD);
  fs.writeFileSync(boardPath, '');
  fs.mkdirSync(path.join(srv.public, 'club'));
  fs.writeFileSync(path.join(srv.public, 'club', 'hearthauth.txt'),
    `${MEMBER.username}\t${MEMBER.password}\r\n`);
  fs.writeFileSync(path.join(srv.public, CLUB_BOARD), '');
  otherSite = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(otherSitePage(req.url));
  });
  await new Promise((resolve) => otherSite.listen(0, HOST, resolve));
  browser = await launchChromium();
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (otherSite) await new Promise((resolve) => otherSite.close(resolve));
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

// The status hearthd answered the request for `uriPath` with, from its log:
// the result line of the thread that logged the path, after that line.
async function loggedStatuses(uriPath, count) {
  for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
    const lines = srv.logLines();
    const statuses = [];
    lines.forEach((l, at) => {
      if (l.event !== '場所' || l.args[0] !== uriPath) return;
      const result = lines.slice(at).find((r) => r.event === '結果' && r.thread === l.thread);
      if (result) statuses.push(result.args[0]);
    });
    if (statuses.length >= count) return statuses;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no answers to ${uriPath} in the log\n${srv.diagnostics()}`);
}

test('pages of another site post nothing to a protected board, with the login cached', async () => {
  const context = await browser.newContext({ httpCredentials: MEMBER });
  const club = path.join(srv.public, CLUB_BOARD);
  try {
    const page = await context.newPage();
    // The member has the board open (after the challenge): the login is cached.
    assert.equal((await page.goto(srv.url(`/${CLUB_BOARD}`))).status(), 200);
    const seen = (await loggedStatuses(`/${CLUB_BOARD}`, 2)).length;
    const other = `http://${HOST}:${otherSite.address().port}`;

    await page.goto(`${other}/image`, { waitUntil: 'load' });
    // Both images were answered with the board's page: the login went with them.
    assert.deepEqual((await loggedStatuses(`/${CLUB_BOARD}`, seen + 2)).slice(seen), ['200', '200']);
    assert.equal(fs.readFileSync(club).length, 0);

    await Promise.all([page.waitForURL(srv.url(`/${CLUB_BOARD}`)), page.goto(`${other}/form`)]);
    await page.waitForLoadState('load');
    assert.equal(await page.locator('.clbody em').first().innerText(), CROSS_SITE);
    assert.equal(await page.inputValue('input[name=chatmessage]'), 'from a form');
    assert.equal(fs.readFileSync(club).length, 0);

    // Sent from the board's own page, the post is taken.
    await press(page, '発言');
    assert.equal(fs.readFileSync(club).toString('latin1').split('\t')[3], 'from&nbsp;a&nbsp;form\r\n');
  } finally {
    await context.close();
  }
});

test('a board written by hand runs none of its markup and shows it as text', async () => {
  const name = 'hand.hearthchat';
  const lines = [
    '10.0.0.1\t07/09/12 00:00:00\t<b onmouseover="window.ran=1">bob</b>\t<script>window.ran = 2;</script>',
    '10.0.0.1\t07/09/12 00:00:01\tann\t<img src=x onerror="window.ran=3">&amp;&copy;',
  ];
  fs.writeFileSync(path.join(srv.public, name), lines.map((l) => l + '\r\n').join(''));
  const page = await browser.newPage();
  try {
    await page.goto(srv.url(`/${name}`), { waitUntil: 'load' });
    assert.equal(await page.evaluate(() => window.ran), undefined);
    assert.equal(await page.locator('.clchatposts script, .clchatposts img, .clchatposts b').count(), 0);
    assert.deepEqual((await page.locator('.clchatmessage').allInnerTexts()).map(plain),
                     ['<img src=x onerror="window.ran=3">&&copy; ', '<script>window.ran = 2;</script> ']);
    assert.equal(plain(await page.locator('.clchatname').last().innerText()),
                 '<b onmouseover="window.ran=1">bob</b>: ');
  } finally {
    await page.close();
  }
});
