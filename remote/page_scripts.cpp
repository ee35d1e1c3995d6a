// The scripts of a panel page's head: the functions the widget boxes call
// to write their HTML, and the old-style controls that send a change.
// Texts a box hands in (labels, values, options) arrive HTML-escaped; texts
// from the live data are set as text, never as HTML.
#include "remote/web_pages.h"

namespace brevant {

const char kPageScriptImages[] = R"js(var img_empty = "/image/web__s.gif";
var img_base_url = "/image/";
var img_sliderbar = img_base_url + "web__sliderbar.png";
var img_sliderback = img_base_url + "web__sliderback.png";
var img_sliderbar_disabled = img_base_url + "web__sliderbar-disabled.png";
var img_sliderback_disabled = img_base_url + "web__sliderback-disabled.png";
var img_closed = img_base_url + "web__widget_closed.png";
var img_opened = img_base_url + "web__widget_opened.png";
)js";

const char kPageBoxInHead[] = R"js(
function BoxIn(id, style, text, textalign, enabled, half_height, width_prc, height_prc) {
)js";

const char kPageWidgetScript[] =
    R"js(    var s = '<div class="box' + (half_height ? '-half' : '') + '" style="width:' + w + 'px; height:' + h + 'px;">';
    s += '<div id="external_' + id + '" class="' + enabled + '">';
    s += '<div class="box-background"><img id="bg_' + id + '" class="box-background-image" src="' +
        img_base_url + 'web__widget_' + style + '.png"></div>';
    var text_class = textalign == -1 ? 'box-text-left' : textalign == 2 ? 'box-text-checkbox' :
        textalign == 3 ? 'box-text-button' : 'box-text';
    var hidden = half_height || textalign == -2;
    s += '<div class="' + text_class + '"' + (hidden ? ' style="visibility:hidden;"' : '') + '>' + text + '</div>';
    s += '<div class="content" id="content_' + id + '"' + (half_height ? ' style="top:-20px;"' : '') + '>';
    return s;
}

function BoxOut() {
    return '</div></div></div>';
}

function Html5(id) {
    return "<canvas id='" + id + "' style='left:10%; top:5%; width:90%; height:90%;'></canvas>";
}

function ThreeImages(id, prefix, call, gui_class, right_width) {
    // Fixed columns: the ends keep their widths inside the box, the middle
    // takes what is left.
    var part = function (name, width) {
        return '<td style="width:' + (width == '100%' ? 'auto' : width + 'px') + '"><img id="button_' + id +
            '_' + name + '" class="' + gui_class + '" src="' + prefix + '_' + name + '.png" width="' + width +
            '" height="40" style="display:block" onclick="' + call + '(event, ' + id + ');"></td>';
    };
    return '<div class="oldstyle" id="' + id + '"><table cellspacing="0" cellpadding="0" ' +
        'style="width:100%; table-layout:fixed">' +
        '<tr><td style="width:8px"><img class="' + gui_class + '" src="' + img_empty + '" width="8" height="1" ' +
        'onclick="' + call + '(event, ' + id + ');"></td>' + part('L', '4') + part('M', '100%') +
        part('R', right_width) + '</tr></table></div>';
}

function WidgetBool(id, value, style, text) {
    v[id] = value;
    return ThreeImages(id, '/image/web__widget_' + style, 'checkbox_click', 'content-checkbox-gui', '31');
}

function WidgetClickableButton(id) {
    v[id] = 0;
    return ThreeImages(id, '/image/web__button', 'button_click', 'content-button-gui', '4');
}

function WidgetOpenButton(id) {
    return '<img id="img_hropen_' + id + '" src="' + img_empty + '" style="width:100%; height:100%;" ' +
        'onclick="clck_openclose(' + id + ');">';
}

