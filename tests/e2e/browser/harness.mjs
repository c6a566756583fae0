// Runs a real hearthd for browser tests and launches Debian's chromium through
// playwright-core (node built-ins and playwright-core only).
//
//   import { startHearth, launchChromium } from './harness.mjs';
//
//   const srv = await startHearth({ public: fixtureDir, settings: { MaxFilelist: 20 } });
//   const browser = await launchChromium();
//   try {
//     const page = await browser.newPage();
//     await page.goto(srv.url('/'));
//   } finally {
//     await browser.close();
//     assert.equal(await srv.stop(), 0);   // SIGTERM, bounded wait, exit code
//     await srv.cleanup();
//   }
//
// Environment: HEARTHD (the binary), HEARTH_SOURCE (source root, for
// dist/spfiles), CHROMIUM (the browser; default: chromium found on PATH),
// HEARTH_KEEP (keep the temporary folder). hearthd listens on IPv4 only: the
// addresses here are 127.0.0.1, never "localhost".

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const HOST = '127.0.0.1';
export const START_TIMEOUT_MS = 10000;
export const STOP_TIMEOUT_MS = 10000;
const POLL_MS = 20;
// Attempts when the port chosen here was taken by someone else before
// hearthd bound it.
const PORT_ATTEMPTS = 3;

export const LISTEN_STARTED = 'HTTPd待機開始';
export const LISTEN_FAILED = 'HTTPd待機に失敗:ポートが既に利用されている可能性があります。';
export const STOPPED_CLEANLY = '正常にサービスを終了';
export const STOPPED_FORCED = 'スレッドを強制停止';
const SERVICE_FIELD = 'サービス';

// Settings whose values are file-system paths (UTF-8 bytes); every other text
// value is written as Shift_JIS.
const PATH_KEYS = new Set(['RootDir', 'TempDir']);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function sourceRoot() {
  if (process.env.HEARTH_SOURCE) return process.env.HEARTH_SOURCE;
  return path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
}

export function hearthdBinary() {
  if (process.env.HEARTHD) return process.env.HEARTHD;
  for (const build of ['asan', 'release']) {
    const candidate = path.join(sourceRoot(), 'build', build, 'service', 'hearthd');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('set HEARTHD to the hearthd binary');
}

// --- Shift_JIS (CP932) encoding, built from the decoder ---------------------

let sjisTable = null;

// Maps each character to its CP932 bytes. Node has a Shift_JIS decoder but no
// encoder, so the table comes from decoding every double-byte code. The NEC
// selected rows (lead bytes 0xED, 0xEE) only fill characters that no other
// code has, which is how the Windows encoder chooses.
function sjisEncodeTable() {
  if (sjisTable) return sjisTable;
  const decoder = new TextDecoder('shift_jis', { fatal: true });
  const table = new Map();
  const leads = [];
  for (let b = 0x81; b <= 0x9f; b++) leads.push(b);
  for (let b = 0xe0; b <= 0xfc; b++) if (b !== 0xed && b !== 0xee) leads.push(b);
  leads.push(0xed, 0xee);
  for (const lead of leads) {
    for (let trail = 0x40; trail <= 0xfc; trail++) {
      if (trail === 0x7f) continue;
      let ch;
      try {
        ch = decoder.decode(Uint8Array.of(lead, trail));
      } catch {
        continue;
      }
      if (ch.length && !table.has(ch)) table.set(ch, Buffer.of(lead, trail));
    }
  }
  for (let b = 0xa1; b <= 0xdf; b++) table.set(String.fromCharCode(0xff61 + b - 0xa1), Buffer.of(b));
  sjisTable = table;
  return table;
}

// The CP932 bytes of a text; null when a character has none.
export function encodeSjis(text) {
  const table = sjisEncodeTable();
  const parts = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x80) parts.push(Buffer.of(code));
    else if (table.has(ch)) parts.push(table.get(ch));
    else return null;
  }
  return Buffer.concat(parts);
}

export function decodeSjis(bytes) {
  return new TextDecoder('shift_jis').decode(bytes);
}

// --- settings files: key, TAB, escaped value, CR LF -------------------------

