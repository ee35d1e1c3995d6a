// The keypad of velmor.js (kp, kppos, kpdisplay_cursor) in node, with a
// document of ten cells for the target "pad".
//   node velmor_keypad_test.js VELMOR.js
'use strict';
const fs = require('fs');
const vm = require('vm');

const cells = {};
for (let i = 0; i < 10; ++i) cells['pad00' + i] = {textContent: '', style: {}};
const document = {
    readyState: 'loading',
    addEventListener() {},
    getElementById: id => cells[id] || null,
    getElementsByClassName: () => [],
    getElementsByTagName: () => []
};
const ctx = {document, window: {}, console};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'latin1'), ctx);

let failures = 0;
function expect(what, got, want) {
    if (JSON.stringify(got) !== JSON.stringify(want)) {
        ++failures;
        console.log('FAIL ' + what + ': got ' + JSON.stringify(got) + ', want ' + JSON.stringify(want));
    }
}

// Sets the pad to `text`, cursor `cursor`, insert or overwrite mode.
function pad(text, cursor, overwrite) {
    ctx.KEYPAD.pad = {text: text, cursor: cursor, overwrite: overwrite};
}
const state = () => [ctx.KEYPAD.pad.text, ctx.KEYPAD.pad.cursor];

// [text, cursor, overwrite, key, text after, cursor after]
const cases = [
    ['12345', -1, false, 'BS', '', -1],
    ['123', -1, false, '7', '7', 1],
    ['123', -1, true, '7', '7', 1],
    ['abcdef', 3, false, 'BS', 'abdef', 2],
    ['abcdef', 0, false, 'BS', 'abcdef', 0],
    ['', 0, false, 'BS', '', 0],
];
const base = 'abcdefghi';
for (let p = 0; p <= 9; ++p) {
    cases.push([base, p, false, 'X', (base.slice(0, p) + 'X' + base.slice(p)).slice(0, 10), Math.min(p + 1, 9)]);
    const over = base.slice(0, p) + 'X' + base.slice(p + 1);
    cases.push([base, p, true, 'X', over.slice(0, 10), Math.min(p + 1, 9)]);
}
// A full pad: the tenth character is the last.
cases.push(['0123456789', 9, false, 'X', '012345678X', 9]);
cases.push(['0123456789', 9, true, 'X', '012345678X', 9]);
for (const [text, cursor, overwrite, key, after, cursorAfter] of cases) {
    pad(text, cursor, overwrite);
    ctx.kp('pad', key);
    expect(`kp(${key}) on "${text}" at ${cursor}${overwrite ? ' overwrite' : ''}`, state(), [after, cursorAfter]);
}

// "INS" switches between insert and overwrite.
pad('ab', 0, false);
ctx.kp('pad', 'INS');
ctx.kp('pad', 'X');
expect('overwrite after INS', state(), ['Xb', 1]);

// kppos: -1 and positions past the cells.
for (const [p, want] of [[-1, -1], [-7, -1], [0, 0], [9, 9], [12, 9], ['x', -1]]) {
    pad('abc', 2, false);
    ctx.kppos('pad', p);
    expect('kppos ' + p, ctx.KEYPAD.pad.cursor, want);
}

// The cursor cell white on black, the others black on yellow, each its character.
pad('hello', 0, false);
ctx.kppos('pad', 3);
for (let i = 0; i < 10; ++i) {
    const c = cells['pad00' + i];
    const at = i === 3;
    expect('cell ' + i, [c.textContent, c.style.color, c.style.backgroundColor],
           ['hello'.charAt(i) || ' ', at ? '#FFFFFF' : '#000000', at ? '#000000' : '#FFFF00']);
}
ctx.kppos('pad', -1);
expect('no cursor cell at -1', Object.values(cells).filter(c => c.style.backgroundColor === '#000000').length, 0);

if (failures) {
    console.log(failures + ' failed');
    process.exit(1);
}
console.log('keypad: ' + cases.length + ' key cases passed');
