// Steps (a JSON array in the --script file):
//   {"log": "text"}              a console line
//   {"touch": [x, y]}            a touch through arstageRun.touch, in CSS pixels; waits for
//                                the canvas's touchend and logs where the touch arrived
//   {"capture": "scene"}         the canvas as a PNG and its captures.jsonl line
//   {"fetch": "/path"}           a GET from the page's own origin; logs the status
//   {"store": "text"}            keeps text in IndexedDB; {"load": true} logs it
//   {"write": ["name", "text"]}  arstageRun.writeFile with any name (bad names too)
//   {"throw": "text"}            an uncaught error
//   {"hang": true}               never goes on
//   {"exit": [status, "line"]}   arstageRun.exit (the end of the steps is exit 0, "script passed")
'use strict';
(async () => {
  const run = globalThis.arstageRun;
  const canvas = document.getElementById('canvas');
  const dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(canvas.clientWidth * dpr);
  canvas.height = Math.round(canvas.clientHeight * dpr);
  const g = canvas.getContext('2d');
  g.fillStyle = '#204080';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = '#ffffff';
  g.fillRect(canvas.width / 4, canvas.height / 4, canvas.width / 2, canvas.height / 2);
  if (!run) { console.log('standin: no runner'); return; }
  console.log(`standin: args ${JSON.stringify(run.args)}`);
  console.log(`standin: env ${JSON.stringify(run.env)}`);
  console.log(`standin: view ${canvas.clientWidth}x${canvas.clientHeight} css, ${canvas.width}x${canvas.height} px, isolated ${globalThis.crossOriginIsolated}`);
  const settingsPath = run.env.ARSTAGE_SETTINGS;
  const settings = JSON.parse(run.files[settingsPath]);
  console.log(`standin: api_base ${settings.development.api_base} origin ${location.origin} key ${settings.api_key}`);
  const scriptAt = run.args.indexOf('--script');
  const steps = scriptAt >= 0 ? JSON.parse(run.files[run.args[scriptAt + 1]]) : [];
  let touched = null;
  let ended = null;
  canvas.addEventListener('touchstart', (e) => { touched = { x: e.touches[0].clientX, y: e.touches[0].clientY }; });
  canvas.addEventListener('touchend', () => { if (ended) ended(); });
  let frame = 0;
  const db = () => new Promise((resolve, reject) => {
    const open = indexedDB.open('standin', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  for (const step of steps) {
    frame += 1;
    if (step.log !== undefined) console.log(step.log);
    if (step.touch) {
      const end = new Promise((resolve) => { ended = resolve; });
      await run.touch(step.touch[0], step.touch[1]);
      await end;
      console.log(`standin: touched at ${touched.x},${touched.y}`);
      g.fillStyle = '#e03030';
      g.fillRect(touched.x * dpr - 10, touched.y * dpr - 10, 20, 20);
    }
    if (step.capture) {
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const name = String(frame).padStart(6, '0') + '.png';
      run.writeFile(name, new Uint8Array(await blob.arrayBuffer()));
      run.appendText('captures.jsonl', JSON.stringify({ file: name, frame, camera_frame: null, scene: step.capture, reason: 'scene', shown: [] }) + '\n');
    }
    if (step.fetch) {
      const r = await fetch(step.fetch);
      console.log(`standin: fetch ${step.fetch} ${r.status}`);
    }
    if (step.store !== undefined) {
      const d = await db();
      await new Promise((resolve) => { const t = d.transaction('kv', 'readwrite'); t.objectStore('kv').put(step.store, 'k'); t.oncomplete = resolve; });
      console.log('standin: stored');
    }
    if (step.load) {
      const d = await db();
      const v = await new Promise((resolve) => { const q = d.transaction('kv').objectStore('kv').get('k'); q.onsuccess = () => resolve(q.result); });
      console.log(`standin: loaded ${v === undefined ? '(nothing)' : v}`);
    }
    if (step.write) console.log(`standin: write ${step.write[0]} ${await run.writeFile(step.write[0], new TextEncoder().encode(step.write[1]))}`);
    if (step.throw) setTimeout(() => { throw new Error(step.throw); }, 0);
    if (step.hang) return;
    if (step.exit) { run.exit(step.exit[0], step.exit[1]); return; }
  }
  run.exit(0, 'script passed');
})();
