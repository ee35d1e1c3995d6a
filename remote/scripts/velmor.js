// The widget engine of the web remote's pages: polls "/update" with the
// widgets' edits, reads the binary records of each reply and shows them.
//
// One request at a time: the next goes out as soon as a reply has arrived,
// so the server paces the polling.  A reply is a run of records of 16-bit
// little-endian words (kind, count, id, idx, fields, 9999); a record is
// read only within the reply and its own count.  Texts from the server are
// shown as text (textContent, value), never as markup.

var WIDGETTYPE = {
    WAVE: 1,
    MPX: 2,
    RF: 3,
    PEQ: 4,
    DISPLAYONE: 5,
    DISPLAYTWO: 6,
    SLIDER: 10,
    BOOL_CHECK: 11,
    HEX: 12,
    DEC: 13,
    STRING: 14,
    ENUM: 15,
    BOOL_SWITCH: 16,
    ENUMACTION2: 17,
    MBBANDS: 19,
    BUTTON: 20,
    SPECTRUM: 21,
    ENUMACTION2A: 22
};

// Canvas pixel words (little-endian RGBA: 0xAABBGGRR).
var NEWCOLOR = false;
var COLOR_RED = 0xFF0000FF;
var COLOR_RED_LIGHT = 0xFF8080FF;
var COLOR_PANELBACKGROUND = 0xFF040506;
var COLOR_PURERED = 0xFF0000FF;
var COLOR_RFLINE = 0xFF04C006;
var COLOR_RFTHINLINE = 0xFF046006;
var COLOR_PEQTHINLINE = 0xFF046006;
var COLOR_PEQLINE1 = 0xFF808080;
var COLOR_PEQLINE2 = 0xFFF0F0F0;
var COLOR_DISABLED = 0xFF404040;
var COLOR_PEQLINE1_DISABLED = 0xFF606060;
var COLOR_PEQLINE2_DISABLED = 0xFFA0A0A0;

var SERVER_maxErrors = 10;
var SERVER_timeout = 6000;
// While the connection is lost: one try a second.
var SERVER_lostRetry = 1000;
// The longest item the server reads, in numbers.
var SERVER_itemNumbers = 2048;
var RECORD_END = 9999;

// Fading and colour tables of the trace displays: 256 levels, and from
// index 256 d on (d = 1..3) the same under the line colour of level 85 d.
var LUT = [];
var FADELUT = [];
var COLORLUT = [];
var LINECOLORLUT = [];
var REDLUT = [];
var REDLINELUT = [];

function pixel(r, g, b) {
    return ((0xFF << 24) | (b << 16) | (g << 8) | r) >>> 0;
}

function channelMax(a, b) {
    var out = 0xFF000000;
    for (var shift = 0; shift < 24; shift += 8) out |= Math.max((a >>> shift) & 255, (b >>> shift) & 255) << shift;
    return out >>> 0;
}

function initializeLuts() {
    var scaled = function (x) {
        return Math.max(0, Math.min(255, Math.floor((x - 48) * 255 / 207 + 0.75)));
    };
    for (var c = 0; c < 256; ++c) {
        LUT[c] = Math.min(206, Math.floor(7 * c / 8));
        var r = 48 + 171 * Math.max(0, c - 100) / 256 - 500 * Math.max(0, c - 160) / 256;
        var g = 48 + 233 * Math.max(0, c - 20) / 256;
        var b = scaled(48 + c);
        COLORLUT[c] = pixel(scaled(r), scaled(g), b);
        // The lines: grey, and red, of the trace's blue.
        LINECOLORLUT[c] = pixel(b, b, b);
        REDLUT[c] = pixel(Math.min(255, Math.floor(240 + c / 16)), Math.max(0, Math.floor(240 - c / 2)),
                          Math.max(0, Math.floor(240 - 3 * c / 4)));
        REDLINELUT[c] = pixel(255, b, b);
        FADELUT[c] = LUT[c];
    }
    for (var d = 1; d <= 3; ++d) {
        for (c = 0; c < 256; ++c) {
            var i = 256 * d + c;
            FADELUT[i] = LUT[Math.max(c, 85 * d)];
            COLORLUT[i] = channelMax(COLORLUT[c], LINECOLORLUT[85 * d]);
            REDLUT[i] = channelMax(REDLUT[c], REDLINELUT[85 * d]);
            LINECOLORLUT[i] = channelMax(LINECOLORLUT[c], LINECOLORLUT[85 * d]);
            REDLINELUT[i] = channelMax(REDLINELUT[c], REDLINELUT[85 * d]);
        }
    }
}

// The request loop's state.
var SERVER = {
    waiting: false,   // a request is out
    reply: null,      // a reply not yet handled: {words, serial}
    failed: false,    // the last request got no answer
    errors: 0,        // failed requests in a row
    lost: false,      // "Connection is lost" shown; reload at the next answer
    lastPath: '',
    lastSerial: 0,
    serial: 0,
    lastSent: 0,
    paused: false,
    scaling: false,
    lastAlert: -1e9,
    status: '',       // the status line shown
    polls: 0          // replies handled
};

// The page's widget elements, found once (live collections).
var PAGE = {
    groups: null,
    oldstyle: false,
    serial: 0,
    views: []         // this poll's views, in item order
};

function page_groups() {
    if (PAGE.groups) return PAGE.groups;
    var byClass = function (name) {
        return document.getElementsByClassName(name);
    };
    // [elements, how the id is read]: new-style controls by data-id, the
    // canvases and old-style boxes by their id, the generated pages' form
    // fields by their id after its prefix.
    PAGE.groups = [
        [byClass('well-slider'), 'data'],
        [byClass('switch'), 'data'],
        [byClass('checkbox'), 'data'],
        [byClass('btn-checkbox'), 'data'],
        [document.getElementsByTagName('canvas'), 'id'],
        [byClass('oldstyle'), 'id'],
        [byClass('content-enum-gui'), 'slider_'],
        [byClass('content-hex-gui'), 'slider_'],
        [byClass('content-dec-gui'), 'slider_'],
        [byClass('content-string-gui'), 'string_']
    ];
    return PAGE.groups;
}

function element_id(el, how) {
    var s = how == 'data' ? el.getAttribute('data-id') : el.id;
    if (s === null || s === undefined) return -1;
    if (how != 'data' && how != 'id') {
        if (s.substring(0, how.length) != how) return -1;
        s = s.substring(how.length);
    }
    if (!/^[0-9]+$/.test(s)) return -1;
    return parseInt(s, 10);
}

