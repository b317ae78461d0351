// arstage-web-run: the web player in Debian's headless Chromium, run like the desktop
// player's command line. It starts the reference server on a content folder (HTTPS with
// its own CA, serving the page beside the API), opens the page on a phone-sized view,
// hands the player its command line, files and environment through globalThis.arstageRun,
// performs the player's taps as real touches, writes its captures into --capture-dir as
// the desktop player does, and ends with the player's exit status.
//
// Output: the page's console lines (the developer log) on stdout; page errors and the
// outcome (the player's last line, or why the run could not be done) on stderr.
// Exit status: the player's own (0 passed, 1 script failed or bad input, 3 no view);
// 2 for a bad command line; 1 when the server, the browser or the page fails, the page
// crashes, or the script has not ended when --seconds runs out.

import { spawn, execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
const PROGRAM = 'arstage-web-run';

const BAD_COMMAND_LINE = 2;
const FAILED = 1;

// Where a page's own origin lives: Chromium maps this name to the server's loopback port,
// so the origin (and with it the page's IndexedDB) stays the same from run to run whatever
// port the server was given. The server's certificate is made for localhost.
const PAGE_HOST = 'localhost';

const USAGE = `usage: ${PROGRAM} --content CONTENT_DIR [--camera SOURCE] [--script SCRIPT]
                       [--capture-dir DIR [--capture-every K]] [--view WxH]
                       [--settings FILE] [--data-dir D [--keep-data]] [--seconds S]
                       [options] [-- PLAYER_OPTION...]

The web player in headless Chromium against the reference server on CONTENT_DIR.

  --content DIR        content folder for the reference server (manifest.json)
  --script FILE        JSON script of steps, as for arstage --script
  --capture-dir DIR    write PNG captures of the view and captures.jsonl here
  --capture-every K    also capture every K-th frame while a camera screen is open
  --view WxH           the page's size in CSS pixels (default 390x844, a phone's); when
                       given, the player's view (and its captures) is this size too, as
                       for arstage; otherwise the view follows the page's canvas
  --device-scale N     device pixels per CSS pixel (default 3)
  --settings FILE      build-settings file (default config/build-settings.json); its
                       API and site addresses are rewritten to the server started here
  --data-dir D         the browser profile (and the server's certificates); emptied at
                       the start unless --keep-data
  --keep-data          start from what the last run on --data-dir left (cache, history,
                       preferences)
  --seconds S          end the run after S seconds (a script not ended by then fails)
  --camera SOURCE      camera source (not handed to the page yet: runs without a camera)
  --log-level LEVEL    the developer log's threshold: debug, info, warning or error
  --quiet              do not print the developer log
  --virtual-clock      run frames as fast as possible on a virtual clock
  --web-root DIR       the web player's files (default build/web/page, or $ARSTAGE_WEB_ROOT)
  --server FILE        arstage-server to start (default: the desktop build's, or
                       $ARSTAGE_SERVER)
  --chromium FILE      Chromium to drive (default /usr/bin/chromium, or $ARSTAGE_CHROMIUM)
  --report-first-screen  print how long after the page was opened its first screen was
                       shown (the player's first "Screen shown: " line)
  --log-touches        print each touch made for the player (CSS pixels) on stdout
  --help               print this and exit
  --version            print the version and exit
Options after -- go to the player's command line as they are.`;

class UsageError extends Error {}

function fail(status, why) {
  process.stderr.write(`${PROGRAM}: ${why}\n`);
  return status;
}

function versionLine() {
  let version = '0';
  try {
    const cmake = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8');
    const m = cmake.match(/project\(\s*arstage\s+VERSION\s+([0-9.]+)/);
    if (m) version = m[1];
  } catch {}
  let revision = process.env.ARSTAGE_SOURCE_REVISION || '';
  if (!revision) {
    try {
      revision = execFileSync('git', ['rev-parse', '--short', 'HEAD'], {
        cwd: ROOT, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
      }).trim();
    } catch {}
  }
  return `${PROGRAM} ${version}${revision ? ` (rev ${revision})` : ''}`;
}

function parseSize(text) {
  const m = /^(\d+)[xX](\d+)$/.exec(text);
  if (!m) return null;
  const w = Number(m[1]), h = Number(m[2]);
  if (w < 16 || h < 16 || w > 8192 || h > 8192) return null;
  return { w, h };
}

function parseSeconds(text, name) {
  const v = Number(text);
  if (text.trim() === '' || !Number.isFinite(v) || v <= 0) throw new UsageError(`${name} ${text} is not a number of seconds above 0`);
  return v;
}

export function parseCommandLine(argv) {
  const o = {
    content: '', camera: '', script: '', captureDir: '', captureEvery: 0, view: '390x844',
    deviceScale: 3, settings: '', dataDir: '', keepData: false, seconds: 0, logLevel: '',
    quiet: false, virtualClock: false, webRoot: '', server: '', chromium: '', playerArgs: [],
    reportFirstScreen: false, logTouches: false,
    help: false, version: false,
  };
  const valued = {
    '--content': 'content', '--camera': 'camera', '--script': 'script', '--capture-dir': 'captureDir',
    '--capture-every': 'captureEvery', '--view': 'view', '--device-scale': 'deviceScale',
    '--settings': 'settings', '--data-dir': 'dataDir', '--seconds': 'seconds', '--log-level': 'logLevel',
    '--web-root': 'webRoot', '--server': 'server', '--chromium': 'chromium',
  };
  const flags = { '--keep-data': 'keepData', '--quiet': 'quiet', '--virtual-clock': 'virtualClock',
    '--report-first-screen': 'reportFirstScreen', '--log-touches': 'logTouches',
    '--help': 'help', '-h': 'help', '--version': 'version' };
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    if (arg === '--') { o.playerArgs = argv.slice(i + 1); break; }
    let value;
    const eq = arg.indexOf('=');
    if (arg.startsWith('--') && eq > 0) { value = arg.slice(eq + 1); arg = arg.slice(0, eq); }
    if (flags[arg]) {
      if (value !== undefined) throw new UsageError(`${arg} takes no value`);
      o[flags[arg]] = true;
    } else if (valued[arg]) {
      if (value === undefined) {
        if (i + 1 >= argv.length) throw new UsageError(`${arg} needs a value`);
        value = argv[++i];
      }
      o[valued[arg]] = value;  // a later option overrides an earlier one, as for arstage
    } else {
      throw new UsageError(`unknown option ${arg}`);
    }
  }
  if (o.help || o.version) return o;
  if (!o.content) throw new UsageError('--content CONTENT_DIR is required');
  const size = parseSize(String(o.view));
  if (!size) throw new UsageError(`--view ${o.view} is not WxH (16 to 8192 pixels each way)`);
  o.viewSize = size;
  o.viewGiven = argv.some((a) => a === '--view' || a.startsWith('--view='));
  const scale = Number(o.deviceScale);
  if (!Number.isFinite(scale) || scale < 0.5 || scale > 8) throw new UsageError(`--device-scale ${o.deviceScale} is not between 0.5 and 8`);
  o.deviceScale = scale;
  if (o.captureEvery !== 0) {
    const k = Number(o.captureEvery);
    if (!Number.isInteger(k) || k <= 0) throw new UsageError(`--capture-every ${o.captureEvery} is not a whole number above 0`);
    o.captureEvery = k;
    if (!o.captureDir) throw new UsageError('--capture-every needs --capture-dir');
  }
  if (o.seconds !== 0) o.seconds = parseSeconds(String(o.seconds), '--seconds');
  if (o.logLevel && !['debug', 'info', 'warning', 'error'].includes(o.logLevel))
    throw new UsageError(`--log-level ${o.logLevel} is not one of debug, info, warning, error`);
  if (o.keepData && !o.dataDir) throw new UsageError('--keep-data needs --data-dir');
  return o;
}

function firstExisting(candidates) {
  for (const c of candidates) if (c && fs.existsSync(c)) return c;
  return '';
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir || '.', name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch {}
  }
  return '';
}