export function escapeValue(buf) {
  const out = [];
  for (const b of buf) {
    if (b === 0x09) out.push(0x5c, 0x74);
    else if (b === 0x0a) out.push(0x5c, 0x6c);
    else if (b === 0x0d) out.push(0x5c, 0x72);
    else if (b === 0x5c) out.push(0x5c, 0x5c);
    else out.push(b);
  }
  return Buffer.from(out);
}

export function unescapeValue(buf) {
  const map = { 0x5c: [0x5c], 0x74: [0x09], 0x72: [0x0d], 0x6c: [0x0a] };
  const out = [];
  for (let i = 0; i < buf.length; i++) {
    if (buf[i] !== 0x5c) {
      out.push(buf[i]);
      continue;
    }
    i++;
    if (i < buf.length && map[buf[i]]) out.push(...map[buf[i]]);
  }
  return Buffer.from(out);
}

// A value as raw settings bytes: Buffer as is, boolean "1"/"0", number in
// decimal, a RootDir/TempDir string as UTF-8, any other string as Shift_JIS.
export function settingBytes(key, value) {
  if (Buffer.isBuffer(value) || value instanceof Uint8Array) return Buffer.from(value);
  if (typeof value === 'boolean') return Buffer.from(value ? '1' : '0');
  if (typeof value === 'number' || typeof value === 'bigint') return Buffer.from(String(value));
  if (typeof value === 'string') {
    if (PATH_KEYS.has(key)) return Buffer.from(value, 'utf8');
    const bytes = encodeSjis(value);
    if (!bytes) throw new Error(`setting ${key}: no Shift_JIS form for ${value}`);
    return bytes;
  }
  throw new Error(`setting ${key}: unsupported value ${value}`);
}

// Settings text from an object or [key, value] pairs, in order; a value of
// null or undefined leaves its key out.
export function formatSettings(settings) {
  const pairs = Array.isArray(settings) ? settings : Object.entries(settings);
  const lines = [];
  for (const [key, value] of pairs) {
    if (value === null || value === undefined) continue;
    if (/[\t\r\n]/.test(key)) throw new Error(`bad settings key ${key}`);
    lines.push(Buffer.from(key + '\t'), escapeValue(settingBytes(key, value)), Buffer.from('\r\n'));
  }
  return Buffer.concat(lines);
}

// A settings file as [key, unescaped Buffer] pairs in file order.
export function parseSettings(data) {
  const nul = data.indexOf(0);
  const text = nul >= 0 ? data.subarray(0, nul) : data;
  const pairs = [];
  let start = 0;
  const pushLine = (line) => {
    const tab = line.indexOf(0x09);
    if (tab < 0) pairs.push(['', Buffer.from(line)]);
    else pairs.push([line.subarray(0, tab).toString('latin1'), unescapeValue(line.subarray(tab + 1))]);
  };
  for (let i = 0; i < text.length; i++) {
    if (text[i] === 0x0d || text[i] === 0x0a) {
      pushLine(text.subarray(start, i));
      if (text[i] === 0x0d && text[i + 1] === 0x0a) i++;
      start = i + 1;
    }
  }
  if (start < text.length) pushLine(text.subarray(start));
  return pairs;
}

// --- the log -----------------------------------------------------------------

const SERVICE_TIME = /^\d\d:\d\d:\d\d \d\d\/\d\d\/\d\d$/;

// One log line split at TABs. Connection lines: kind 'HTTP' or 'FTP', time,
// host, address, thread (number), event, args (the fields after the event).
// Service lines: kind 'service', time, event 'サービス', message. Anything
// else: kind 'other'.
export function parseLogLine(raw) {
  const fields = raw.split('\t');
  if (fields.length >= 6 && (fields[0] === 'HTTP' || fields[0] === 'FTP') && /^\d+$/.test(fields[4])) {
    const [kind, time, host, address, thread, event, ...args] = fields;
    return { raw, fields, kind, time, host, address, thread: Number(thread), event, args };
  }
  if (fields.length >= 3 && fields[1] === SERVICE_FIELD && SERVICE_TIME.test(fields[0])) {
    const message = fields.slice(2).join('\t');
    return { raw, fields, kind: 'service', time: fields[0], host: '', address: '', thread: null,
             event: SERVICE_FIELD, args: [message], message };
  }
  return { raw, fields, kind: 'other', time: '', host: '', address: '', thread: null, event: '', args: [] };
}

