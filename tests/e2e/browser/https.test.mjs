// HTTPS in headless chromium: the listing over TLS with a certificate made
// by the openssl command for 127.0.0.1, and a download whose bytes match the
// file.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, launchChromium, startHearth } from './harness.mjs';

const ARCHIVE = '写真集.zip';

let work;
let srv;
let browser;
let tlsPort;
const content = crypto.randomBytes(300 * 1024);

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-https-'));
  const cert = path.join(work, 'cert.pem');
  const key = path.join(work, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
    '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const pub = path.join(work, 'public');
  fs.mkdirSync(pub);
  fs.writeFileSync(path.join(pub, ARCHIVE), content);
  tlsPort = await freePort();
  srv = await startHearth({ public: pub,
    settings: { TlsPort: tlsPort, TlsCertFile: cert, TlsKeyFile: key } });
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

test('the listing loads over https and a download keeps every byte', async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, acceptDownloads: true });
  const page = await context.newPage();
  try {
    const response = await page.goto(`https://127.0.0.1:${tlsPort}/`);
    assert.equal(response.status(), 200);
    assert.equal((await response.securityDetails()).protocol, 'TLS 1.3');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('link', { name: ARCHIVE, exact: true }).click(),
    ]);
    const saved = path.join(work, 'saved.zip');
    await download.saveAs(saved);
    assert.ok(fs.readFileSync(saved).equals(content));
  } finally {
    await context.close();
  }
});