// Edits from the page ({id, value}): the "send" event and clck.
function on_receive(event, data) {
    if (!data || typeof WIDGET == 'undefined') return;
    var w = WIDGET[data.id];
    if (!w) return;
    var value = data.value;
    switch (w.type) {
        case WIDGETTYPE.SLIDER:
            if (data.text !== undefined) {
                w.dirty_text = String(data.text);
                w.dirty_what = 2;
            } else {
                var p = parseFloat(typeof value == 'string' ? unescape(value) : value);
                if (!isFinite(p)) return;
                p = Math.max(0, Math.min(1, p));
                w.dirty_position = p;
                w.value = p;
                w.dirty_what = 1;
            }
            w.dirty = 2;
            break;
        case WIDGETTYPE.BOOL_CHECK:
        case WIDGETTYPE.BOOL_SWITCH:
            var b = +(typeof value == 'string' ? unescape(value) : value) ? 1 : 0;
            w.dirty_value = b;
            w.value = b;
            w.dirty = 2;
            break;
        case WIDGETTYPE.ENUM:
        case WIDGETTYPE.ENUMACTION2:
        case WIDGETTYPE.ENUMACTION2A:
            var v = parseInt(typeof value == 'string' ? unescape(value) : value, 10);
            if (isNaN(v)) return;
            w.dirty_value = v;
            w.dirty_what = data.what !== undefined ? (+data.what | 0) : 0;
            w.dirty = 2;
            break;
        case WIDGETTYPE.HEX:
        case WIDGETTYPE.DEC:
            w.dirty_value = unescape(String(value));
            w.dirty = 2;
            break;
        case WIDGETTYPE.STRING:
            w.dirty_value = String(value);
            w.value = w.dirty_value;
            w.dirty = 2;
            break;
        case WIDGETTYPE.BUTTON:
        case WIDGETTYPE.RF:
            w.dirty_value = 1;
            w.dirty = 1;
            break;
        default:
            return;
    }
    // Not yet carried by a request.
    w.dirty_t = 0;
}

function SavePreset(id, author, name, description, format, overwrite) {
    if (typeof WIDGET == 'undefined' || !WIDGET[id]) return;
    var w = WIDGET[id];
    w.dirty_preset_data = [String(author), String(name), String(description), String(format), overwrite ? 1 : 0];
    w.dirty_preset = true;
    w.dirty = 2;
    w.dirty_t = 0;
}

// ",c1,c2..." for the characters of `text` (ISO-8859-1: others become "?"),
// at most `room` of them.
function char_codes(text, room) {
    var out = '';
    var n = Math.min(text.length, Math.max(0, room));
    for (var i = 0; i < n; ++i) {
        var c = text.charCodeAt(i);
        out += ',' + (c > 255 || c == 0 ? 63 : c);
    }
    return out;
}

function split32(v) {
    v = v >>> 0;
    return ',' + (v & 0xFFFF) + ',' + (v >>> 16);
}

// The edit of widget `w` after the item's five numbers ('' when none).
function item_edit(w) {
    var room = SERVER_itemNumbers - 6;
    switch (w.type) {
        case WIDGETTYPE.SLIDER:
            if (w.dirty_what == 2) return ',2' + char_codes(w.dirty_text || '', room);
            var steps = +w.steps > 0 ? +w.steps : 0;
            return ',1' + split32(Math.floor(w.dirty_position * steps + 0.5));
        case WIDGETTYPE.BOOL_CHECK:
        case WIDGETTYPE.BOOL_SWITCH:
            return ',' + (w.dirty_value ? 1 : 0);
        case WIDGETTYPE.HEX:
        case WIDGETTYPE.DEC:
        case WIDGETTYPE.STRING:
            // A marker, then the typed characters.
            return ',0' + char_codes(String(w.dirty_value), room);
        case WIDGETTYPE.ENUM:
        case WIDGETTYPE.ENUMACTION2:
            return split32(w.dirty_value);
        case WIDGETTYPE.ENUMACTION2A:
            if (w.dirty_preset) {
                var d = w.dirty_preset_data, s = ',2';
                for (var k = 0; k < 4; ++k) {
                    var t = String(d[k]).substring(0, 255);
                    s += ',' + t.length + char_codes(t, t.length);
                }
                w.dirty_preset = false;
                return s + ',' + (d[4] ? 1 : 0);
            }
            return ',1,' + (w.dirty_value >>> 0) + ',' + (w.dirty_what >>> 0);
        case WIDGETTYPE.BUTTON:
        case WIDGETTYPE.RF:
            return ',1';
        default:
            return '';
    }
}

// The item list of the next request: one item a widget element, in the
// order of the element groups.
function UpdateArraysAndUrl() {
    if (typeof WIDGET == 'undefined') return '';
    var groups = page_groups();
    var serial = ++PAGE.serial;
    var items = '';
    // The generated pages' boxes and fields: the old page style.
    var oldstyle = false;
    for (var o = 5; o < groups.length; ++o) oldstyle = oldstyle || groups[o][0].length > 0;
    PAGE.views.length = 0;
    for (var g = 0; g < groups.length; ++g) {
        var list = groups[g][0], how = groups[g][1];
        for (var e = 0; e < list.length; ++e) {
            var el = list[e];
            var id = element_id(el, how);
            var w = id >= 0 ? WIDGET[id] : undefined;
            if (!w) continue;
            if (w.poll_serial !== serial) {
                w.poll_serial = serial;
                w.poll_count = 0;
                if (!w.view) w.view = [];
                if (!w.initialized) {
                    w.initialized = true;
                    w.is_new = true;
                }
            }
            var idx = w.poll_count++;
            var view = w.view[idx];
            if (!view || view.el !== el) {
                view = w.view[idx] = {el: el, canvas: null, ctx: null, image: null, width: 0, height: 0, forced: true};
            }
            var width = 0, height = 0;
            if (el.tagName == 'CANVAS') {
                if (!SERVER.scaling) {
                    width = Math.max(0, Math.min(1023, Math.round(el.clientWidth)));
                    height = Math.max(0, Math.min(1023, Math.round(el.clientHeight)));
                    if (width != view.width || height != view.height) view.forced = true;
                    view.width = width;
                    view.height = height;
                } else {
                    width = view.width;
                    height = view.height;
                }
                view.canvas = el;
                AttachMouse(el, w, idx);
            }
            var item = id + ',' + idx + ',' + width + ',' + height + ',' + (view.forced ? 1 : 0);
            view.forced = false;
            // The edit goes with the first view, once.
            if (idx == 0 && w.dirty && !w.dirty_t) {
                item += item_edit(w);
                w.dirty_t = SERVER.serial + 1;
            } else if (idx == 0) {
                item += pointer_edit(w);
            }
            items += item + '/';
            PAGE.views.push(w);
        }
    }
    PAGE.oldstyle = oldstyle;
    return items;
}

function show_status(text) {
    var el = document.getElementById('velmor_status');
    if (!el && document.body) {
        el = document.createElement('div');
        el.id = 'velmor_status';
        el.style.cssText = 'position:fixed; left:0; top:0; right:0; z-index:1000; padding:4px; ' +
            'background:#C00000; color:#FFFFFF; font:bold 14px Arial,Helvetica,sans-serif; text-align:center;';
        document.body.appendChild(el);
    }
    if (!el) return;
    SERVER.status = text;
    el.textContent = text;
    el.style.display = text ? 'block' : 'none';
}

