// Frame time per scene of the web build in the system's headless chromium (WebGL on its
// software renderer), from the offline frame page, at 640 x 480, 1920 x 1080 and 3840 x 2160
// (the show in the centred 4:3 area of each, as the live page draws it in full screen): each
// frame timed from its start to the end of its drawing (a one-pixel read waits for it). Each
// scene is reached at 640 x 480, then timed at every size in turn. Prints p50 and p90 per scene
// and size, the frames per second the p50 gives, and the p50 of the part spent in the page's
// own code (the rest is the browser's GL work); a benchmark, it never fails on speed.
//
//   node bench/web/frame_times.js [WEB_DIR] [FRAMES_PER_SCENE_AND_SIZE]
'use strict';
const path = require('path');
const c = require('../../tests/web/common');

const SCENES = [
  {scene: 'credits', at: 3},
  {scene: 'metaballs', at: 34},
  {scene: 'ribbons', at: 66},
  {scene: 'fountain', at: 130},
];
const SIZES = [[640, 480], [1920, 1080], [3840, 2160]];

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function main() {
  const webDir = path.resolve(process.argv[2] || path.join(c.ROOT, 'build/web'));
  const count = Number(process.argv[3] || 120);
  const browser = await c.launch();
  try {
    const page = await browser.newPage();
    await page.goto(`${c.fileUrl(webDir)}?at=0`);
    await page.waitForFunction(() => document.body.dataset.ready, {timeout: 600000});
    console.log('scene        from   size          p50 ms   p90 ms   fps at p50   page code p50');
    const summary = [];
    for (const s of SCENES) {
      await page.evaluate(() => window.bruskResize(640, 480));
      await page.evaluate((t) => window.bruskFrameAt(t), s.at);
      for (const [w, h] of SIZES) {
        await page.evaluate((a, b) => window.bruskResize(a, b), w, h);
        const pairs = await page.evaluate((n) => window.bruskTimeFrames(n), count);
        const drawn = await page.evaluate(() => window.bruskFrameSize());
        if (drawn[0] !== w || drawn[1] !== h) throw new Error(`asked for ${w} x ${h}, the browser drew ${drawn[0]} x ${drawn[1]}`);
        const times = pairs.map((p) => p[0]).sort((a, b) => a - b);
        const own = pairs.map((p) => p[1]).sort((a, b) => a - b);
        const p50 = percentile(times, 0.5), p90 = percentile(times, 0.9);
        const size = `${w}x${h}`;
        console.log(`${s.scene.padEnd(10)} ${String(s.at).padStart(5)} s  ${size.padEnd(10)} ${p50.toFixed(2).padStart(9)} ` +
                    `${p90.toFixed(2).padStart(8)} ${(1000 / p50).toFixed(0).padStart(10)} ${percentile(own, 0.5).toFixed(2).padStart(13)}`);
        summary.push(`= Web frame time p50, ${s.scene} at ${size} (headless chromium) | ${p50.toFixed(2)} ms ` +
                     `(${(1000 / p50).toFixed(0)} fps) | ${w === 640 ? '>= 60 fps' : 'reported'}`);
      }
    }
    for (const line of summary) console.log(line);
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error('frame_times: ' + e.message);
  process.exit(1);
});