function WidgetSlider(id, value, stepsize, txt, title, enabled) {
    v[id] = value;
    v_step[id] = stepsize;
    return '<div class="oldstyle" id="' + id + '"><div class="content-slider"><div class="content-slider-gui">' +
        '<img id="sliderbar_' + id + '" class="content-slider-gui-bar" src="' +
        (enabled ? img_sliderbar : img_sliderbar_disabled) + '" style="width:' + (value * 100) + '%;">' +
        '<img id="sliderback_' + id + '" class="content-slider-gui-back" src="' +
        (enabled ? img_sliderback : img_sliderback_disabled) + '">' +
        '<img id="slider_' + id + '" class="content-slider-capture" src="' + img_empty + '"' +
        ' onmousedown="mouse_down_old(event, ' + id + '); return false;"' +
        ' onmousemove="slider_drag(event, ' + id + '); return false;"' +
        ' ontouchmove="touch_move_old(event, ' + id + '); return false;"' +
        ' ontouchstart="block_slide=true;" ontouchend="block_slide=false;"' +
        ' onclick="slider_click(event, ' + id + ');"></div>' +
        '<div id="text_value_' + id + '" class="content-slider-value-text">' + txt + '</div>' +
        '<div id="text_title_' + id + '" class="content-slider-title-text">' + title + '</div></div></div>';
}

function WidgetString(id, value) {
    return '<div class="content-string"><input type="text" class="content-string-gui" id="string_' + id +
        '" value="' + value + '" onchange="clck_string(' + id + ');"></div>';
}

function WidgetNumber(kind, id, value, digits) {
    return '<div class="content-' + kind + '"><input type="text" class="content-' + kind + '-gui" id="slider_' +
        id + '" value="' + value + '" maxlength="' + digits + '" onchange="clck_slider(' + id + ');"></div>';
}

function WidgetHex(id, value, digits) {
    return WidgetNumber('hex', id, value, digits);
}

function WidgetDec(id, value, digits) {
    return WidgetNumber('dec', id, value, digits);
}

function WidgetEnum(id, options) {
    return '<div class="content-enum"><select class="content-enum-gui" id="slider_' + id +
        '" onchange="clck_slider(' + id + ');">' + options + '</select></div>';
}
)js";

const char kPageControlScript[] = R"js(var down_left = 0;
var down_right = 0;
var down_left_id = 0;
var down_right_id = 0;
var down_right_motion = 0;
var down_right_tickdelay = 0;
var down_right_tickcount = 0;
var block_slide = 0;
var v = [];
var v_step = [];
var url_cat = "";
var url_request_waiting = false;

function by_id(id) {
    return document.getElementById(id);
}

function set_src(image, src) {
    if (image && image.getAttribute('src') != src) image.src = src;
}

function update_old_slider(id, enabled, txt, relative) {
    var text = by_id('text_value_' + id);
    if (text) text.textContent = txt;
    var outer = by_id('external_' + id);
    if (outer) outer.className = enabled ? 'enabled' : 'disabled';
    var bar = by_id('sliderbar_' + id);
    set_src(bar, enabled ? img_sliderbar : img_sliderbar_disabled);
    set_src(by_id('sliderback_' + id), enabled ? img_sliderback : img_sliderback_disabled);
    v[id] = relative;
    if (bar) bar.style.width = (relative * 100) + '%';
}

function update_old_checkbox(id, enabled, relative) {
    var face = img_base_url + 'web__widget_' + (relative ? 'on' : 'off') + (enabled ? '' : '-disabled');
    set_src(by_id('button_' + id + '_L'), face + '_L.png');
    set_src(by_id('button_' + id + '_M'), face + '_M.png');
    set_src(by_id('button_' + id + '_R'), face + '_R.png');
    v[id] = relative;
}

function update_old_enum(id, enabled, relative, reload) {
    var select = by_id('slider_' + id);
    var before = v[id];
    if (select) select.value = relative;
    v[id] = relative;
    if (reload && before !== undefined && before != relative) location.reload();
}

function update_old_string(id, enabled, text) {
    var input = by_id('string_' + id);
    if (input && document.activeElement !== input) input.value = text;
}