// Whole CR LF lines of a log file (Shift_JIS); a line still being written is
// left out.
export function parseLog(data) {
  const lines = [];
  let start = 0;
  for (let i = 0; i + 1 < data.length; i++) {
    if (data[i] === 0x0d && data[i + 1] === 0x0a) {
      lines.push(parseLogLine(decodeSjis(data.subarray(start, i))));
      start = i + 2;
      i++;
    }
  }
  return lines;
}

// --- request paths -----------------------------------------------------------

// One segment percent-encoded as hearthd links it: Shift_JIS when the text has
// a Shift_JIS form, else UTF-8; a Buffer as its bytes.
export function quoteSegment(segment) {
  const bytes = Buffer.isBuffer(segment) ? segment : (encodeSjis(segment) ?? Buffer.from(segment, 'utf8'));
  let out = '';
  for (const b of bytes) {
    const c = String.fromCharCode(b);
    out += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + b.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

// Non-ASCII segments encoded by quoteSegment; ASCII segments, %xx escapes and
// the query stay as given.
export function encodePath(p) {
  const q = p.indexOf('?');
  const pathPart = q >= 0 ? p.slice(0, q) : p;
  const query = q >= 0 ? p.slice(q) : '';
  const segs = pathPart.split('/').map((s) => (/^[\x00-\x7f]*$/.test(s) ? s : quoteSegment(s)));
  return segs.join('/') + query;
}

export function freePort() {
  // Every local address of both families, as hearthd binds it: a port free
  // on 127.0.0.1 alone may still be held on another loopback address. IPv4
  // alone where IPv6 is missing.
  const attempt = (options) => new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(options, () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
  return attempt({ port: 0, host: '::', ipv6Only: false }).catch(() => attempt({ port: 0, host: '0.0.0.0' }));
}

function listeningInodes(port) {
  const inodes = new Set();
  let text;
  try {
    text = fs.readFileSync('/proc/net/tcp', 'latin1');
  } catch {
    return inodes;
  }
  for (const line of text.split('\n').slice(1)) {
    const cols = line.trim().split(/\s+/);
    if (cols.length < 10) continue;
    if (cols[3] === '0A' && parseInt(cols[1].split(':')[1], 16) === port) inodes.add(cols[9]);
  }
  return inodes;
}

function processSocketInodes(pid) {
  const inodes = new Set();
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return inodes;
  }
  for (const fd of fds) {
    try {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith('socket:[')) inodes.add(target.slice(8, -1));
    } catch {
      // the descriptor closed meanwhile
    }
  }
  return inodes;
}

function exitCode(child) {
  if (child.exitCode !== null) return child.exitCode;
  if (child.signalCode !== null) return -os.constants.signals[child.signalCode];
  return null;
}

function waitExit(child, ms) {
  return new Promise((resolve) => {
    if (exitCode(child) !== null) return resolve(exitCode(child));
    const timer = setTimeout(() => resolve(null), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(exitCode(child));
    });
  });
}

