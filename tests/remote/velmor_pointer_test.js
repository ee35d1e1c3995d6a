// Pointer input on velmor.js's canvases in node: a wave drag, an RF click
// and a PEQ drag (with positions far outside the canvas and NaN ones) as
// the next request's items carry them.
//   node velmor_pointer_test.js VELMOR.js
'use strict';
const fs = require('fs');
const vm = require('vm');

// A canvas shown at half its image size, 200 x 100 at (50, 20).
function canvas(id) {
    const handlers = {};
    return {
        tagName: 'CANVAS', id: String(id), width: 300, height: 150, clientWidth: 400, clientHeight: 200,
        handlers,
        addEventListener(name, f) { handlers[name] = f; },
        getAttribute: () => null,
        getBoundingClientRect: () => ({left: 50, top: 20, width: 200, height: 100}),
        getContext: () => ({
            createImageData: (w, h) => ({width: w, height: h, data: new Uint8ClampedArray(w * h * 4)}),
            putImageData() {}
        })
    };
}
const canvases = [canvas(11), canvas(12), canvas(13)];
const docHandlers = {};
const document = {
    readyState: 'loading',
    addEventListener(name, f) { docHandlers[name] = f; },
    getElementById: () => null,
    getElementsByClassName: () => [],
    getElementsByTagName: name => (name === 'canvas' ? canvases : [])
};
const ctx = {document, window: {alert() {}}, console};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'latin1'), ctx);
vm.runInContext('initializeLuts()', ctx);
ctx.WIDGET = {
    11: {id: 11, type: ctx.WIDGETTYPE.WAVE},
    12: {id: 12, type: ctx.WIDGETTYPE.RF},
    13: {id: 13, type: ctx.WIDGETTYPE.PEQ, is_percentage: 0}
};

let failures = 0;
function expect(what, got, want) {
    if (JSON.stringify(got) !== JSON.stringify(want)) {
        ++failures;
        console.log('FAIL ' + what + ': got ' + JSON.stringify(got) + ', want ' + JSON.stringify(want));
    }
}
// The items of the next request, by id: the numbers after the first five.
function edits() {
    const out = {};
    for (const item of ctx.UpdateArraysAndUrl().split('/')) {
        if (!item) continue;
        if (/NaN|Infinity|undefined/.test(item)) out.bad = item;
        const n = item.split(',').map(Number);
        out[n[0]] = n.slice(5);
    }
    return out;
}
const at = (x, y) => ({clientX: x, clientY: y});
const [wave, rf, peq] = canvases;

edits();  // attaches the pointer handlers
// A PEQ record: 400 x 200, range 12, no meter, 8 bands at 0 dB, curves of 2 points.
const bands = 8;
const fields = [400, 200, 1, 12, 0, 0, bands, ...Array(bands).fill(32768), 2, 32768, 32768, 2, 32768, 32768];
ctx.handle_reply(new Uint16Array([4, fields.length + 1, 13, 0, ...fields, 9999]), 0);
expect('peq values read', Array.from(ctx.WIDGET[13].peq_values), Array(bands).fill(0));

// Wave (no record yet: the canvas's own 300 pixels over 200 shown): 16
// screen pixels right are a drag of 24.
wave.handlers.mousedown(at(60, 50));
docHandlers.mousemove(at(76, 50));
docHandlers.mouseup();
expect('wave drag right', edits()[11], [32768 + 24]);
wave.handlers.mousedown(at(100, 50));
docHandlers.mousemove(at(-1e9, 50));
docHandlers.mousemove(at(NaN, 50));
docHandlers.mouseup();
// Limited to the canvas's left edge: 50 screen pixels, 75 image pixels.
expect('wave drag left, limited', edits()[11], [32768 - 75]);
expect('no drag, no edit', edits()[11], []);

// RF: a click asks for the reset once.
rf.handlers.mousedown(at(100, 60));
docHandlers.mouseup();
expect('rf click', edits()[12], [1]);

// PEQ: a drag from the top left to far beyond the bottom right: the band
// under each position takes -12 (2y/h - 1) dB, the ones between are
// interpolated, every value limited to the range.
peq.handlers.mousedown(at(50, 20));
docHandlers.mousemove(at(NaN, NaN));
docHandlers.mousemove(at(1e9, 1e9));
docHandlers.mouseup();
const sent = edits();
expect('no NaN in the request', sent.bad, undefined);
const pairs = sent[13];
const got = {};
for (let i = 0; i + 1 < pairs.length; i += 2) got[pairs[i]] = (pairs[i + 1] - 32768) / 512;
const want = {};
for (let b = 0; b < bands; ++b) want[b] = 12 - 24 * (b / (bands - 1));
expect('peq bands sent', Object.keys(got).map(Number), Object.keys(want).map(Number));
for (let b = 0; b < bands; ++b)
    if (!(Math.abs(got[b] - want[b]) <= 1 / 512 && got[b] >= -12 && got[b] <= 12))
        expect('peq band ' + b, got[b], want[b]);
expect('peq edits go once', edits()[13], []);

// Touch: a touch drag on the PEQ sets the band under the finger.
peq.handlers.touchstart({touches: [at(250 - 1e-9, 70)]});
peq.handlers.touchmove({touches: [at(250, 70)]});
peq.handlers.touchend();
const t = edits()[13];
expect('touch on the last band at the middle', [t[0], t[1]], [bands - 1, 32768]);

if (failures) {
    console.log(failures + ' failed');
    process.exit(1);
}
console.log('pointer cases passed');