function now_ms() {
    return window.performance && performance.now ? performance.now() : Date.now();
}

function request_failed() {
    SERVER.failed = true;
    SERVER.waiting = false;
    if (++SERVER.errors >= SERVER_maxErrors) {
        SERVER.errors = 0;
        if (!SERVER.lost) {
            SERVER.lost = true;
            show_status('Connection is lost');
        }
    }
}

// Sends the next request: the widgets' items, or the previous path again
// after a request that got no answer.
function loadXMLDoc(url) {
    SERVER.waiting = true;
    var path = url;
    var serial = SERVER.lastSerial;
    if (path === undefined) {
        if (SERVER.failed && SERVER.lastPath) {
            path = SERVER.lastPath;
        } else {
            var items = UpdateArraysAndUrl();
            path = items ? '/update' + (typeof GUI_INDEX == 'undefined' ? '' : GUI_INDEX) + '/' + items : '/update/';
            serial = ++SERVER.serial;
        }
    }
    SERVER.lastPath = path;
    SERVER.lastSerial = serial;
    SERVER.lastSent = now_ms();
    var x = new XMLHttpRequest();
    x.open('POST', path, true);
    x.responseType = 'arraybuffer';
    x.timeout = SERVER_timeout;
    x.onload = function () {
        if (x.status == 200) {
            SERVER.errors = 0;
            SERVER.failed = false;
            if (SERVER.lost) {
                location.reload();
                return;
            }
            if (SERVER.status) show_status('');
            var buffer = x.response instanceof ArrayBuffer ? x.response : new ArrayBuffer(0);
            SERVER.reply = {words: reply_words(buffer), serial: serial};
            SERVER.waiting = false;
        } else if (x.status == 0) {
            request_failed();
        } else {
            // Refused: its edits go again with the next request.
            release_edits(serial);
            SERVER.failed = false;
            SERVER.waiting = false;
            show_status('HTTP status: ' + x.status);
        }
    };
    x.onerror = request_failed;
    x.ontimeout = request_failed;
    x.onabort = request_failed;
    x.send();
}

function release_edits(serial) {
    var views = PAGE.views;
    for (var i = 0; i < views.length; ++i)
        if (views[i].dirty && views[i].dirty_t == serial) views[i].dirty_t = 0;
}

var LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] == 1;

// The reply's 16-bit words (an odd last byte is not a word).
function reply_words(buffer) {
    var n = buffer.byteLength >> 1;
    if (LITTLE_ENDIAN) return new Uint16Array(buffer, 0, n);
    var view = new DataView(buffer), out = new Uint16Array(n);
    for (var i = 0; i < n; ++i) out[i] = view.getUint16(2 * i, true);
    return out;
}

function step(time) {
    window.requestAnimationFrame(step);
    if (SERVER.paused) return;
    if (SERVER.reply) {
        var reply = SERVER.reply;
        SERVER.reply = null;
        loadXMLDoc();
        handle_reply(reply.words, reply.serial);
    } else if (!SERVER.waiting && (!SERVER.lost || now_ms() - SERVER.lastSent >= SERVER_lostRetry)) {
        loadXMLDoc();
    }
}

function record_error(text) {
    var t = now_ms();
    // One dialog at a time: a server that keeps sending broken replies
    // must not keep the page behind dialogs.
    if (t - SERVER.lastAlert >= 2000) {
        SERVER.lastAlert = t;
        window.alert(text);
    } else if (window.console) {
        console.warn(text);
    }
}

// The widgets' draw functions by widget type; each reads the fields of one
// record (words[at] up to words[end], the terminator excluded) and returns
// the words it used.
var DRAW = {};

function handle_reply(words, serial) {
    // Edits this request carried are the server's now.
    var views = PAGE.views;
    for (var i = 0; i < views.length; ++i) {
        var v = views[i];
        if (v.dirty && v.dirty_t == serial) {
            v.dirty = 0;
            v.dirty_t = 0;
            v.shown = undefined;
        }
    }
    ++SERVER.polls;
    var n = words.length, at = 0, previous = -1;
    while (at < n) {
        if (n - at < 4) {
            record_error('Reply error after record kind ' + previous + ': ' + (n - at) +
                ' words at position ' + at + ' are no record');
            return;
        }
        var kind = words[at], count = words[at + 1], id = words[at + 2], idx = words[at + 3];
        var end = at + 4 + count;
        if (count < 1 || end > n || words[end - 1] != RECORD_END) {
            record_error('Reply error after record kind ' + previous + ': the record of kind ' + kind +
                ' at position ' + at + ' (count ' + count + ') does not end with 9999 at position ' + (end - 1) +
                ' within the reply of ' + n + ' words');
            return;
        }
        var w = typeof WIDGET == 'undefined' ? undefined : WIDGET[id];
        var draw = w ? DRAW[w.type] : undefined;
        if (draw) {
            var used = draw(w, idx, words, at + 4, end - 1);
            if (used != count - 1) {
                record_error('Reply error after record kind ' + previous + ': the record of kind ' + kind +
                    ' for ' + id + ' at position ' + at + ' has ' + (count - 1) + ' field words, ' + used + ' read');
                return;
            }
        }
        previous = kind;
        at = end;
    }
}

// Field readers bounded by the record's end.
function word_at(words, i, end) {
    return i < end ? words[i] : 0;
}

function u32_at(words, i, end) {
    return (word_at(words, i, end) | (word_at(words, i + 1, end) << 16)) >>> 0;
}

// `length` characters (-1: up to a zero byte or the end), two to a word,
// the first in the high byte.
function text_at(words, i, length, end) {
    var codes = [];
    var limit = length < 0 ? Infinity : length;
    for (; i < end && codes.length < limit; ++i) {
        var hi = words[i] >> 8, lo = words[i] & 255;
        if (length < 0 && hi == 0) break;
        codes.push(hi);
        if (codes.length >= limit || (length < 0 && lo == 0)) break;
        codes.push(lo);
    }
    var s = '';
    for (var k = 0; k < codes.length; k += 4096) s += String.fromCharCode.apply(null, codes.slice(k, k + 4096));
    return s;
}