function clck_openclose(id) {
    var open = by_id('hr-open-' + id), closed = by_id('hr-closed-' + id), image = by_id('img_hropen_' + id);
    if (!open || !closed) return;
    var opening = open.style.visibility == 'hidden';
    open.style.visibility = opening ? 'visible' : 'hidden';
    open.style.position = opening ? 'relative' : 'absolute';
    closed.style.visibility = opening ? 'hidden' : 'visible';
    closed.style.position = opening ? 'absolute' : 'relative';
    if (image) image.src = opening ? img_opened : img_closed;
}

function clck(id, val) {
    // The widget engine sends it with its next live-data request.
    if (typeof on_receive == 'function') on_receive(null, {id: id, value: val});
}

function clck_slider(id) {
    var input = by_id('slider_' + id);
    if (input) clck(id, escape(input.value));
}

function clck_slider2(id) {
    clck(id, escape(v[id]));
}

function clck_string(id) {
    var input = by_id('string_' + id);
    if (input) clck(id, input.value);
}

function slider_place(id) {
    if (id === undefined || v[id] === undefined) return;
    var bar = by_id('sliderbar_' + id);
    if (bar) bar.style.width = (v[id] * 100) + '%';
    clck_slider2(id);
}

function slider_place_all() {
    slider_place();
}

function safebutton(e) {
    if (!e) return -1;
    if (e.which !== undefined && e.which > 0) return e.which == 1 ? 0 : e.which == 3 ? 2 : -1;
    return e.button == 0 ? 0 : e.button == 2 ? 2 : -1;
}

function checkbox_click(e, id) {
    if (safebutton(e) != 0) return;
    v[id] = v[id] ? 0 : 1;
    clck(id, v[id]);
}

function button_click(e, id) {
    if (safebutton(e) == 0) clck(id, 0);
}

function capture_x(e, id) {
    var capture = by_id('slider_' + id);
    if (!capture) return null;
    var r = capture.getBoundingClientRect();
    return {x: e.clientX - r.left, width: r.width};
}

function slider_drag_internal(x, id) {
    var capture = by_id('slider_' + id);
    if (!capture) return;
    var width = capture.getBoundingClientRect().width;
    if (!(width > 0)) return;
    var at = (x - width / 2) / 0.9 + width / 2;
    at = Math.max(0, Math.min(width, at));
    v[id] = at / width;
    slider_place(id);
}

function slider_click(e, id) {
    var at = capture_x(e, id);
    if (at && safebutton(e) == 0) slider_drag_internal(at.x, id);
}

function slider_drag(e, id) {
    if (!down_left || down_left_id != id) return;
    var at = capture_x(e, id);
    if (at) slider_drag_internal(at.x, id);
}

function slider_move_tick_internal(id) {
    var at = capture_x({clientX: down_right_motion}, id);
    if (!at || v[id] === undefined) return;
    var step = v_step[id] > 0 ? v_step[id] : 0.01;
    if (at.x < 0.4 * at.width) v[id] = Math.max(0, v[id] - step);
    else if (at.x > 0.6 * at.width) v[id] = Math.min(1, v[id] + step);
    else return;
    slider_place(id);
}

function slider_move_tick() {
    if (!down_right) return;
    if (down_right_tickdelay > 0) {
        --down_right_tickdelay;
    } else {
        ++down_right_tickcount;
        slider_move_tick_internal(down_right_id);
    }
    setTimeout(slider_move_tick, 50);
}

function mouse_down_old(e, id) {
    var b = safebutton(e);
    if (b == 0) {
        down_left = 1;
        down_left_id = id;
    } else if (b == 2) {
        var start = !down_right;
        down_right = 1;
        down_right_id = id;
        down_right_motion = e.clientX;
        down_right_tickdelay = 6;
        down_right_tickcount = 0;
        slider_move_tick_internal(id);
        if (start) setTimeout(slider_move_tick, 50);
    }
    return false;
}

function mouse_up_old() {
    down_left = 0;
    down_right = 0;
}

function touch_move_old(e, id) {
    if (!e.touches || e.touches.length < 1) return false;
    var at = capture_x(e.touches[0], id);
    if (at) slider_drag_internal(at.x, id);
    return false;
}
)js";

}  // namespace brevant
