// The search in headless chromium: from the folder page to the form, a
// keyword typed in the page, and the results opened by their links.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, startHearth } from './harness.mjs';

const SCHEDULE = '予定表 2024.txt';
const EVIL_FOLDER = '<b>"x"&amp;';

let fixture;
let srv;
let browser;

function makeFixture() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-find-'));
  const pub = path.join(root, 'public');
  fs.mkdirSync(path.join(pub, 'docs', 'Reports'), { recursive: true });
  fs.writeFileSync(path.join(pub, 'docs', 'Reports', 'Annual REPORT.txt'), 'annual\n');
  fs.writeFileSync(path.join(pub, 'docs', 'report-draft.txt'), 'draft\n');
  fs.writeFileSync(path.join(pub, 'docs', 'notes.txt'), 'notes\n');
  fs.writeFileSync(path.join(pub, 'docs', 'a+b.txt'), 'plus\n');
  fs.writeFileSync(path.join(pub, 'docs', SCHEDULE), 'schedule\n');
  fs.mkdirSync(path.join(pub, EVIL_FOLDER));
  fs.writeFileSync(path.join(pub, EVIL_FOLDER, 'inside.txt'), 'inside\n');
  return { root, pub };
}

before(async () => {
  fixture = makeFixture();
  srv = await startHearth({ public: fixture.pub, settings: { UseFuncFind: 1 } });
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

// Types the keyword into the form and sends it; the result texts.
async function search(page, keyword) {
  await page.locator('input[name="keyword"]').fill(keyword);
  await Promise.all([page.waitForURL(/func=findresult/), page.getByRole('button', { name: '検索' }).click()]);
  assert.equal(await page.title(), '検索結果');
  return (await page.locator('.clfindresult li a').allInnerTexts()).map((t) => t.replace(/\u00a0/g, ' ')).sort();
}

test('the form finds names whatever their letter case, and opens them', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(srv.url('/docs/'));
    await Promise.all([page.waitForURL(/func=findform$/), page.getByRole('link', { name: 'ファイルとフォルダの検索' }).click()]);
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), '検索フォーム');
    assert.match(await page.locator('.clfindform p').innerText(), /^\/docs\/\s*からファイルとフォルダを検索します。/);

    assert.deepEqual(await search(page, 'RePoRt'),
      ['/docs/Reports/', '/docs/Reports/Annual REPORT.txt', '/docs/report-draft.txt']);
    assert.match(await page.locator('.clfindresult p').innerText(), /キーワード：RePoRt\s+結果件数：3/);
    await Promise.all([page.waitForURL(/Annual%20REPORT\.txt$/), page.getByRole('link', { name: /Annual/ }).click()]);
    assert.equal((await page.locator('body').innerText()).trim(), 'annual');
    await page.goBack();

    // The back link leads to the form again; a Japanese keyword.
    await Promise.all([page.waitForURL(/func=findform$/), page.getByRole('link', { name: '戻る' }).click()]);
    assert.deepEqual(await search(page, '定表'), [`/docs/${SCHEDULE}`]);
  } finally {
    await page.close();
  }
});

test('a blank in the keyword goes as "+" and finds a blank; a typed "+" finds a plus sign', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(srv.url('/docs/?func=findform'));
    assert.deepEqual(await search(page, 'annual report'), ['/docs/Reports/Annual REPORT.txt']);
    assert.match(page.url(), /keyword=annual\+report/);
    await page.goBack();
    assert.deepEqual(await search(page, 'a+b'), ['/docs/a+b.txt']);
    assert.match(page.url(), /keyword=a%2Bb/);
    await page.goBack();
    assert.deepEqual(await search(page, 'report annual'), []);
  } finally {
    await page.close();
  }
});

test('a folder name that looks like markup stays text on the form', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(srv.url(`/${EVIL_FOLDER}/?func=findform`));
    assert.equal(await page.locator('.clfindform b').count(), 0);
    assert.match(await page.locator('.clfindform p').innerText(), /^\/<b>"x"&amp;\//);
    assert.deepEqual(await search(page, 'inside'), [`/${EVIL_FOLDER}/inside.txt`]);
    assert.equal(await page.locator('.clfindresult b').count(), 0);
  } finally {
    await page.close();
  }
});
