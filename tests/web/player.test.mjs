// The web player (build/web/page) in headless Chromium through arstage-web-run, on the demo
// content: a phone-sized page driven by touches alone, its captures against the desktop
// player's of the same screens, and a reload that keeps what the first run left.
// Run by ctest (tests/web/CMakeLists.txt) with ARSTAGE_SERVER, ARSTAGE_PLAYER,
// ARSTAGE_WEB_ROOT and ARSTAGE_DEMO_CONTENT set by the build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { comparePng } from './png.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
const RUNNER = path.join(ROOT, 'tools', 'web-run', 'arstage-web-run');
const CONTENT = process.env.ARSTAGE_DEMO_CONTENT;
const PLAYER = process.env.ARSTAGE_PLAYER;
const SERVER = process.env.ARSTAGE_SERVER;

function run(program, args, { env = {}, timeoutMs = 400000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    child.on('exit', (status) => { clearTimeout(timer); resolve({ status, stdout, stderr }); });
  });
}

function explain(r) {
  const tail = (t) => t.split('\n').slice(-60).join('\n');
  return `status ${r.status}\n--- stdout (end)\n${tail(r.stdout)}\n--- stderr\n${r.stderr}`;
}

function scratch(name) { return fs.mkdtempSync(path.join(os.tmpdir(), `arstage-web-${name}-`)); }

function captures(dir) {
  return fs.readFileSync(path.join(dir, 'captures.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// The desktop player on the same content and script, against a server of its own: the
// captures the web player's are held against.
async function desktopRun(script, view, out) {
  const certs = path.join(out, 'certs');
  const server = spawn(SERVER, [CONTENT, '--port', '0', '--cert-dir', certs], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const base = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error(`the server did not start: ${text}`)), 60000);
      server.stdout.on('data', (d) => {
        text += d;
        const m = /^arstage-server listening on (\S+)$/m.exec(text);
        if (m && /^ca file: /m.test(text)) { clearTimeout(timer); resolve(m[1]); }
      });
      server.on('exit', (code) => reject(new Error(`the server ended with ${code}: ${text}`)));
    });
    const settings = JSON.parse(fs.readFileSync(path.join(ROOT, 'config', 'build-settings.json'), 'utf8'));
    for (const env of ['production', 'development']) {
      settings[env].api_base = base;
      settings[env].site_base = `${base}site/`;
    }
    settings.extra_ca_file = path.join(certs, 'ca.pem');
    settings.analytics_collector = `${base}1.2.1/analytics/collect`;
    const settingsFile = path.join(out, 'settings.json');
    fs.writeFileSync(settingsFile, JSON.stringify(settings));
    const r = await run(PLAYER, ['--headless', '--script', script, '--view', view, '--capture-dir', path.join(out, 'captures'),
      '--data-dir', path.join(out, 'device', 'data'), '--cache-dir', path.join(out, 'device', 'cache')],
    { env: { ARSTAGE_SETTINGS: settingsFile } });
    assert.equal(r.status, 0, `the desktop player: ${explain(r)}`);
    return { dir: path.join(out, 'captures'), console: /Debug console started/.test(r.stdout) };
  } finally {
    server.kill('SIGTERM');
  }
}

test('first launch by touches, every main screen, captures like the desktop player\'s', async () => {
  const dir = scratch('first-launch');
  const script = path.join(ROOT, 'assets', 'demo', 'demo-script.json');
  const caps = path.join(dir, 'web');
  const r = await run(RUNNER, ['--content', CONTENT, '--script', script, '--capture-dir', caps,
    '--data-dir', path.join(dir, 'profile'), '--log-touches', '--seconds', '300']);
  assert.equal(r.status, 0, explain(r));
  assert.match(r.stderr, /(^|\n)script passed\n$/);
  // Every tap of the script was a touch on the page (the development console's button
  // only where the build shows it).
  const taps = JSON.parse(fs.readFileSync(script, 'utf8')).filter((s) => s.tap).length;
  const touches = (r.stdout.match(/^arstage-web-run: touch at /mg) || []).length;
  assert.ok(touches >= taps - 1, `${touches} touches for ${taps} taps\n${explain(r)}`);
  // Registered with the reference server the runner started.
  assert.match(r.stdout, /https:\/\/localhost\/1\.2\.1\/version\/get_version/);
  const web = captures(caps);
  const scenes = web.map((c) => c.scene);
  for (const s of ['04.tutorial', '02.register', '04.1.quick.launch.options', '05.marker.camera', '14.stamp.rally',
    '07.markerless.menu', '09.notice', '10.setting', '13.device.settings'])
    assert.ok(scenes.includes(s), `${s} captured: ${scenes.join(' ')}`);
  for (const c of web) assert.ok(fs.existsSync(path.join(caps, c.file)), c.file);

  // The same screens on the desktop at the web view's size look the same: the same text
  // layout and the same art, drawn by another GL (glyph and shape edges differ a little).
  const first = web.find((c) => c.scene === '02.register');
  const size = fs.readFileSync(path.join(caps, first.file)).subarray(16, 24);
  const view = `${size.readUInt32BE(0)}x${size.readUInt32BE(4)}`;
  const reference = await desktopRun(script, view, path.join(dir, 'desktop'));
  const desktop = captures(reference.dir);
  // A debug build of the desktop player draws its development console over every screen
  // (a frame and a "Log" button, about 1% of the picture); the page is a release build.
  // Different screens differ in 3% of their pixels or more, by 6 or more on average.
  const limit = reference.console ? { differing: 0.015, mean: 1.5 } : { differing: 0.005, mean: 0.5 };
  const report = [];
  // The screens whose picture is whole when they open: the stamp rally's and the content
  // browser's thumbnails come from the server a moment later, at their own pace on each.
  for (const scene of ['04.tutorial', '02.register', '04.1.quick.launch.options', '09.notice', '10.setting',
    '13.device.settings']) {
    const w = web.find((c) => c.scene === scene), d = desktop.find((c) => c.scene === scene);
    assert.ok(w && d, `${scene} captured on both`);
    const diff = comparePng(path.join(caps, w.file), path.join(reference.dir, d.file));
    report.push(`${scene}: ${(diff.differing * 100).toFixed(2)}% of pixels differ, mean ${diff.mean.toFixed(2)}`);
    assert.ok(diff.sameSize, `${scene}: sizes ${diff.size}`);
    assert.ok(diff.differing < limit.differing && diff.mean < limit.mean, `${scene} on the web is not the desktop's: ${report.at(-1)}`);
  }
  console.log(report.join('\n'));
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a reload keeps the registration, the preferences and the history', async () => {
  const dir = scratch('reload');
  const profile = path.join(dir, 'profile');
  const first = await run(RUNNER, ['--content', CONTENT, '--script', path.join(HERE, 'scripts', 'first-launch-keep.json'),
    '--data-dir', profile, '--seconds', '300']);
  assert.equal(first.status, 0, explain(first));
  assert.match(first.stdout, /current language English/);
  // The page opened anew on the same browser data: no tutorial and no registration, the
  // language chosen, the downloaded item playable without a download.
  const again = await run(RUNNER, ['--content', CONTENT, '--script', path.join(HERE, 'scripts', 'reload-kept.json'),
    '--data-dir', profile, '--keep-data', '--seconds', '300']);
  assert.equal(again.status, 0, explain(again));
  assert.match(again.stdout, /current language Japanese/);
  assert.doesNotMatch(again.stdout, /Screen shown: 04\.tutorial/);
  fs.rmSync(dir, { recursive: true, force: true });
});
