// The web build's frames against the desktop's: the offline frame page (index.html?at=S, opened
// from disk) and brusk-capture draw the same frames at the same times, every frame at n / 60 s
// from 0; for a frame of each scene this prints the PSNR and the share of pixels within 8
// levels, and fails when a frame falls below 30 dB or its letterbox bars differ at all. The
// frames are 640 x 480, and one is 1920 x 1080: the show drawn larger in the centred 4:3 area,
// its lines and text scaled, as the page draws it in full screen.
//
//   node tests/web/frames_test.js BRUSK_CAPTURE [WEB_DIR] [OUT_DIR]
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const c = require('./common');

const FRAMES = [
  {scene: 'credits', at: 3},
  {scene: 'credits', at: 24},    // the credit lines
  {scene: 'metaballs', at: 34},
  {scene: 'ribbons', at: 66},    // with the scroll text
  {scene: 'ribbons', at: 67, size: [1920, 1080]},  // wide lines and text, drawn larger
  {scene: 'fountain', at: 130},
];
const sizeOf = (f) => f.size || [640, 480];
const MIN_PSNR = 30;

function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, {stdio: ['ignore', 'ignore', 'pipe']});
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${program} ${args.join(' ')}: ${err.trim()}`))));
  });
}

// The desktop's frames, one capture per time, one after the other while the browser draws.
async function captureAll(capture, work) {
  const files = [];
  for (const f of FRAMES) {
    const dir = path.join(work, `desktop-${f.at}`);
    fs.rmSync(dir, {recursive: true, force: true});
    const [w, h] = sizeOf(f);
    await run(capture, ['--out', dir, '--from', String(f.at), '--seconds', '0.01', '--size', `${w}x${h}`]);
    files.push(path.join(dir, 'frame_000000.png'));
  }
  return files;
}

async function webFrames(webDir) {
  const browser = await c.launch();
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(`${c.fileUrl(webDir)}?at=${FRAMES[0].at}`);
    await page.waitForFunction(() => document.body.dataset.ready, {timeout: 300000});
    const ready = await page.evaluate(() => document.body.dataset.ready);
    if (ready !== '1') throw new Error(`the frame page did not start (${ready}) ${problems.join('; ')}`);
    const frames = [];
    for (const f of FRAMES) {
      // The frames on to this one at its size (the show's state does not depend on it).
      const [w, h] = sizeOf(f);
      await page.evaluate((a, b) => window.bruskResize(a, b), w, h);
      await page.evaluate((s) => window.bruskFrameAt(s), f.at);
      const frame = await page.evaluate(() => window.bruskPixels());
      if (frame.width !== w || frame.height !== h) throw new Error(`the page's frame is ${frame.width} x ${frame.height}, not ${w} x ${h}`);
      frames.push(c.rgbaToRgb(Buffer.from(frame.rgba, 'base64')));
    }
    if (problems.length) throw new Error('the page reported: ' + problems.join('; '));
    return frames;
  } finally {
    await browser.close();
  }
}

// Whether everything but the picture between the letterbox bars is the same: the bars (0.2 of
// the 4:3 area's height at its top and at its bottom) and the black beside the area.
function barsEqual(a, b, w, h) {
  const bw = Math.min(w, Math.round(h * 4 / 3)), bh = Math.min(h, Math.round(w * 3 / 4));
  const x0 = Math.floor((w - bw) / 2), y0 = Math.floor((h - bh) / 2);
  const top = y0 + Math.round(bh * 0.2), bottom = y0 + Math.round(bh * 0.8);
  for (let y = 0; y < h; y++) {
    const middle = y >= top && y < bottom;
    const from = middle ? [[0, x0], [x0 + bw, w]] : [[0, w]];
    for (const [l, r] of from) {
      if (!a.subarray((y * w + l) * 3, (y * w + r) * 3).equals(b.subarray((y * w + l) * 3, (y * w + r) * 3))) return false;
    }
  }
  return true;
}

// The two frames side by side, web on the left.
function sideBySide(web, desktop, w, h) {
  const out = Buffer.alloc(2 * w * h * 3);
  for (let y = 0; y < h; y++) {
    web.copy(out, y * 2 * w * 3, y * w * 3, (y + 1) * w * 3);
    desktop.copy(out, y * 2 * w * 3 + w * 3, y * w * 3, (y + 1) * w * 3);
  }
  return out;
}

async function main() {
  const capture = process.argv[2];
  const webDir = path.resolve(process.argv[3] || path.join(c.ROOT, 'build/web'));
  const out = path.resolve(process.argv[4] || path.join(c.ROOT, 'build/web-frames'));
  if (!capture || !fs.existsSync(capture)) throw new Error('usage: frames_test.js BRUSK_CAPTURE [WEB_DIR] [OUT_DIR]');
  if (!fs.existsSync(path.join(webDir, c.PAGE))) throw new Error(`${webDir}/${c.PAGE}: build it with scripts/build-web`);
  fs.mkdirSync(out, {recursive: true});
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'brusk-web-frames-'));
  const started = Date.now();
  try {
    const [desktopFiles, web] = await Promise.all([captureAll(capture, work), webFrames(webDir)]);
    let failed = 0;
    console.log('scene       time   size         PSNR   within 8   letterbox');
    FRAMES.forEach((f, i) => {
      const [w, h] = sizeOf(f);
      const desktop = c.readPng(desktopFiles[i]);
      if (desktop.width !== w || desktop.height !== h) throw new Error(`${desktopFiles[i]}: not ${w} x ${h}`);
      const r = c.compare(web[i], desktop.rgb, 8);
      const bars = barsEqual(web[i], desktop.rgb, w, h);
      const ok = r.psnr >= MIN_PSNR && bars;
      if (!ok) failed++;
      console.log(`${f.scene.padEnd(10)} ${String(f.at).padStart(5)} s  ${`${w}x${h}`.padEnd(10)} ${r.psnr.toFixed(1).padStart(6)} dB ` +
                  `${(r.within * 100).toFixed(2).padStart(7)} %   ${bars ? 'identical' : 'DIFFERS'}${ok ? '' : '   FAIL'}`);
      const name = w === 640 && h === 480 ? `${f.scene}-${f.at}s` : `${f.scene}-${f.at}s-${w}x${h}`;
      c.writePng(path.join(out, `${name}-web-desktop.png`), 2 * w, h, sideBySide(web[i], desktop.rgb, w, h));
    });
    const seconds = ((Date.now() - started) / 1000).toFixed(0);
    if (failed) {
      console.log(`web frames: FAIL: ${failed} of ${FRAMES.length} frames below ${MIN_PSNR} dB or with other bars (${seconds} s; pairs in ${out})`);
      return 1;
    }
    console.log(`web frames: PASS: ${FRAMES.length} frames of 4 scenes, one at 1920 x 1080, at ${MIN_PSNR} dB or more, ` +
                `bars identical (${seconds} s; pairs in ${out})`);
    return 0;
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

main().then((code) => process.exit(code), (e) => {
  console.log(`web frames: FAIL: ${e.message}`);
  process.exit(1);
});