// The three entities of the server's caption escaping, back to characters
// (shown as text).
function caption_text(s) {
    return s.indexOf('&') < 0 ? s : s.replace(/&#34;/g, '"').replace(/&#39;/g, "'").replace(/&mu;/g, '\u00b5');
}

function receive(w) {
    if (typeof Velmor != 'undefined' && Velmor.event) Velmor.event('receive', w);
}

function DrawSlider(w, idx, words, at, end) {
    var p = at;
    var active = word_at(words, p + 2, end);
    var steps = u32_at(words, p + 3, end);
    var current = u32_at(words, p + 5, end) | 0;
    var stored = u32_at(words, p + 7, end) | 0;
    p += 9;
    var tl = word_at(words, p++, end);
    var text = text_at(words, p, tl, end);
    p += (tl + 1) >> 1;
    var nl = word_at(words, p++, end);
    var num = text_at(words, p, nl, end);
    p += (nl + 1) >> 1;
    if (p > end) return p - at;
    w.enabled = !!active;
    w.steps = steps;
    w.value = steps > 0 ? current / steps : 0;
    w.preset_default_value = steps > 0 ? stored / steps : 0;
    if (!w.text) w.text = {label: [], value: []};
    if (!w.text.value) w.text.value = [];
    w.text.value[0] = caption_text(text);
    w.text.value_number = num;
    // A pending edit is shown until the server has it.
    w.shown = w.dirty && w.dirty_what != 2 ? w.dirty_position : w.value;
    receive(w);
    if (PAGE.oldstyle && typeof update_old_slider == 'function')
        update_old_slider(w.id, w.enabled, w.text.value[0], w.shown);
    return p - at;
}

function DrawBool(w, idx, words, at, end) {
    if (end - at < 4) return 4;
    w.enabled = !!words[at + 2];
    w.value = words[at + 3] ? 1 : 0;
    w.shown = w.dirty ? w.dirty_value : w.value;
    receive(w);
    if (PAGE.oldstyle && typeof update_old_checkbox == 'function') update_old_checkbox(w.id, w.enabled, w.shown);
    return 4;
}

function DrawEnum(w, idx, words, at, end) {
    if (end - at < 3) return 3;
    w.enabled = !!words[at];
    w.value = u32_at(words, at + 1, end) | 0;
    w.shown = w.dirty ? w.dirty_value : w.value;
    receive(w);
    if (PAGE.oldstyle && typeof update_old_enum == 'function')
        update_old_enum(w.id, w.enabled, w.shown, w.type == WIDGETTYPE.ENUMACTION2);
    return 3;
}

// Presets: active, the value, then the option values (65535: none, -1).
function DrawEnumPresets(w, idx, words, at, end) {
    if (end - at < 3) return 3;
    w.enabled = !!words[at];
    w.value = u32_at(words, at + 1, end) | 0;
    var options = [];
    for (var i = at + 3; i < end; ++i) options.push(words[i] == 65535 ? -1 : words[i]);
    w.preset_options = options;
    w.shown = w.dirty ? w.dirty_value : w.value;
    receive(w);
    if (PAGE.oldstyle && typeof update_old_enum == 'function') update_old_enum(w.id, w.enabled, w.shown, false);
    return end - at;
}

function DrawString(w, idx, words, at, end) {
    if (end - at < 3) return 3;
    w.enabled = !!words[at + 2];
    w.value = text_at(words, at + 3, -1, end);
    w.shown = w.dirty ? w.dirty_value : w.value;
    receive(w);
    if (PAGE.oldstyle && typeof update_old_string == 'function' && !w.dirty)
        update_old_string(w.id, w.enabled, w.value);
    return end - at;
}

// Hexadecimal and decimal values come as string records.
function DrawDecHex(w, idx, words, at, end) {
    if (end - at < 3) return 3;
    w.enabled = !!words[at + 2];
    w.value = text_at(words, at + 3, -1, end);
    w.shown = w.dirty ? w.dirty_value : w.value;
    receive(w);
    var input = document.getElementById('slider_' + w.id);
    if (input && !w.dirty && input !== document.activeElement && input.value != w.value) input.value = w.value;
    return end - at;
}

function ReceiveButton(w, idx, words, at, end) {
    if (end - at < 1) return 1;
    w.enabled = !!words[at];
    receive(w);
    return 1;
}

DRAW[WIDGETTYPE.SLIDER] = DrawSlider;
DRAW[WIDGETTYPE.BOOL_CHECK] = DrawBool;
DRAW[WIDGETTYPE.BOOL_SWITCH] = DrawBool;
DRAW[WIDGETTYPE.ENUM] = DrawEnum;
DRAW[WIDGETTYPE.ENUMACTION2] = DrawEnum;
DRAW[WIDGETTYPE.ENUMACTION2A] = DrawEnumPresets;
DRAW[WIDGETTYPE.STRING] = DrawString;
DRAW[WIDGETTYPE.HEX] = DrawDecHex;
DRAW[WIDGETTYPE.DEC] = DrawDecHex;
DRAW[WIDGETTYPE.BUTTON] = ReceiveButton;

// ---- The canvas displays ------------------------------------------------

// The largest image side a record may state.
var IMAGE_LARGEST = 1023;

function bad_record(w, kind, text) {
    record_error('Reply error in the record of kind ' + kind + ' for ' + w.id + ': ' + text);
}

// The image of view `idx` of `w` for a record of width x height, or null
// (no canvas).  The image and its level buffers are made when the size
// changes, never per record.
function view_image(w, idx) {
    var view = w.view ? w.view[idx] : undefined;
    if (!view || !view.canvas) return null;
    return view;
}

function sized_image(view, width, height) {
    var image = view.image;
    if (image && image.width == width && image.height == height) return image;
    var canvas = view.canvas;
    if (!view.ctx) view.ctx = canvas.getContext('2d');
    if (canvas.width != width) canvas.width = width;
    if (canvas.height != height) canvas.height = height;
    image = view.image = view.ctx.createImageData(width, height);
    view.pixels = new Uint32Array(image.data.buffer);
    view.levels = null;
    view.red = null;
    return image;
}

function level_buffer(view, which) {
    var n = view.image.width * view.image.height;
    if (!view[which]) view[which] = new Uint16Array(n);
    return view[which];
}

// Checks a display record's size and field count (`expected` words for the
// stated width); alerts a bad one.  A record of no columns (the server had
// nothing to draw) is skipped quietly.  The view keeps its image either way.
function display_size_ok(w, kind, width, height, fields, expected) {
    if (fields < 3 || width > IMAGE_LARGEST || height > IMAGE_LARGEST) {
        bad_record(w, kind, 'the size ' + width + ' x ' + height + ' is beyond ' + IMAGE_LARGEST + ' x ' +
            IMAGE_LARGEST);
        return false;
    }
    if (expected >= 0 && fields != expected) {
        bad_record(w, kind, fields + ' field words for the width ' + width + ', ' + expected + ' expected');
        return false;
    }
    return width > 0 && height > 0;
}

// Half-transparent horizontal line at `row`.
function alpha_row(view, row, alpha) {
    var width = view.image.width, pixels = view.pixels;
    if (row < 0 || row >= view.image.height) return;
    for (var i = row * width, last = i + width; i < last; ++i) pixels[i] = ((pixels[i] & 0xFFFFFF) | (alpha << 24)) >>> 0;
}

function alpha_column(view, column, alpha) {
    var width = view.image.width, height = view.image.height, pixels = view.pixels;
    if (column < 0 || column >= width) return;
    for (var i = column; i < width * height; i += width) pixels[i] = ((pixels[i] & 0xFFFFFF) | (alpha << 24)) >>> 0;
}

// The grey replacement of a disabled display: every pixel that is not the
// background becomes a disabled colour (the PEQ's curve colours their own
// disabled ones); the alpha stays.
function grey_replacement(view, background, peq) {
    var pixels = view.pixels, bg = background & 0xFFFFFF;
    for (var i = 0; i < pixels.length; ++i) {
        var p = pixels[i], rgb = p & 0xFFFFFF, to;
        if (rgb == bg) continue;
        if (peq && rgb == (COLOR_PEQLINE1 & 0xFFFFFF)) to = COLOR_PEQLINE1_DISABLED;
        else if (peq && rgb == (COLOR_PEQLINE2 & 0xFFFFFF)) to = COLOR_PEQLINE2_DISABLED;
        else to = COLOR_DISABLED;
        pixels[i] = ((p & 0xFF000000) | (to & 0xFFFFFF)) >>> 0;
    }
}

function show_image(view, enabled, background, peq) {
    if (!enabled) grey_replacement(view, background, peq);
    view.ctx.putImageData(view.image, 0, 0);
}

function channel_min(a, b) {
    var r = Math.min(a & 255, b & 255), g = Math.min((a >>> 8) & 255, (b >>> 8) & 255),
        bl = Math.min((a >>> 16) & 255, (b >>> 16) & 255);
    return ((0xFF << 24) | (bl << 16) | (g << 8) | r) >>> 0;
}

var BLACK = 0xFF000000;
// Typed copies of the tables for the drawing loops (made by
// initializeLuts): the fade, the trace colours, the trace colours without
// red, the red colours.
var TABLES = null;

function draw_tables() {
    if (!TABLES || TABLES.fade.length != FADELUT.length) {
        var trace = new Uint32Array(COLORLUT.length);
        for (var i = 0; i < COLORLUT.length; ++i) trace[i] = channel_min(COLORLUT[i], REDLUT[0]);
        TABLES = {fade: new Uint16Array(FADELUT), colour: new Uint32Array(COLORLUT), trace: trace,
                  red: new Uint32Array(REDLUT)};
    }
    return TABLES;
}

// Waveform: width, height, enabled, ghosting, then per column the three
// bands' start rows (outer first), their end rows + 1 (inner first) and the
// upper and lower mark rows.  Every band row lights the trace buffer; rows
// above the upper mark or below the lower one also the red one, whose
// colours tint the trace (channel-wise minimum).
function DrawWave(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    if (!display_size_ok(w, WIDGETTYPE.WAVE, width, height, fields, 8 * width + 4)) return fields;
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    var enabled = words[at + 2], ghosting = words[at + 3];
    var normal = level_buffer(view, 'levels'), red = level_buffer(view, 'red');
    var n = width * height, i, t = draw_tables(), fade = t.fade;
    if (ghosting) {
        for (i = 0; i < n; ++i) {
            normal[i] = fade[normal[i]];
            red[i] = fade[red[i]];
        }
    } else {
        normal.fill(0);
        red.fill(0);
    }
    var p = at + 4;
    for (var x = 0; x < width; ++x, p += 8) {
        var up = words[p + 6], down = words[p + 7];
        for (var band = 0; band < 3; ++band) {
            var level = Math.min(1 + band, 5 - band) * 256;
            var last = Math.min(height, words[p + 5 - band]);
            for (var y = words[p + band]; y < last; ++y) {
                i = y * width + x;
                normal[i] |= level;
                if (y < up || y > down) red[i] |= level;
            }
        }
    }
    var pixels = view.pixels;
    var colour = t.colour, trace = t.trace, reds = t.red;
    for (i = 0; i < n; ++i) pixels[i] = red[i] ? channel_min(colour[normal[i]], reds[red[i]]) : trace[normal[i]];
    alpha_row(view, Math.floor((height - 1) / 7), 0xC0);
    alpha_row(view, Math.floor((height - 1) / 2), 0x80);
    alpha_row(view, Math.floor(6 * (height - 1) / 7), 0xC0);
    show_image(view, enabled, BLACK);
    return fields;
}

// MPX spectrum: width, height, enabled, then per column the three bands'
// start rows and end rows + 1; each band's rows take its level (the inner
// band last), over the faded previous picture.
function DrawMpx(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    if (!display_size_ok(w, WIDGETTYPE.MPX, width, height, fields, 6 * width + 3)) return fields;
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    var enabled = words[at + 2];
    var levels = level_buffer(view, 'levels');
    var n = width * height, i, t = draw_tables(), fade = t.fade, colour = t.colour;
    for (i = 0; i < n; ++i) levels[i] = fade[levels[i]];
    var p = at + 3;
    for (var x = 0; x < width; ++x, p += 6) {
        for (var band = 0; band < 3; ++band) {
            var level = Math.min(1 + band, 5 - band) * 256 + Math.min(1 + band, 3) * 85;
            var last = Math.min(height, words[p + 5 - band]);
            for (var y = words[p + band]; y < last; ++y) levels[y * width + x] = level;
        }
    }
    var pixels = view.pixels;
    for (i = 0; i < n; ++i) pixels[i] = colour[levels[i]];
    for (var k = 1; k <= 8; ++k) alpha_row(view, Math.floor(k * height / 9), 0x80);
    show_image(view, enabled, BLACK);
    return fields;
}

// The waterfall's colour of a row value v.
var WATERFALL = new Uint32Array(256);
(function () {
    for (var v = 0; v < 256; ++v) WATERFALL[v] = pixel(Math.min(2 * v, 255), v, Math.min(4 * v, 255));
})();

// Waterfall: width, height, enabled, then per column (oldest first) a row
// count n and n / 2 + 1 words of two rows each, the earlier row in the low
// byte; row k is drawn at row k, rows past n dark.
function DrawSpectrum(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    // The columns must end where the record does.
    var p = at + 3, x;
    for (x = 0; x < width && p < end; ++x) p += 1 + (words[p] >> 1) + 1;
    if (fields >= 3 && (x < width || p != end)) {
        bad_record(w, WIDGETTYPE.SPECTRUM, 'the columns of ' + (x < width ? x : width) + ' of ' + width +
            ' end at ' + (p - at) + ' of ' + fields + ' field words');
        return fields;
    }
    if (!display_size_ok(w, WIDGETTYPE.SPECTRUM, width, height, fields, -1)) return fields;
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    var pixels = view.pixels, colours = WATERFALL, dark = colours[0];
    pixels.fill(dark);
    p = at + 3;
    for (x = 0; x < width; ++x) {
        var n = words[p], rows = Math.min(n + 1, height);
        for (var y = 0, i = x; y < rows; ++y, i += width) {
            var word = words[p + 1 + (y >> 1)];
            pixels[i] = colours[y & 1 ? word >> 8 : word & 255];
        }
        p += 1 + (n >> 1) + 1;
    }
    show_image(view, words[at + 2], BLACK);
    return fields;
}

// A curve's rows in column x, joined to the previous column's row.
function curve_column(view, x, from, to, colour) {
    var width = view.image.width, height = view.image.height, pixels = view.pixels;
    var top = Math.max(0, Math.min(from, to)), bottom = Math.min(height - 1, Math.max(from, to));
    for (var y = top; y <= bottom; ++y) pixels[y * width + x] = colour;
}

// RF spectrum: width, height, enabled, the mask heights (one word a column),
// then the two curves' rows per column; an 11 x 11 grid over it.
function DrawRf(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    if (!display_size_ok(w, WIDGETTYPE.RF, width, height, fields, 3 * width + 3)) return fields;
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    var pixels = view.pixels, x, y;
    pixels.fill(COLOR_PANELBACKGROUND);
    var mask = at + 3, curves = mask + width;
    for (x = 0; x < width; ++x) {
        var rows = Math.min(height, words[mask + x]);
        for (y = 0; y < rows; ++y) pixels[y * width + x] = COLOR_PURERED;
    }
    for (var c = 0; c < 2; ++c) {
        var colour = c ? COLOR_RFLINE : COLOR_RFTHINLINE;
        for (x = 0; x < width; ++x) {
            var row = words[curves + 2 * x + c];
            curve_column(view, x, x ? words[curves + 2 * x - 2 + c] : row, row, colour);
        }
    }
    for (var k = 0; k <= 10; ++k) {
        alpha_column(view, Math.floor(k * (width - 1) / 10), 0x80);
        alpha_row(view, Math.floor(k * (height - 1) / 10), 0x80);
    }
    show_image(view, words[at + 2], COLOR_PANELBACKGROUND);
    return fields;
}

DRAW[WIDGETTYPE.WAVE] = DrawWave;
DRAW[WIDGETTYPE.MPX] = DrawMpx;
DRAW[WIDGETTYPE.SPECTRUM] = DrawSpectrum;
DRAW[WIDGETTYPE.RF] = DrawRf;

// A filled rectangle of the image, limited to it.
function fill_rect(view, x0, y0, x1, y1, colour) {
    var width = view.image.width, height = view.image.height, pixels = view.pixels;
    x0 = Math.max(0, Math.floor(x0));
    y0 = Math.max(0, Math.floor(y0));
    x1 = Math.min(width, Math.floor(x1));
    y1 = Math.min(height, Math.floor(y1));
    for (var y = y0; y < y1; ++y)
        for (var i = y * width + x0, last = y * width + x1; i < last; ++i) pixels[i] = colour;
}

// A polyline through rows[0..n - 1] spread over the width; rows limited
// to the image.
function draw_curve(view, rows, n, colour) {
    var width = view.image.width, height = view.image.height;
    if (n < 1) return;
    var prev = -1;
    for (var x = 0; x < width; ++x) {
        var at = n == 1 ? 0 : x * (n - 1) / Math.max(1, width - 1);
        var k = Math.floor(at), f = at - k;
        var r = k + 1 < n ? rows[k] + (rows[k + 1] - rows[k]) * f : rows[k];
        var row = Math.max(0, Math.min(height - 1, Math.round(r)));
        curve_column(view, x, prev < 0 ? row : prev, row, colour);
        prev = row;
    }
}

// PEQ values (dB) and rows: -dbs at the bottom, +dbs at the top, or with
// is_percentage 0 at the top and -dbs at the bottom.
function peq_row(w, v, height) {
    var dbs = w.peq_range > 0 ? w.peq_range : 1;
    return w.is_percentage ? height * (1 + v / dbs) : height * (1 - v / dbs) / 2;
}

function peq_value(w, y, height) {
    var dbs = w.peq_range > 0 ? w.peq_range : 1;
    return w.is_percentage ? dbs * (y / height - 1) : -dbs * (2 * y / height - 1);
}

var PEQ_ROWS = new Float64Array(8192);

// The band meter's 33 bars, from the bottom, in `colour`.
function draw_meter(view, words, at, colour) {
    var width = view.image.width, height = view.image.height;
    for (var b = 0; b < 33; ++b) {
        var top = height - Math.min(height, words[at + b] * height / (32 * 96));
        fill_rect(view, b * width / 33 + 1, top, (b + 1) * width / 33, height, colour);
    }
}

// PEQ: width, height, active display, then the display range, the curve
// mode, the band meter (0, or 33 and the bars), the band count, the band
// values and the two curves (44.1 and 48 kHz), values v as v x 512 + 32768.
function DrawPeq(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    var p = at + 3;
    var range = word_at(words, p, end), meter = word_at(words, p + 2, end);
    p += 3 + (meter ? 33 : 0);
    var bands = word_at(words, p, end);
    var band0 = p + 1;
    p = band0 + bands;
    var curves = [];
    if (bands) {
        for (var c = 0; c < 2 && p < end; ++c) {
            curves.push(p);
            p += 1 + words[p];
        }
    }
    if (fields < 6 || (meter != 0 && meter != 33) || p != end || (bands && curves.length != 2)) {
        bad_record(w, WIDGETTYPE.PEQ, 'the fields end at ' + (p - at) + ' of ' + fields + ' words');
        return fields;
    }
    if (!display_size_ok(w, WIDGETTYPE.PEQ, width, height, fields, -1)) return fields;
    w.peq_range = range;
    if (bands) {
        if (!w.peq_values || w.peq_values.length != bands) w.peq_values = new Float64Array(bands);
        for (var b = 0; b < bands; ++b) w.peq_values[b] = (words[band0 + b] - 32768) / 512;
        // Edits not yet answered stay shown.
        if (w.peq_edits) for (var e in w.peq_edits) if (e < bands) w.peq_values[e] = w.peq_edits[e];
    }
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    view.pixels.fill(COLOR_PANELBACKGROUND);
    if (meter) draw_meter(view, words, at + 6, COLOR_PEQTHINLINE);
    var zero = Math.min(height - 1, Math.floor(peq_row(w, 0, height)));
    fill_rect(view, 0, zero, width, zero + 1, COLOR_PEQTHINLINE);
    for (c = 0; c < curves.length; ++c) {
        var n = Math.min(words[curves[c]], PEQ_ROWS.length);
        for (var k = 0; k < n; ++k) PEQ_ROWS[k] = peq_row(w, (words[curves[c] + 1 + k] - 32768) / 512, height);
        draw_curve(view, PEQ_ROWS, n, c ? COLOR_PEQLINE2 : COLOR_PEQLINE1);
    }
    if (w.peq_values) {
        for (b = 0; b < w.peq_values.length; ++b) {
            var x = (b + 0.5) * width / w.peq_values.length, y = peq_row(w, w.peq_values[b], height);
            fill_rect(view, x - 1, y - 1, x + 2, y + 2, COLOR_PEQLINE2);
        }
    }
    show_image(view, words[at + 2], COLOR_PANELBACKGROUND, true);
    return fields;
}

// Multiband: width, height, active display, the curve flag (0, 1 or 2), the
// band count, per curve and band its shown flag and one row a column, then
// the two band meters.
function DrawMbBands(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    var flag = word_at(words, at + 3, end), bands = word_at(words, at + 4, end);
    var rows = at + 5, p = rows + (flag ? flag * bands * (1 + width) : 0);
    var meters = [];
    for (var m = 0; m < 2 && p < end; ++m) {
        meters.push(words[p]);
        p += 1 + (words[p] == 33 ? 33 : 0);
    }
    if (fields < 5 || flag > 2 || p != end || meters.length != 2) {
        bad_record(w, WIDGETTYPE.MBBANDS, 'the fields end at ' + (p - at) + ' of ' + fields + ' words');
        return fields;
    }
    if (!display_size_ok(w, WIDGETTYPE.MBBANDS, width, height, fields, -1)) return fields;
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    view.pixels.fill(COLOR_PANELBACKGROUND);
    p = rows + flag * bands * (1 + width);
    if (meters[0] == 33) draw_meter(view, words, p + 1, COLOR_PEQTHINLINE);
    p = rows;
    for (var c = 0; c < flag; ++c) {
        for (var b = 0; b < bands; ++b, p += 1 + width) {
            var colour = c ? COLOR_RFLINE : (words[p] ? COLOR_PEQLINE2 : COLOR_PEQLINE1);
            for (var x = 0; x < width; ++x) {
                var row = Math.min(height - 1, words[p + 1 + x]);
                curve_column(view, x, x ? Math.min(height - 1, words[p + x]) : row, row, colour);
            }
        }
    }
    show_image(view, words[at + 2], COLOR_PANELBACKGROUND, true);
    return fields;
}

// A level word as a fraction of the bar (65535: below the scale).
function level_fraction(v) {
    return v == 65535 ? 0 : Math.min(1, v / 16384);
}

// One meter bar in rows y0..y1: the actual level lit, the gray (hold) and
// black (release) levels marked, the median a line; from the right when
// align_right is set.
function draw_bar(view, y0, y1, right, actual, gray, black, median, colour) {
    var width = view.image.width;
    var span = function (f) {
        return right ? [width - f * width, width] : [0, f * width];
    };
    var s = span(level_fraction(gray));
    fill_rect(view, s[0], y0, s[1], y1, COLOR_PEQTHINLINE);
    s = span(level_fraction(actual));
    fill_rect(view, s[0], y0, s[1], y1, colour);
    var mark = function (f, c) {
        var x = right ? width - 1 - Math.floor(f * (width - 1)) : Math.floor(f * (width - 1));
        fill_rect(view, x, y0, x + 1, y1, c);
    };
    if (black != 65535) mark(level_fraction(black), COLOR_PEQLINE1);
    if (median != 65535) mark(level_fraction(median), COLOR_PEQLINE2);
}

// DisplayOne: width, height, active display, dbs, align_right, actual,
// gray, black, median, colour, the text's word count and the text.
function DrawDisplayOne(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    var t = word_at(words, at + 10, end);
    if (!display_size_ok(w, WIDGETTYPE.DISPLAYONE, width, height, fields, 11 + t)) return fields;
    w.extra_text = text_at(words, at + 11, 2 * t, end).replace(/\0+$/, '');
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    view.pixels.fill(COLOR_PANELBACKGROUND);
    var colour = words[at + 9] == 65535 || words[at + 9] == 0 ? COLOR_RFLINE : COLOR_RED;
    draw_bar(view, 0, height, words[at + 4], words[at + 5], words[at + 6], words[at + 7], words[at + 8], colour);
    show_image(view, words[at + 2], COLOR_PANELBACKGROUND, false);
    return fields;
}

// DisplayTwo: width, height, active display, dbs, align_right, show, the
// pairs actual, gray, black, median, the gate flag and the two overflows.
function DrawDisplayTwo(w, idx, words, at, end) {
    var fields = end - at;
    var width = word_at(words, at, end), height = word_at(words, at + 1, end);
    if (!display_size_ok(w, WIDGETTYPE.DISPLAYTWO, width, height, fields, 17)) return fields;
    var view = view_image(w, idx);
    if (!view) return fields;
    sized_image(view, width, height);
    view.pixels.fill(COLOR_PANELBACKGROUND);
    var right = words[at + 4], half = Math.floor(height / 2);
    for (var k = 0; k < 2; ++k) {
        var colour = words[at + 15 + k] ? COLOR_RED : COLOR_RFLINE;
        draw_bar(view, k ? half + 1 : 0, k ? height : half, right, words[at + 6 + k], words[at + 8 + k],
                 words[at + 14] ? 65535 : words[at + 10 + k], words[at + 12 + k], colour);
    }
    show_image(view, words[at + 2], COLOR_PANELBACKGROUND, false);
    return fields;
}

DRAW[WIDGETTYPE.PEQ] = DrawPeq;
DRAW[WIDGETTYPE.MBBANDS] = DrawMbBands;
DRAW[WIDGETTYPE.DISPLAYONE] = DrawDisplayOne;
DRAW[WIDGETTYPE.DISPLAYTWO] = DrawDisplayTwo;

// ---- Pointer input on canvases --------------------------------------------

// The drag in progress: the widget, the view and the last position.
var MOUSE = {w: null, idx: 0, canvas: null, x: 0, y: 0, down: false};

function AttachMouse(canvas, w, idx) {
    if (canvas.velmor_mouse) return;
    canvas.velmor_mouse = true;
    canvas.addEventListener('mousedown', function (e) {
        mouse_down(e, canvas, w, idx);
    });
    canvas.addEventListener('touchstart', function (e) {
        if (e.touches && e.touches.length) mouse_down(e.touches[0], canvas, w, idx);
    }, {passive: true});
    canvas.addEventListener('touchmove', touch_move, {passive: true});
    canvas.addEventListener('touchend', mouse_up);
    document.addEventListener('mousemove', mouse_move);
    document.addEventListener('mouseup', mouse_up);
}

// The pointer in image pixels, limited to the image; null for a position
// that is no number.
function pointer_position(e, canvas, w, idx) {
    var x = +e.clientX, y = +e.clientY;
    if (!isFinite(x) || !isFinite(y)) return null;
    var r = canvas.getBoundingClientRect();
    var view = w.view ? w.view[idx] : undefined;
    var iw = view && view.image ? view.image.width : canvas.width, ih = view && view.image ? view.image.height : canvas.height;
    var rw = r.width > 0 ? r.width : iw, rh = r.height > 0 ? r.height : ih;
    if (!(iw > 0 && ih > 0)) return null;
    x = (x - r.left) * iw / rw;
    y = (y - r.top) * ih / rh;
    if (!isFinite(x) || !isFinite(y)) return null;
    return {x: Math.max(0, Math.min(iw - 1, x)), y: Math.max(0, Math.min(ih, y)), width: iw, height: ih};
}

// Sets the PEQ points from the pointer's last position to this one
// (interpolated between them).
function peq_draw(w, from, to) {
    var n = w.peq_values ? w.peq_values.length : 0;
    if (!n) return;
    var band = function (q) {
        return Math.max(0, Math.min(n - 1, Math.floor(q.x * n / q.width)));
    };
    var b0 = band(from), b1 = band(to);
    var v0 = peq_value(w, from.y, from.height), v1 = peq_value(w, to.y, to.height);
    if (!w.peq_edits) w.peq_edits = {};
    var step = b1 >= b0 ? 1 : -1;
    for (var b = b0;; b += step) {
        var f = b1 == b0 ? 1 : (b - b0) / (b1 - b0);
        var v = v0 + (v1 - v0) * f;
        w.peq_values[b] = v;
        w.peq_edits[b] = v;
        if (b == b1) break;
    }
}

function mouse_down(e, canvas, w, idx) {
    var q = pointer_position(e, canvas, w, idx);
    if (!q) return;
    MOUSE.w = w;
    MOUSE.idx = idx;
    MOUSE.canvas = canvas;
    MOUSE.x = q.x;
    MOUSE.y = q.y;
    MOUSE.down = true;
    if (w.type == WIDGETTYPE.RF) {
        w.dirty_value = 1;
        w.dirty = 1;
        w.dirty_t = 0;
    } else if (w.type == WIDGETTYPE.PEQ) {
        peq_draw(w, q, q);
    }
}

function mouse_move(e) {
    if (!MOUSE.down || !MOUSE.w) return;
    var w = MOUSE.w;
    var q = pointer_position(e, MOUSE.canvas, w, MOUSE.idx);
    if (!q) return;
    if (w.type == WIDGETTYPE.WAVE) {
        var d = Math.round(q.x - MOUSE.x);
        if (!d) return;
        w.wave_drag = (w.wave_drag || 0) + d;
        MOUSE.x += d;
        return;
    }
    if (w.type == WIDGETTYPE.PEQ) {
        peq_draw(w, {x: MOUSE.x, y: MOUSE.y, width: q.width, height: q.height}, q);
    }
    MOUSE.x = q.x;
    MOUSE.y = q.y;
}

function touch_move(e) {
    if (e.touches && e.touches.length) mouse_move(e.touches[0]);
}

function mouse_up() {
    MOUSE.down = false;
    MOUSE.w = null;
}

// The pointer's pending edit of `w` for the next request ('' when none):
// a wave's drag distance, a PEQ's changed points.
function pointer_edit(w) {
    if (w.type == WIDGETTYPE.WAVE && w.wave_drag) {
        var d = Math.max(-32768, Math.min(32767, w.wave_drag));
        w.wave_drag = 0;
        return ',' + (d + 32768);
    }
    if (w.type == WIDGETTYPE.PEQ && w.peq_edits) {
        // Within the item's numbers; the rest go with the next request.
        var out = '', count = 0, sent = [];
        for (var b in w.peq_edits) {
            if (count++ >= (SERVER_itemNumbers - 6) / 2) break;
            var v = Math.floor(32768 + 512 * w.peq_edits[b] + 0.5);
            sent.push(b);
            if (isFinite(v)) out += ',' + b + ',' + Math.max(0, Math.min(65535, v));
        }
        for (var k = 0; k < sent.length; ++k) delete w.peq_edits[sent[k]];
        return out;
    }
    return '';
}

// The on-screen keypad: a target of ten cells (ids target + "00" + i), its
// text and a cursor (-1: the whole text is replaced by the next key).
var KEYPAD = {};
var KEYPAD_CELLS = 10;

function keypad(target) {
    if (!KEYPAD[target]) KEYPAD[target] = {text: '', cursor: -1, overwrite: false};
    return KEYPAD[target];
}

function kp(target, key) {
    var k = keypad(target);
    key = String(key);
    if (key == 'BS') {
        if (k.cursor < 0) {
            k.text = '';
        } else if (k.cursor > 0) {
            k.text = k.text.substring(0, k.cursor - 1) + k.text.substring(k.cursor);
            --k.cursor;
        }
    } else if (key == 'INS') {
        k.overwrite = !k.overwrite;
    } else if (k.cursor < 0) {
        k.text = key.substring(0, KEYPAD_CELLS);
        k.cursor = Math.min(k.text.length, KEYPAD_CELLS - 1);
    } else {
        var at = Math.min(k.cursor, k.text.length);
        var rest = k.overwrite ? k.text.substring(at + key.length) : k.text.substring(at);
        k.text = (k.text.substring(0, at) + key + rest).substring(0, KEYPAD_CELLS);
        k.cursor = Math.min(at + key.length, KEYPAD_CELLS - 1);
    }
    kpdisplay_cursor(target);
    return k.text;
}

function kppos(target, position) {
    var k = keypad(target);
    var p = parseInt(position, 10);
    k.cursor = isNaN(p) || p < 0 ? -1 : Math.min(p, KEYPAD_CELLS - 1);
    kpdisplay_cursor(target);
}

function kpdisplay_cursor(target) {
    var k = keypad(target);
    for (var i = 0; i < KEYPAD_CELLS; ++i) {
        var cell = document.getElementById(target + '00' + i);
        if (!cell) continue;
        var at = i == k.cursor;
        cell.textContent = i < k.text.length ? k.text.charAt(i) : ' ';
        cell.style.color = at ? '#FFFFFF' : '#000000';
        cell.style.backgroundColor = at ? '#000000' : '#FFFF00';
        cell.style.fontSize = '32px';
    }
}

function velmor_start() {
    initializeLuts();
    if (typeof Velmor != 'undefined' && Velmor.event) {
        Velmor.event('send', on_receive);
        var scaling = function () {
            SERVER.scaling = true;
        };
        var scaled = function () {
            SERVER.scaling = false;
        };
        Velmor.event('scale-in', scaling);
        Velmor.event('scale-out', scaling);
        Velmor.event('dashboard-animate', scaling);
        Velmor.event('scaled-in', scaled);
        Velmor.event('scaled-out', scaled);
        Velmor.event('dashboard-animated', scaled);
    }
    // No page scrolling while a canvas is dragged.
    document.addEventListener('touchmove', function (e) {
        if (e.target && e.target.tagName == 'CANVAS') e.preventDefault();
    }, {passive: false});
    window.requestAnimationFrame(step);
}

if (document.readyState == 'loading') document.addEventListener('DOMContentLoaded', velmor_start);
else velmor_start();
