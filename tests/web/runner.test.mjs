// arstage-web-run on the stand-in page (tests/web/standin): the real reference server, the
// real Chromium, the hook as the player uses it. Run by ctest (tests/web/CMakeLists.txt)
// with ARSTAGE_SERVER set to the build's arstage-server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
const RUNNER = path.join(ROOT, 'tools', 'web-run', 'arstage-web-run');
const STANDIN = path.join(HERE, 'standin');

function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'arstage-web-run-test-'));
  fs.mkdirSync(path.join(dir, 'content'));
  fs.writeFileSync(path.join(dir, 'content', 'manifest.json'), '{}\n');
  return dir;
}

function runner(args, { timeoutMs = 240000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(RUNNER, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    child.on('exit', (status, signal) => { clearTimeout(timer); resolve({ status, signal, stdout, stderr }); });
  });
}

// Runs the stand-in page with a script of its own steps.
async function standin(dir, steps, extra = []) {
  const script = path.join(dir, `script-${Math.random().toString(36).slice(2)}.json`);
  fs.writeFileSync(script, JSON.stringify(steps));
  return runner(['--content', path.join(dir, 'content'), '--web-root', STANDIN, '--script', script, ...extra]);
}

function pngSize(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.subarray(1, 4).toString('latin1'), 'PNG', `${file} is a PNG`);
  return { w: b.readUInt32BE(16), h: b.readUInt32BE(20) };
}

function explain(r) { return `status ${r.status}\n--- stdout\n${r.stdout}\n--- stderr\n${r.stderr}`; }

test('command line: --help, --version and bad command lines', async () => {
  const help = await runner(['--help']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /--content CONTENT_DIR/);
  const version = await runner(['--version']);
  assert.equal(version.status, 0);
  assert.match(version.stdout, /^arstage-web-run 1\.\d+\.\d+( \(rev \w+\))?\n$/);
  for (const args of [
    [],
    ['--content', 'c', '--view', '390'],
    ['--content', 'c', '--view', '10x10'],
    ['--content', 'c', '--keep-data'],
    ['--content', 'c', '--capture-every', '5'],
    ['--content', 'c', '--seconds', '-1'],
    ['--content', 'c', '--frobnicate'],
    ['--content'],
  ]) {
    const r = await runner(args);
    assert.equal(r.status, 2, `${args.join(' ')}: ${explain(r)}`);
    assert.match(r.stderr, /^arstage-web-run: .+\n/, args.join(' '));
  }
});

