// The configuration page in headless chromium: behind its login, a switch
// ticked in the page is in effect on the next page and in conf/server.ini, and
// the values the page shows (a realm and a folder with blanks, inserted HTML
// with entities) come back unchanged; pages that post to it from another
// origin change nothing, whether another site's or a page of the tree opened
// as a sandboxed (opaque) origin, as the sandbox header serves uploads; and
// another site's images that ask for the page with the form's fields (a GET
// with the cached login and no Referer) change nothing either.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { HOST, launchChromium, startHearth } from './harness.mjs';

const PASSWORD = 'Browser-Admin-5';
const CREDENTIALS = { username: 'admin', password: PASSWORD };
const CHANGED = '設定を変更しました。';
const CROSS_SITE = '他のサイトから送られた変更なので、設定は変更していません。';
const INSERTED = '<P class="note">AT&amp;T&nbsp;x "q"</P>';

// A page whose script sends the form to the configuration page at `action`,
// turning the file list on.
function attackPage(action) {
  return `<!DOCTYPE html><html><body>
<form id="f" method="post" action="${action}">
<input name="usefuncfilelist" value="true"><input name="updateconfig" value="1">
</form><script>document.getElementById('f').submit();</script></body></html>`;
}

// A page whose images ask for the configuration page with the form's fields,
// as a link would: the public folder "/etc/", and one left empty, which
// would publish "/". The page answers at any path; each image names its own,
// to find it in the log.
const IMAGE_PATHS = ['/image-etc/', '/image-empty/'];
function imagePage(base) {
  const img = (p, query) =>
    `<img referrerpolicy="no-referrer" src="${base}${p}?func=config&updateconfig=1&${query}">`;
  return `<!DOCTYPE html><html><body>${img(IMAGE_PATHS[0], 'rootdir=/etc/')}` +
    `${img(IMAGE_PATHS[1], 'rootdir=&usefuncfilelist=true')}</body></html>`;
}

let root;
let srv;
let browser;
let otherSite;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-config-'));
  const pub = path.join(root, 'my share');
  fs.mkdirSync(pub);
  fs.writeFileSync(path.join(pub, 'attack.html'), attackPage('/?func=config'));
  fs.writeFileSync(path.join(pub, 'opener.html'),
    '<!DOCTYPE html><html><body><iframe sandbox="allow-scripts allow-forms" src="attack.html"></iframe></body></html>');
  srv = await startHearth({
    public: pub,
    settings: { UseRemoteConfig: true, AdminPassword: Buffer.from(PASSWORD).toString('base64'), InsertHtml: INSERTED },
  });
  otherSite = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    const base = `http://${HOST}:${srv.port}`;
    res.end(req.url === '/images' ? imagePage(base) : attackPage(`${base}/?func=config`));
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
    if (root) fs.rmSync(root, { recursive: true, force: true });
  }
});

const setting = (key) => {
  const hit = srv.readSettings().find(([k]) => k === key);
  return hit ? hit[1] : null;
};

// A logged-in administrator's browser: the configuration page has been shown.
async function adminPage() {
  const context = await browser.newContext({ httpCredentials: CREDENTIALS });
  const page = await context.newPage();
  const shown = await page.goto(srv.url('/?func=config'));
  assert.equal(shown.status(), 200);
  return { context, page };
}

test('without the login there is no page', async () => {
  const context = await browser.newContext();
  try {
    // A page would stop at the login prompt; the context's own client shows
    // the answer.
    const answer = await context.request.get(srv.url('/?func=config'));
    assert.equal(answer.status(), 401);
    assert.equal(answer.headers()['www-authenticate'], 'Basic realm="hearth server"');
  } finally {
    await context.close();
  }
});