// One hearthd on a temporary base folder; see startHearth.
export class HearthServer {
  constructor({ public: publicDir = null, settings = {}, writeSettings = true,
                spfiles = 'drop', args = [], env = {} } = {}) {
    this.binary = hearthdBinary();
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'hearth-browser-'));
    this.base = path.join(this.root, 'base');
    fs.mkdirSync(this.base);
    if (publicDir === null) {
      publicDir = path.join(this.root, 'public');
      fs.mkdirSync(publicDir);
    }
    this.public = publicDir;
    this.extraSettings = settings;
    this.writeSettingsFile = writeSettings;
    this.args = args.map(String);
    this.env = env;
    this.port = null;
    this.child = null;
    this.children = [];
    this.launches = 0;
    if (spfiles) this.installSpfiles(spfiles === 'drop' ? '_spfiles' : 'spfiles');
  }

  get settingsPath() { return path.join(this.base, 'conf', 'server.ini'); }
  get logPath() { return path.join(this.base, 'log', 'log.txt'); }
  get tempDir() { return path.join(this.base, 'temp'); }

  installSpfiles(folder = '_spfiles') {
    const src = path.join(sourceRoot(), 'dist', 'spfiles');
    const dst = path.join(this.base, folder);
    fs.mkdirSync(dst, { recursive: true });
    for (const name of fs.readdirSync(src).sort()) {
      const from = path.join(src, name);
      if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(dst, name));
    }
  }

  settingsItems() {
    const items = [['Port', this.port], ['RootDir', path.join(this.public, '/')]];
    const extra = Array.isArray(this.extraSettings) ? this.extraSettings : Object.entries(this.extraSettings);
    for (const [key, value] of extra) {
      const i = items.findIndex(([k]) => k === key);
      if (i >= 0) items[i] = [key, value];
      else items.push([key, value]);
    }
    return items;
  }

  writeSettings(settings = null) {
    fs.mkdirSync(path.dirname(this.settingsPath), { recursive: true });
    fs.writeFileSync(this.settingsPath, formatSettings(settings ?? this.settingsItems()));
  }

  readSettings() {
    return parseSettings(fs.readFileSync(this.settingsPath));
  }

  explicitPort() {
    const extra = Array.isArray(this.extraSettings) ? this.extraSettings : Object.entries(this.extraSettings);
    const hit = extra.find(([k, v]) => k === 'Port' && v !== null && v !== undefined);
    return hit ? Number(hit[1]) : null;
  }

  listenFailures() {
    return this.logLines().filter((l) => l.kind === 'service' && l.message === LISTEN_FAILED).length;
  }

  // Writes the settings, starts hearthd and waits until it owns a listening
  // socket on the port; throws when it ends or does not listen in time. When
  // the port chosen here was taken meanwhile, tries another. Without a
  // settings file hearthd takes port 80 (or the Port given in settings).
  async start(timeoutMs = START_TIMEOUT_MS) {
    if (this.running) throw new Error('already running');
    const explicit = this.explicitPort();
    if (!this.writeSettingsFile) {
      this.port = explicit ?? 80;
      return this.launchAndWait(timeoutMs);
    }
    for (let attempt = 0; ; attempt++) {
      this.port = explicit ?? await freePort();
      this.writeSettings();
      const failuresBefore = this.listenFailures();
      try {
        return await this.launchAndWait(timeoutMs);
      } catch (e) {
        if (explicit !== null || attempt + 1 >= PORT_ATTEMPTS ||
            this.listenFailures() === failuresBefore) throw e;
      }
    }
  }

  // Stops hearthd if it runs and starts it again on the same base folder and
  // port, leaving conf/server.ini as hearthd left it.
  async restart(timeoutMs = START_TIMEOUT_MS) {
    if (this.running) await this.stop();
    return this.launchAndWait(timeoutMs);
  }

  async launchAndWait(timeoutMs) {
    const child = this.launch();
    this.child = child;
    const outcome = await this.waitListening(child, timeoutMs);
    if (outcome === 'listening') return this;
    if (exitCode(child) === null) {
      child.kill('SIGKILL');
      await waitExit(child, STOP_TIMEOUT_MS);
    }
    throw new Error(`hearthd did not start (${outcome}, exit ${exitCode(child)})\n${this.diagnostics()}`);
  }

  async waitListening(child, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (exitCode(child) !== null) return 'exited';
      const listening = listeningInodes(this.port);
      if (listening.size) {
        const own = processSocketInodes(child.pid);
        for (const inode of listening) if (own.has(inode)) return 'listening';
      }
      await sleep(POLL_MS);
    }
    return 'timeout';
  }

  // Starts one more hearthd on this base folder without waiting; its output
  // goes to <root>/hearthd-N.stdout and .stderr.
  launch(args = null) {
    this.launches += 1;
    const n = this.launches;
    const out = fs.openSync(path.join(this.root, `hearthd-${n}.stdout`), 'w');
    const err = fs.openSync(path.join(this.root, `hearthd-${n}.stderr`), 'w');
    const child = spawn(this.binary, ['--base', this.base, ...(args ?? this.args)], {
      cwd: this.root, env: { ...process.env, ...this.env }, stdio: ['ignore', out, err],
    });
    fs.closeSync(out);
    fs.closeSync(err);
    child.outputNumber = n;
    this.children.push(child);
    return child;
  }

  diagnostics() {
    let log = '';
    try {
      log = decodeSjis(fs.readFileSync(this.logPath).subarray(-4000));
    } catch { /* no log yet */ }
    let err = '(none)';
    const last = this.children[this.children.length - 1];
    if (last) {
      try {
        err = fs.readFileSync(path.join(this.root, `hearthd-${last.outputNumber}.stderr`), 'utf8').slice(-4000);
      } catch { /* nothing written */ }
    }
    return `--- log/log.txt (tail) ---\n${log}\n--- stderr (tail) ---\n${err}`;
  }

  get running() { return this.child !== null && exitCode(this.child) === null; }

  // Waits for hearthd (or a launched child) to end; its exit code, negative
  // for a signal. On timeout it is killed and an error thrown.
  async waitExit(timeoutMs = STOP_TIMEOUT_MS, child = this.child) {
    const code = await waitExit(child, timeoutMs);
    if (code !== null) return code;
    child.kill('SIGKILL');
    await waitExit(child, STOP_TIMEOUT_MS);
    throw new Error(`hearthd still ran after ${timeoutMs} ms\n${this.diagnostics()}`);
  }

  // SIGTERM, then a bounded wait; the exit code.
  async stop(timeoutMs = STOP_TIMEOUT_MS) {
    if (!this.child) throw new Error('not started');
    if (exitCode(this.child) === null) this.child.kill('SIGTERM');
    return this.waitExit(timeoutMs);
  }

  // Kills whatever still runs and removes the temporary folder (kept when
  // HEARTH_KEEP is set).
  async cleanup() {
    for (const child of this.children) {
      if (exitCode(child) === null) {
        child.kill('SIGKILL');
        await waitExit(child, STOP_TIMEOUT_MS);
      }
    }
    if (process.env.HEARTH_KEEP) console.error(`harness: kept ${this.root}`);
    else await fsp.rm(this.root, { recursive: true, force: true });
  }

  url(p = '/') {
    if (!p.startsWith('/')) p = '/' + p;
    return `http://${HOST}:${this.port}${encodePath(p)}`;
  }

  logBytes() {
    try {
      return fs.readFileSync(this.logPath);
    } catch {
      return Buffer.alloc(0);
    }
  }

  logLines() { return parseLog(this.logBytes()); }

  serviceMessages() {
    return this.logLines().filter((l) => l.kind === 'service').map((l) => l.message);
  }

  // Waits until at least `count` lines satisfy the predicate; those lines.
  async waitForLog(predicate, { timeoutMs = 10000, count = 1 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.logLines().filter(predicate);
      if (found.length >= count) return found;
      if (Date.now() >= deadline) {
        throw new Error(`log: ${found.length} of ${count} expected lines\n${this.diagnostics()}`);
      }
      await sleep(POLL_MS);
    }
  }
}

// Creates a HearthServer with the options of its constructor and starts it.
// Options: public (the public folder, used in place), settings (extra
// server.ini keys, object or [key, value] pairs, written after Port and
// RootDir; a repeated key replaces the harness's value; null leaves it out),
// writeSettings (false: no server.ini), spfiles ('drop' into _spfiles/,
// 'direct' into spfiles/, or null), args, env.
export async function startHearth(options = {}) {
  const srv = new HearthServer(options);
  try {
    await srv.start();
  } catch (e) {
    await srv.cleanup();
    throw e;
  }
  return srv;
}

export const CHROMIUM_ARGS = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// The chromium binary: $CHROMIUM, else chromium or chromium-browser on PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* not here */ }
    }
  }
  throw new Error('chromium not found: install Debian\'s chromium or set CHROMIUM');
}

// Launches headless chromium through playwright-core; extra launch options
// are passed on (their args are added after the fixed ones).
export async function launchChromium(options = {}) {
  const { chromium } = await import('playwright-core');
  const { args = [], ...rest } = options;
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [...CHROMIUM_ARGS, ...args],
    ...rest,
  });
}
