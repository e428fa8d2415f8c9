// The browser's side of the platform seam: the page's full-screen state, cursor and messages,
// and the wave-output device on Web Audio (an AudioWorklet, or a ScriptProcessorNode where
// there are none). Linked into the page's script with --js-library.
mergeInto(LibraryManager.library, {
  $BruskAudio: {
    context: null,
    worklet: false,  // the context has the ring player's worklet module
    node: null,
    ring: 0,        // the ring's first sample, as an index into HEAP16
    frames: 0,      // the ring's length in stereo frames
    copied: 0,      // frames handed to the audio node since play
    start: -1,      // the audio clock's time at which the first of them is heard
    heard: 0,
    // The sound pauses while the tab is hidden, so that the ring never loops unrefilled; the
    // audio clock stops with it, and so does the position the show follows.
    onVisibility: function() {
      var c = BruskAudio.context;
      if (!c || c.state === 'closed') return;
      if (document.hidden) c.suspend(); else c.resume();
    },

    // The ring player, run in the audio thread's own scope (it cannot see the page's memory):
    // it keeps a copy of the ring that the page sends it, plays it in order, and says at which
    // audio-clock frame its first frame sounded, again whenever a gap moves that.
    processor: function() {
      class BruskRing extends AudioWorkletProcessor {
        constructor(options) {
          super();
          var frames = options.processorOptions.frames;
          this.frames = frames;
          this.left = new Float32Array(frames);
          this.right = new Float32Array(frames);
          this.received = 0;  // frames the page has sent
          this.played = 0;
          this.start = -1;
          this.stopped = false;
          var self = this;
          this.port.onmessage = function(e) {
            var d = e.data;
            if (d.stop) { self.stopped = true; return; }
            var pcm = d.pcm, n = pcm.length >> 1, at = d.at % frames;
            for (var i = 0; i < n; i++) {
              self.left[at] = pcm[2 * i] / 32768;
              self.right[at] = pcm[2 * i + 1] / 32768;
              if (++at === frames) at = 0;
            }
            self.received = d.at + n;
          };
        }
        process(inputs, outputs) {
          if (this.stopped) return false;
          var left = outputs[0][0], right = outputs[0][1] || left;
          var n = Math.min(left.length, this.received - this.played);
          if (n <= 0) return true;  // nothing sent yet: silence, and the position waits
          var start = currentFrame - this.played;
          if (start !== this.start) {
            this.start = start;
            this.port.postMessage({start: start});
          }
          var at = this.played % this.frames;
          for (var i = 0; i < n; i++) {
            left[i] = this.left[at];
            right[i] = this.right[at];
            if (++at === this.frames) at = 0;
          }
          this.played += n;
          return true;
        }
      }
      registerProcessor('brusk-ring', BruskRing);
    },

    // Loads the ring player into the context from the page itself, with no file to fetch: as a
    // data URL, which works from disk too (chromium refuses a page's blob URL there), else as a
    // blob URL. Without worklets, or if neither loads, the script processor plays.
    prepare: function(c) {
      BruskAudio.worklet = false;
      if (!c || !c.audioWorklet || typeof AudioWorkletNode !== 'function') return Promise.resolve(false);
      var source = '(' + BruskAudio.processor.toString() + ')();';
      var blob = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
      return c.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source)).catch(function() {
        return c.audioWorklet.addModule(blob);
      }).then(function() {
        BruskAudio.worklet = true;
        return true;
      }, function(e) {
        console.warn('brusk: the audio worklet did not load, the script processor plays instead: ' + e);
        return false;
      }).finally(function() { URL.revokeObjectURL(blob); });
    },

    // Worklet: sends the ring from what was sent last up to seven eighths of the ring past the
    // position heard. The caller refills the block just heard right after reading the position,
    // so everything up to a whole ring past that block is final.
    send: function() {
      var a = BruskAudio;
      if (!a.node || !a.worklet) return;
      var until = a.heard + a.frames - (a.frames >> 3);
      while (a.copied < until) {
        var at = a.copied % a.frames, n = Math.min(until - a.copied, a.frames - at);
        var pcm = HEAP16.slice(a.ring + at * 2, a.ring + (at + n) * 2);
        a.node.port.postMessage({at: a.copied, pcm: pcm}, [pcm.buffer]);
        a.copied += n;
      }
    },

    stop: function() {
      var a = BruskAudio;
      if (!a.node) return;
      a.node.disconnect();
      if (a.node.port) a.node.port.postMessage({stop: true});
      else a.node.onaudioprocess = null;
      a.node = null;
    },
  },
  $BruskAudio__postset: 'Module["prepareAudio"] = function(c) { return BruskAudio.prepare(c); };',

  brusk_audio_open__deps: ['$BruskAudio'],
  brusk_audio_open: function(rate) {
    var c = Module['audioContext'];  // made by the page in the user's click, which lets it sound
    try {
      if (!c) c = new (window.AudioContext || window.webkitAudioContext)({sampleRate: rate});
    } catch (e) {
      console.error('brusk: no Web Audio: ' + e);
      return 0;
    }
    if (c.sampleRate !== rate) {
      console.error('brusk: the audio runs at ' + c.sampleRate + ' Hz, not ' + rate);
      return 0;
    }
    BruskAudio.context = c;
    document.addEventListener('visibilitychange', BruskAudio.onVisibility);
    if (c.state === 'suspended' && !document.hidden) c.resume();
    return 1;
  },

  brusk_audio_play__deps: ['$BruskAudio'],
  brusk_audio_play: function(ring, bytes) {
    var a = BruskAudio;
    if (!a.context) return;
    a.stop();
    a.ring = ring >> 1;
    a.frames = bytes >> 2;
    a.copied = 0;
    a.start = -1;
    a.heard = 0;
    var node;
    if (a.worklet) {
      node = new AudioWorkletNode(a.context, 'brusk-ring', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: {frames: a.frames},
      });
      node.port.onmessage = function(e) {
        if (a.node === node) a.start = e.data.start / a.context.sampleRate;
      };
      a.node = node;
      a.send();  // the ring is full: the first seven eighths of it go over now
    } else {
      node = a.context.createScriptProcessor(2048, 0, 2);
      node.onaudioprocess = function(e) {
        var left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        if (a.start < 0) a.start = e.playbackTime - a.copied / a.context.sampleRate;
        var heap = HEAP16, at = a.copied % a.frames;
        for (var i = 0; i < left.length; i++) {
          var k = a.ring + at * 2;
          left[i] = heap[k] / 32768;
          right[i] = heap[k + 1] / 32768;
          if (++at === a.frames) at = 0;
        }
        a.copied += left.length;
      };
      a.node = node;
    }
    Module['audioPath'] = a.worklet ? 'worklet' : 'script-processor';
    node.connect(a.context.destination);
  },

  // Frames heard so far, by the audio clock: never more than were handed over, never less than
  // last time.
  brusk_audio_heard_frames__deps: ['$BruskAudio'],
  brusk_audio_heard_frames: function() {
    var a = BruskAudio, c = a.context;
    if (!c || a.start < 0) return 0;
    var t = c.currentTime;
    if (c.getOutputTimestamp) {
      var stamp = c.getOutputTimestamp();
      if (stamp.contextTime > 0) t = stamp.contextTime;
    }
    var heard = Math.floor((t - a.start) * c.sampleRate);
    if (heard > a.copied) heard = a.copied;
    if (heard > a.heard) a.heard = heard;
    return a.heard;
  },

  brusk_audio_sync__deps: ['$BruskAudio'],
  brusk_audio_sync: function() { BruskAudio.send(); },

  brusk_audio_reset__deps: ['$BruskAudio'],
  brusk_audio_reset: function() {
    var a = BruskAudio;
    a.stop();
    a.start = -1;
    a.copied = 0;
    a.heard = 0;
  },

  brusk_audio_close__deps: ['$BruskAudio'],
  brusk_audio_close: function() {
    var a = BruskAudio;
    document.removeEventListener('visibilitychange', BruskAudio.onVisibility);
    if (a.context && a.context.state !== 'closed') a.context.close();
    a.context = null;
    Module['audioContext'] = null;
  },

  // The canvas's size on the screen in device pixels, as the browser lays it out: exact from a
  // ResizeObserver where it reports device pixels, else the CSS box times devicePixelRatio.
  $BruskCanvas: {
    observer: null,
    device: null,  // [width, height] the observer saw last
    watch: function(canvas) {
      if (BruskCanvas.observer || typeof ResizeObserver !== 'function') return;
      var observer = new ResizeObserver(function(entries) {
        var e = entries[entries.length - 1], box = e.devicePixelContentBoxSize;
        if (box && box.length) BruskCanvas.device = [box[0].inlineSize, box[0].blockSize];
      });
      try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
        BruskCanvas.observer = observer;
      } catch (e) {
        observer.disconnect();  // no device pixels from it here: the CSS box serves
        BruskCanvas.observer = false;
      }
    },
    // The observer's exact count where it agrees with the CSS box times the ratio to a pixel; it
    // runs a frame behind a change, and a browser emulating another ratio reports CSS pixels.
    size: function(canvas) {
      var r = canvas.getBoundingClientRect(), ratio = window.devicePixelRatio || 1;
      var w = Math.round(r.width * ratio), h = Math.round(r.height * ratio), d = BruskCanvas.device;
      if (d && Math.abs(d[0] - w) <= 1 && Math.abs(d[1] - h) <= 1) return d;
      return [w, h];
    },
  },

  // Gives the canvas a backing store of its on-screen size in device pixels, scaled down evenly
  // to at most maxPixels; 1 when that changed the canvas.
  brusk_page_fit_canvas__deps: ['$BruskCanvas'],
  brusk_page_fit_canvas: function(maxPixels) {
    var canvas = document.getElementById('canvas');
    if (!canvas) return 0;
    BruskCanvas.watch(canvas);
    var size = BruskCanvas.size(canvas), w = size[0], h = size[1];
    if (!(w >= 1 && h >= 1)) return 0;  // not laid out (hidden): keep what there is
    if (w * h > maxPixels) {
      var s = Math.sqrt(maxPixels / (w * h));
      w = Math.max(1, Math.floor(w * s));
      h = Math.max(1, Math.floor(h * s));
    }
    if (canvas.width === w && canvas.height === h) return 0;
    canvas.width = w;
    canvas.height = h;
    return 1;
  },

  brusk_page_is_fullscreen: function() { return document.fullscreenElement ? 1 : 0; },
  brusk_page_leave_fullscreen: function() {
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(function() {});
  },
  brusk_page_show_cursor: function(visible) {
    var canvas = document.getElementById('canvas');
    if (canvas) canvas.style.cursor = visible ? '' : 'none';
  },
  brusk_page_show_canvas: function(visible) {
    var canvas = document.getElementById('canvas');
    if (canvas) canvas.style.visibility = visible ? 'visible' : 'hidden';
  },
  brusk_page_show_message: function(text, caption) {
    var show = Module['showMessage'];
    if (show) show(UTF8ToString(text), UTF8ToString(caption));
    else console.error(UTF8ToString(caption) + ': ' + UTF8ToString(text));
  },
});