// The build settings the player reads, with the addresses it talks to on the server
// started here. The CMS base stays: QR codes carry it and the player only compares their
// addresses with it, never fetches it. TLS is the browser's, so no extra CA file.
export function rewriteSettings(settings, origin) {
  const out = { ...settings };
  for (const env of ['production', 'development']) {
    const e = { ...(typeof settings[env] === 'object' && settings[env] ? settings[env] : {}) };
    e.api_base = `${origin}/`;
    e.site_base = `${origin}/site/`;
    out[env] = e;
  }
  out.extra_ca_file = '';
  out.analytics_collector = `${origin}/1.2.1/analytics/collect`;
  return out;
}

// Chromium accepts the server's certificate chain because it holds this key (the CA's,
// made anew for each certificate folder), not because every error is ignored.
function spkiHash(pemFile) {
  const cert = new X509Certificate(fs.readFileSync(pemFile));
  const der = cert.publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(der).digest('base64');
}

const PROFILE_MARK = '.arstage-web-run';

// The folder of this run's browser profile and server certificates.
function prepareDataDir(o) {
  if (!o.dataDir) {
    return { dir: fs.mkdtempSync(path.join(os.tmpdir(), 'arstage-web-run-')), temporary: true };
  }
  const dir = path.resolve(o.dataDir);
  fs.mkdirSync(dir, { recursive: true });
  const entries = fs.readdirSync(dir);
  const ours = entries.includes(PROFILE_MARK);
  if (entries.length > 0 && !ours)
    throw new Error(`--data-dir ${dir} holds files that are not a profile of ${PROGRAM}; not using it`);
  if (!o.keepData) {
    for (const e of entries) fs.rmSync(path.join(dir, e), { recursive: true, force: true });
  }
  fs.writeFileSync(path.join(dir, PROFILE_MARK), 'browser profile and server certificates of arstage-web-run\n');
  return { dir, temporary: false };
}

