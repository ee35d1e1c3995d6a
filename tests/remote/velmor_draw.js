// Runs velmor.js's draw functions in node on record files, with a canvas
// whose 2-D context makes ImageData stubs, and writes what they drew.
//   node velmor_draw.js VELMOR.js luts OUT.json
//   node velmor_draw.js VELMOR.js draw TYPE OUT.rgba REPLY...
// "draw" handles each reply file in turn for one widget of type TYPE (the
// id of the first record) and prints a JSON summary: the image size, the
// alerts, the images made and put.
'use strict';
const fs = require('fs');
const vm = require('vm');

class ImageData {
    constructor(width, height) {
        if (!(width > 0 && height > 0 && width <= 16384 && height <= 16384)) throw new RangeError('bad size');
        this.width = width;
        this.height = height;
        this.data = new Uint8ClampedArray(width * height * 4);
    }
}

const stats = {made: 0, puts: 0, alerts: [], largest: 0};
const context = {
    createImageData(w, h) {
        ++stats.made;
        stats.largest = Math.max(stats.largest, w * h);
        return new ImageData(w, h);
    },
    putImageData(image) {
        if (image.width !== canvas.width || image.height !== canvas.height) stats.alerts.push('put of a stale size');
        ++stats.puts;
    }
};
const canvas = {tagName: 'CANVAS', width: 300, height: 150, getContext: () => context};
const document = {
    readyState: 'loading',
    addEventListener() {},
    getElementById: () => null,
    getElementsByClassName: () => [],
    getElementsByTagName: () => []
};
const window = {alert: text => stats.alerts.push(String(text)), requestAnimationFrame() {}};
const ctx = {document, window, console, ImageData, performance: {now: () => Date.now()}};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'latin1'), ctx);
vm.runInContext('initializeLuts()', ctx);

const words = file => {
    const b = fs.readFileSync(file);
    return new Uint16Array(b.buffer.slice(b.byteOffset, b.byteOffset + (b.length & ~1)));
};

const command = process.argv[3];
if (command === 'luts') {
    const names = ['LUT', 'FADELUT', 'COLORLUT', 'LINECOLORLUT', 'REDLUT', 'REDLINELUT'];
    const out = {};
    for (const n of names) out[n] = Array.from(vm.runInContext(n, ctx));
    fs.writeFileSync(process.argv[4], JSON.stringify(out));
} else if (command === 'draw') {
    const type = +process.argv[4];
    const replies = process.argv.slice(6).map(words);
    const id = replies.length && replies[0].length > 2 ? replies[0][2] : 1;
    const w = {id: id, type: type, view: [{el: canvas, canvas: canvas, ctx: null, image: null}]};
    ctx.WIDGET = {};
    ctx.WIDGET[id] = w;
    for (const r of replies) {
        ctx.SERVER.lastAlert = -1e9;
        ctx.handle_reply(r, 0);
    }
    const view = w.view[0];
    if (view.image) fs.writeFileSync(process.argv[5], Buffer.from(view.image.data.buffer));
    console.log(JSON.stringify({
        width: view.image ? view.image.width : 0,
        height: view.image ? view.image.height : 0,
        canvas: [canvas.width, canvas.height],
        made: stats.made,
        puts: stats.puts,
        largest: stats.largest,
        alerts: stats.alerts
    }));
} else {
    console.log('unknown command ' + command);
    process.exit(2);
}