test('a switch ticked in the page is in effect on the next page and saved', async () => {
  const { context, page } = await adminPage();
  try {
    assert.equal(await page.title(), '設定');
    assert.equal(await page.locator('input[name="authrealm"]').inputValue(), 'hearth server');
    assert.equal(await page.locator('input[name="rootdir"]').inputValue(), srv.public + '/');
    assert.equal(await page.locator('textarea[name="inserthtml"]').inputValue(), INSERTED);
    await page.locator('input[name="usefuncfind"]').check();
    await Promise.all([page.waitForLoadState('load'), page.waitForURL(/\/\?func=config$/),
      page.locator('input[name="updateconfig"]').click()]);
    assert.match(await page.locator('.clbody').innerText(), new RegExp(CHANGED));
    assert.equal(await page.locator('input[name="usefuncfind"]').isChecked(), true);

    await page.goto(srv.url('/'));
    assert.equal(await page.locator('.cllinkfindform a').count(), 1);
    assert.equal(setting('UseFuncFind').toString(), '1');
    // Shown and sent back by the browser, the values are as they were.
    assert.equal(setting('AuthRealm').toString(), 'hearth server');
    assert.equal(setting('RootDir').toString('utf8'), srv.public + '/');
    assert.equal(setting('InsertHtml').toString(), INSERTED);
  } finally {
    await context.close();
  }
});

// Opens `url` in the administrator's browser and waits for the page's post
// to the configuration page; the answer's text.
async function postedFrom(url) {
  const { context, page } = await adminPage();
  try {
    const before = fs.readFileSync(srv.settingsPath);
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.url().includes('func=config') && r.request().method() === 'POST'),
      page.goto(url),
    ]);
    // The browser hands the page over as decoded text.
    const text = await answer.text();
    assert.deepEqual(fs.readFileSync(srv.settingsPath), before);
    return text;
  } finally {
    await context.close();
  }
}

test('a page of another site that posts to the configuration page changes nothing', async () => {
  const text = await postedFrom(`http://${HOST}:${otherSite.address().port}/`);
  assert.match(text, new RegExp(CROSS_SITE));
  assert.notEqual(setting('UseFuncFilelist')?.toString(), '1');
});

test('an uploaded page that posts to the configuration page changes nothing', async () => {
  // Served with the sandbox header, the page runs as an opaque origin: its post
  // arrives with "Origin: null", or without the administrator's login.
  const text = await postedFrom(srv.url('/attack.html'));
  assert.match(text, new RegExp(`${CROSS_SITE}|401 Unauthorized`));
  assert.notEqual(setting('UseFuncFilelist')?.toString(), '1');
});

test('a page of the tree framed as a sandboxed origin changes nothing', async () => {
  const text = await postedFrom(srv.url('/opener.html'));
  assert.match(text, new RegExp(`${CROSS_SITE}|401 Unauthorized`));
  assert.notEqual(setting('UseFuncFilelist')?.toString(), '1');
});

// The status hearthd answered the request for `uriPath` with, from its log:
// the result line of the thread that logged the path, after that line.
async function loggedStatus(uriPath) {
  for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
    const lines = srv.logLines();
    const at = lines.findIndex((l) => l.event === '場所' && l.args[0] === uriPath);
    const result = at < 0 ? undefined
      : lines.slice(at).find((l) => l.event === '結果' && l.thread === lines[at].thread);
    if (result) return result.args[0];
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no answer to ${uriPath} in the log\n${srv.diagnostics()}`);
}

test('images of another site that ask for the page with its fields change nothing', async () => {
  const { context, page } = await adminPage();
  try {
    const before = fs.readFileSync(srv.settingsPath);
    await page.goto(`http://${HOST}:${otherSite.address().port}/images`, { waitUntil: 'load' });
    // Sent with the cached login, so answered with the page (the browser then
    // keeps it from the image), and without a Referer.
    for (const p of IMAGE_PATHS) assert.equal(await loggedStatus(p), '200');
    assert.deepEqual(fs.readFileSync(srv.settingsPath), before);
    assert.equal((await context.request.get(srv.url('/etc/hostname'))).status(), 404);
    assert.notEqual(setting('UseFuncFilelist')?.toString(), '1');
  } finally {
    await context.close();
  }
});