// Starts arstage-server and waits for the lines that say where it listens.
function startServer(server, content, webRoot, certDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(server, [content, '--port', '0', '--web-root', webRoot, '--cert-dir', certDir],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '', done = false;
    const timer = setTimeout(() => finish(new Error(`the reference server did not start within 60 s${err ? `: ${err.trim()}` : ''}`)), 60000);
    function finish(error, value) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (error) { child.kill('SIGTERM'); reject(error); } else resolve(value);
    }
    child.stdout.on('data', (d) => {
      out += d;
      const port = /^port: (\d+)$/m.exec(out);
      const ca = /^ca file: (.+)$/m.exec(out);
      if (port && ca) finish(null, { child, port: Number(port[1]), caFile: path.resolve(ca[1]) });
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', (e) => finish(new Error(`the reference server ${server} cannot be started: ${e.message}`)));
    child.on('exit', (code) => finish(new Error(`the reference server ended with status ${code} before it listened${err ? `: ${err.trim()}` : ''}`)));
  });
}

function stopProcess(child) {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => { child.kill('SIGKILL'); }, 5000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    child.kill('SIGTERM');
  });
}

// Defined in the page before any of its scripts runs (see docs/web.md, "The runner's hook").
function installHook(config) {
  const base64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const asBytes = (data) => (data instanceof Uint8Array ? data : new Uint8Array(data));
  globalThis.arstageRun = {
    args: config.args.slice(),
    files: Object.assign({}, config.files),
    env: Object.assign({}, config.env),
    writeFile: (name, data) => globalThis.__arstageRunWriteFile(String(name), base64(asBytes(data))),
    appendText: (name, text) => globalThis.__arstageRunAppendText(String(name), String(text)),
    touch: (x, y) => globalThis.__arstageRunTouch(Number(x), Number(y)),
    exit: (status, line) => globalThis.__arstageRunExit(Number(status) | 0, line === undefined ? '' : String(line)),
  };
}