test('a run: the hook, the settings, touches, captures, console and exit', async () => {
  const dir = scratch();
  const settings = path.join(dir, 'settings.json');
  fs.writeFileSync(settings, JSON.stringify({
    production: { api_base: 'https://example.invalid/', cms_base: 'https://cms.example/', site_base: 'https://example.invalid/site/' },
    development: { api_base: 'https://example.invalid/', cms_base: 'https://cms.example/', site_base: 'https://example.invalid/site/' },
    api_key: 'test-key-1', qr_cipher_key: 'k', qr_cipher_iv: 'v', extra_ca_file: '/nowhere/ca.pem',
  }));
  const caps = path.join(dir, 'caps');
  fs.mkdirSync(caps);
  fs.writeFileSync(path.join(caps, 'captures.jsonl'), 'a line of the last run\n');
  const r = await standin(dir, [
    { log: 'first line of the page' },
    { fetch: '/standin.js' },
    { touch: [100, 200] },
    { touch: [389, 843] },
    { capture: '02.register' },
    { write: ['../outside.png', 'x'] },
    { write: ['.hidden', 'x'] },
    { exit: [4, 'script failed: step 9: because'] },
  ], ['--settings', settings, '--capture-dir', caps, '--log-level', 'debug', '--log-touches', '--', '--open-link', 'arstage://x']);
  assert.equal(r.status, 4, explain(r));
  // The player's last line is the run's last stderr line, as the desktop player's.
  assert.match(r.stderr, /script failed: step 9: because\n$/);
  assert.match(r.stdout, /^first line of the page$/m);
  assert.match(r.stdout, /standin: args \["--script","\/run\/script.json","--capture-dir","\/run\/captures","--log-level","debug","--open-link","arstage:\/\/x"\]/);
  assert.match(r.stdout, /standin: env \{"ARSTAGE_SETTINGS":"\/run\/settings.json"\}/);
  // The page and the API share the one origin the runner maps to its server; the key is the file's.
  assert.match(r.stdout, /standin: api_base https:\/\/localhost\/ origin https:\/\/localhost key test-key-1/);
  assert.match(r.stdout, /standin: view 390x844 css, 1170x2532 px, isolated true/);
  assert.match(r.stdout, /standin: fetch \/standin\.js 200/);
  assert.match(r.stdout, /standin: touched at 100,200/);
  assert.match(r.stdout, /standin: touched at 389,843/);
  assert.match(r.stdout, /^arstage-web-run: touch at 100\.0,200\.0$/m);
  assert.ok(r.stdout.indexOf('touch at 100.0,200.0') < r.stdout.indexOf('touched at 100,200'));
  assert.match(r.stdout, /standin: write \.\.\/outside\.png false/);
  assert.match(r.stdout, /standin: write \.hidden false/);
  assert.ok(!fs.existsSync(path.join(dir, 'outside.png')));
  // The capture as the desktop writes it: the PNG at device pixels, one line for it.
  const lines = fs.readFileSync(path.join(caps, 'captures.jsonl'), 'utf8').split('\n').filter(Boolean);
  assert.equal(lines.length, 1, lines.join('\n'));
  const line = JSON.parse(lines[0]);
  assert.equal(line.scene, '02.register');
  assert.deepEqual(pngSize(path.join(caps, line.file)), { w: 1170, h: 2532 });
  assert.deepEqual(fs.readdirSync(caps).sort(), [line.file, 'captures.jsonl'].sort());
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a run: the view and the device scale, and the end of the steps', async () => {
  const dir = scratch();
  const caps = path.join(dir, 'caps');
  const r = await standin(dir, [{ touch: [10, 290] }, { log: 'Screen shown: 01.x' }, { log: 'Screen shown: 02.y' }, { capture: 'x' }],
    ['--view', '200x300', '--device-scale', '2', '--capture-dir', caps, '--report-first-screen']);
  assert.equal(r.status, 0, explain(r));
  assert.equal(r.stderr, 'script passed\n');
  assert.match(r.stdout, /standin: view 200x300 css, 400x600 px/);
  assert.match(r.stdout, /standin: args .*"--view","200x300"/);
  const timed = r.stdout.split('\n').filter((l) => l.startsWith('arstage-web-run: first screen '));
  assert.equal(timed.length, 1, r.stdout);
  assert.match(timed[0], /^arstage-web-run: first screen \d+\.\d ms after the page was opened$/);
  assert.ok(r.stdout.indexOf('Screen shown: 01.x') < r.stdout.indexOf(timed[0]));
  assert.match(r.stdout, /standin: touched at 10,290/);
  const line = JSON.parse(fs.readFileSync(path.join(caps, 'captures.jsonl'), 'utf8'));
  assert.deepEqual(pngSize(path.join(caps, line.file)), { w: 400, h: 600 });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('failures: a missing page, a page that never ends, page errors, a server that cannot start', async () => {
  const dir = scratch();
  const empty = path.join(dir, 'empty-page');
  fs.mkdirSync(empty);
  const missing = await runner(['--content', path.join(dir, 'content'), '--web-root', empty]);
  assert.equal(missing.status, 1, explain(missing));
  assert.match(missing.stderr, /^arstage-web-run: no web player in .*index\.html is missing/);

  const hang = await standin(dir, [{ throw: 'thrown by the page' }, { hang: true }], ['--seconds', '4']);
  assert.equal(hang.status, 1, explain(hang));
  assert.match(hang.stderr, /page error: .*thrown by the page/);
  assert.match(hang.stderr, /arstage-web-run: the script had not ended after 4 s\n$/);

  const noContent = await runner(['--content', path.join(dir, 'no-such-folder'), '--web-root', STANDIN]);
  assert.equal(noContent.status, 1, explain(noContent));
  assert.match(noContent.stderr, /no-such-folder is not a content folder/);
  const badContent = path.join(dir, 'bad-content');
  fs.mkdirSync(badContent);
  fs.writeFileSync(path.join(badContent, 'manifest.json'), '{"clients": 7');
  const bad = await runner(['--content', badContent, '--web-root', STANDIN]);
  assert.equal(bad.status, 1, explain(bad));
  assert.match(bad.stderr, /the reference server ended with status 1 before it listened: .*manifest/);

  const unreadable = await runner(['--content', path.join(dir, 'content'), '--web-root', STANDIN, '--script', path.join(dir, 'nope.json')]);
  assert.equal(unreadable.status, 1, explain(unreadable));
  assert.match(unreadable.stderr, /script .*nope\.json cannot be read/);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('--data-dir: --keep-data starts from the last run\'s browser data, without it the profile is new', async () => {
  const dir = scratch();
  const data = path.join(dir, 'profile');
  const first = await standin(dir, [{ store: 'kept across runs' }], ['--data-dir', data]);
  assert.equal(first.status, 0, explain(first));
  // A second server, a new port: the page's origin is the same, and so is its IndexedDB.
  const kept = await standin(dir, [{ load: true }], ['--data-dir', data, '--keep-data']);
  assert.equal(kept.status, 0, explain(kept));
  assert.match(kept.stdout, /standin: loaded kept across runs/);
  const fresh = await standin(dir, [{ load: true }], ['--data-dir', data]);
  assert.equal(fresh.status, 0, explain(fresh));
  assert.match(fresh.stdout, /standin: loaded \(nothing\)/);
  // A folder of something else is not taken for a profile, nor emptied.
  const other = path.join(dir, 'other');
  fs.mkdirSync(other);
  fs.writeFileSync(path.join(other, 'notes.txt'), 'mine');
  const refused = await standin(dir, [{ load: true }], ['--data-dir', other]);
  assert.equal(refused.status, 1, explain(refused));
  assert.match(refused.stderr, /not a profile of arstage-web-run/);
  assert.equal(fs.readFileSync(path.join(other, 'notes.txt'), 'utf8'), 'mine');
  fs.rmSync(dir, { recursive: true, force: true });
});