// A capture's name from the page: a plain file name in the capture folder, nothing that
// leaves it or hides in it.
export function captureName(name) {
  return typeof name === 'string' && /^[A-Za-z0-9_][A-Za-z0-9_.-]{0,127}$/.test(name) && !name.includes('..');
}

async function loadPuppeteer() {
  const entry = path.join(HERE, 'node_modules', 'puppeteer-core', 'lib', 'esm', 'puppeteer', 'puppeteer-core.js');
  if (!fs.existsSync(entry))
    throw new Error(`puppeteer-core is not installed in ${path.join(HERE, 'node_modules')} (scripts/install-deps installs it)`);
  return (await import(entry)).default;
}

async function run(o) {
  const content = path.resolve(o.content);
  if (!fs.existsSync(path.join(content, 'manifest.json'))) return fail(FAILED, `${content} is not a content folder (no manifest.json)`);
  const webRoot = path.resolve(o.webRoot || process.env.ARSTAGE_WEB_ROOT || path.join(ROOT, 'build', 'web', 'page'));
  if (!fs.existsSync(path.join(webRoot, 'index.html')))
    return fail(FAILED, `no web player in ${webRoot} (index.html is missing: make web builds it)`);
  const server = o.server || process.env.ARSTAGE_SERVER ||
    firstExisting(['debug', 'release', 'asan'].map((p) => path.join(ROOT, 'build', p, 'tools', 'server', 'arstage-server'))) ||
    onPath('arstage-server');
  if (!server) return fail(FAILED, 'arstage-server is not built (make build), and --server was not given');
  const chromium = o.chromium || process.env.ARSTAGE_CHROMIUM || '/usr/bin/chromium';
  if (!fs.existsSync(chromium)) return fail(FAILED, `Chromium is not at ${chromium} (scripts/install-deps installs it)`);

  let script = '';
  if (o.script) {
    try { script = fs.readFileSync(o.script, 'utf8'); } catch (e) { return fail(FAILED, `script ${o.script} cannot be read: ${e.code || e.message}`); }
  }
  const settingsFile = o.settings || path.join(ROOT, 'config', 'build-settings.json');
  let settings;
  try {
    settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    if (!settings || typeof settings !== 'object' || Array.isArray(settings)) throw new Error('not a JSON object');
  } catch (e) {
    return fail(FAILED, `settings file ${settingsFile} cannot be used: ${e.code || e.message}`);
  }
  if (o.camera) {
    if (!o.camera.startsWith('fake:') && !o.camera.startsWith('synthetic') && !fs.existsSync(o.camera))
      return fail(FAILED, `camera source ${o.camera} cannot be opened: no such file or folder`);
    process.stdout.write(`${PROGRAM}: camera sources are not handed to the page yet; running without a camera\n`);
  }
  let captureDir = '';
  if (o.captureDir) {
    captureDir = path.resolve(o.captureDir);
    try {
      fs.mkdirSync(captureDir, { recursive: true });
      fs.writeFileSync(path.join(captureDir, 'captures.jsonl'), '');
    } catch (e) {
      return fail(3, `capture folder ${captureDir} cannot be made: ${e.code || e.message}`);
    }
  }
  const puppeteer = await loadPuppeteer();

  let data;
  try { data = prepareDataDir(o); } catch (e) { return fail(FAILED, e.message); }
  const cleanups = [];
  if (data.temporary) cleanups.push(() => fs.rmSync(data.dir, { recursive: true, force: true }));
  let serverProcess, browser;
  const shutdown = async () => {
    if (browser) { const b = browser; browser = null; await b.close().catch(() => {}); }
    await stopProcess(serverProcess);
    for (const c of cleanups.reverse()) { try { c(); } catch {} }
  };

  let outcome;  // { status, line, own }: the run's end, set once
  let settle;
  const ended = new Promise((resolve) => { settle = resolve; });
  const end = (status, line, own = true) => { if (!outcome) { outcome = { status, line, own }; settle(); } };
  const onSignal = (sig) => end(sig === 'SIGINT' ? 130 : 143, `stopped by ${sig}`);
  // Calls into the browser still under way when it closes fail; once the run has ended
  // they are no news. Before that, one is the run's failure.
  const onRejection = (e) => end(FAILED, e && e.message ? e.message : String(e));
  process.on('unhandledRejection', onRejection);
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);

  try {
    const srv = await startServer(server, content, webRoot, path.join(data.dir, 'server-certs'));
    serverProcess = srv.child;
    serverProcess.on('exit', (code) => end(FAILED, `the reference server ended unexpectedly (status ${code})`));
    const origin = `https://${PAGE_HOST}`;

    const args = [];
    const files = {};
    const env = { ARSTAGE_SETTINGS: '/run/settings.json' };
    files['/run/settings.json'] = JSON.stringify(rewriteSettings(settings, origin), null, 2) + '\n';
    if (o.script) { files['/run/script.json'] = script; args.push('--script', '/run/script.json'); }
    if (captureDir) args.push('--capture-dir', '/run/captures');
    if (o.captureEvery) args.push('--capture-every', String(o.captureEvery));
    // Asked for, the view is that size as on the desktop (the captures too); otherwise the
    // player's view follows the page's canvas, as for a user's phone.
    if (o.viewGiven) args.push('--view', `${o.viewSize.w}x${o.viewSize.h}`);
    if (o.logLevel) args.push('--log-level', o.logLevel);
    if (o.quiet) args.push('--quiet');
    if (o.virtualClock) args.push('--virtual-clock');
    if (o.seconds && !o.script) args.push('--max-seconds', String(o.seconds));
    args.push(...o.playerArgs);

    const flags = [
      `--ignore-certificate-errors-spki-list=${spkiHash(srv.caFile)}`,
      `--host-resolver-rules=MAP ${PAGE_HOST}:443 127.0.0.1:${srv.port}`,
      '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
      '--autoplay-policy=no-user-gesture-required',
      // WebGL 2 on the CPU: a headless machine has no GPU, and Chromium gives a page its
      // software rasteriser only when asked (the page here is the project's own).
      '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      `--window-size=${o.viewSize.w},${o.viewSize.h}`,
    ];
    // Chromium's sandbox needs user namespaces, which it refuses to set up for root.
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      userDataDir: path.join(data.dir, 'chromium'),
      args: flags,
      // The player's console and the page's errors are handled below; the browser's own
      // chatter is not the player's log.
      dumpio: false,
      protocolTimeout: 600000,
    });
    browser.on('disconnected', () => end(FAILED, 'the browser ended unexpectedly'));
    const page = (await browser.pages())[0] || (await browser.newPage());
    await page.setViewport({ width: o.viewSize.w, height: o.viewSize.h, deviceScaleFactor: o.deviceScale, isMobile: true, hasTouch: true });

    let opened = 0, firstScreen = false;
    page.on('console', (msg) => {
      const text = msg.text();
      process.stdout.write(`${text}\n`);
      if (o.reportFirstScreen && opened && !firstScreen && text.includes('Screen shown: ')) {
        firstScreen = true;
        process.stdout.write(`${PROGRAM}: first screen ${(performance.now() - opened).toFixed(1)} ms after the page was opened\n`);
      }
    });
    page.on('pageerror', (err) => { process.stderr.write(`${PROGRAM}: page error: ${err && err.message ? err.message : err}\n`); });
    page.on('error', () => end(FAILED, 'the page crashed'));
    page.on('requestfailed', (req) => {
      const f = req.failure();
      process.stdout.write(`${PROGRAM}: request failed: ${req.url()}${f ? ` (${f.errorText})` : ''}\n`);
    });

    let touches = Promise.resolve();
    await page.exposeFunction('__arstageRunWriteFile', (name, b64) => {
      if (!captureDir) return false;
      if (!captureName(name)) { process.stderr.write(`${PROGRAM}: page asked to write "${name}": not a capture file name\n`); return false; }
      const file = path.join(captureDir, name);
      const tmp = `${file}.part`;
      try {
        fs.writeFileSync(tmp, Buffer.from(b64, 'base64'));
        fs.renameSync(tmp, file);
        return true;
      } catch (e) {
        end(3, `cannot write ${file}: ${e.code || e.message}`);
        return false;
      }
    });
    await page.exposeFunction('__arstageRunAppendText', (name, text) => {
      if (!captureDir) return false;
      if (name !== 'captures.jsonl') { process.stderr.write(`${PROGRAM}: page asked to append to "${name}": only captures.jsonl is written\n`); return false; }
      try {
        fs.appendFileSync(path.join(captureDir, name), text);
        return true;
      } catch (e) {
        end(3, `cannot write ${path.join(captureDir, name)}: ${e.code || e.message}`);
        return false;
      }
    });
    await page.exposeFunction('__arstageRunTouch', (x, y) => {
      if (!Number.isFinite(x) || !Number.isFinite(y)) return Promise.resolve(false);
      // One touch at a time, in the order the player asked for them.
      if (o.logTouches) process.stdout.write(`${PROGRAM}: touch at ${x.toFixed(1)},${y.toFixed(1)}\n`);
      touches = touches.then(() => page.touchscreen.tap(x, y)).then(() => true, (e) => {
        process.stderr.write(`${PROGRAM}: touch at ${x},${y} failed: ${e.message}\n`);
        return false;
      });
      return touches;
    });
    await page.exposeFunction('__arstageRunExit', (status, line) => { end(status, line, false); return true; });
    await page.evaluateOnNewDocument(installHook, { args, files, env });

    const url = `${origin}/`;
    opened = performance.now();
    const navigation = page.goto(url, { waitUntil: 'domcontentloaded', timeout: 180000 }).catch((e) => {
      end(FAILED, `the web player at ${url} cannot be opened: ${e.message}`);
      return null;
    });
    const response = await Promise.race([navigation, ended.then(() => null)]);
    if (response && !response.ok()) end(FAILED, `the web player at ${url} answered ${response.status()}`);

    let timer;
    if (o.seconds) {
      // Without a script the player ends itself after --max-seconds; a moment's grace for it.
      const limit = o.script ? o.seconds : o.seconds + 30;
      timer = setTimeout(() => {
        if (o.script) end(FAILED, `the script had not ended after ${o.seconds} s`);
        else end(0, '');
      }, limit * 1000);
    }
    await ended;
    clearTimeout(timer);
  } catch (e) {
    end(FAILED, e.message);
  } finally {
    process.off('SIGINT', onSignal);
    process.off('SIGTERM', onSignal);
    // The first end wins: closing the browser and the server below fires their own events.
    const { status, line, own } = outcome;
    await shutdown();
    if (line) process.stderr.write(own ? `${PROGRAM}: ${line}\n` : `${line}\n`);
    return status;
  }
}

async function main() {
  let o;
  try {
    o = parseCommandLine(process.argv.slice(2));
  } catch (e) {
    if (e instanceof UsageError) return fail(BAD_COMMAND_LINE, `${e.message}\nRun with --help for more information.`);
    throw e;
  }
  if (o.help) { process.stdout.write(`${USAGE}\n`); return 0; }
  if (o.version) { process.stdout.write(`${versionLine()}\n`); return 0; }
  return run(o);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then((status) => { process.exitCode = status; }, (e) => {
    process.exitCode = fail(FAILED, e && e.message ? e.message : String(e));
  });
}
