// What the user does in each frame, told to the shell from the bridge's isolated world, where a
// page can neither see nor stop it.
//
// 1. Every trusted click or key press, with whether it happened in the top page's own document or
//    in a frame (the pointer or the focus going into a frame counts as the frame's). The engine counts a click inside any frame as the user's gesture, also in a
//    foreign frame the workbench embeds; the shell lets only the top page's clicks launch mail and
//    phone handlers. The listeners are the first ones of the capture phase, so this report leaves
//    before anything the click starts, and the shell has heard of it when asked to navigate.
// 2. In the top page only: a plain click on a link to another site. Left to the engine, that
//    navigation would stop every request the page has in flight before the shell could keep the
//    page; instead the click is reported and the shell decides (another region's workbench loads,
//    anything else goes to the browser) while the page carries on. Links the page handles itself
//    (its router cancels the click before it reaches the window) and scripted navigations
//    (`location = ...`) are left to the engine and the shell's navigation rule.
(function () {
  'use strict';

  // The web process gives this world, and no other, the function that reports to the shell; it
  // lets a frame that is not the top frame say nothing of the top page.
  var input = window.dravlenPageInput;
  if (typeof input !== 'function') return;
  var top = window.top === window;

  // Every event the engine takes as a user gesture.
  var ACTIVATIONS = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'auxclick', 'dblclick',
    'contextmenu', 'keydown', 'keypress', 'keyup', 'touchstart', 'touchend'];

  // One click is five events and one key press three. The event that starts a gesture is always
  // reported (a launched handler uses the last report up, so the next click must bring its own);
  // the rest of the gesture, a report the shell has just had, is not sent again. A report of the
  // other kind always goes, so a click on the top page followed at once by the pointer going into
  // a frame keeps its order.
  var STARTS = { pointerdown: true, keydown: true, touchstart: true };
  var REPEAT_MS = 250;
  var lastTop = null;
  var lastAt = 0;
  function report(inTop, starts) {
    var now = performance.now();
    if (!starts && lastTop === inTop && now - lastAt < REPEAT_MS) return;
    lastTop = inTop;
    lastAt = now;
    input('activation', inTop);
  }

  function activated(e) {
    if (e.isTrusted) report(top, STARTS[e.type] === true);
  }
  for (var i = 0; i < ACTIVATIONS.length; i += 1) window.addEventListener(ACTIVATIONS[i], activated, true);

  if (!top) return;

  // A frame's first, empty document runs none of the shell's scripts, yet its parent can fill it
  // and act on the user's clicks there. Whatever the top page sees of the user going into a frame,
  // the pointer entering a frame's element or the keyboard focus leaving the top document, ends
  // the top page's last click before the frame can use it.
  function intoFrame(e) {
    var t = e.target;
    if (t instanceof HTMLIFrameElement || t instanceof HTMLFrameElement || t instanceof HTMLObjectElement ||
        t instanceof HTMLEmbedElement) {
      activatedInFrame(e);
    }
  }
  function activatedInFrame(e) {
    if (e.isTrusted) report(false, false);
  }
  window.addEventListener('mouseover', intoFrame, true);
  window.addEventListener('pointerover', intoFrame, true);
  window.addEventListener('blur', function (e) {
    if (e.target === window) activatedInFrame(e);
  }, true);

  var SAME_FRAME = ['', '_self', '_top', '_parent'];

  function anchorIn(path) {
    for (var i = 0; i < path.length; i += 1) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement && node.getAttribute('href')) return node;
    }
    return null;
  }

  function targetOf(anchor) {
    if (anchor.hasAttribute('target')) return anchor.getAttribute('target');
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }

  // Bubble phase on the window: every handler of the page has run before this one.
  window.addEventListener('click', function (e) {
    if (!e.isTrusted || e.defaultPrevented || e.button !== 0) return;
    if (e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
    var anchor = anchorIn(e.composedPath());
    if (!anchor || anchor.hasAttribute('download')) return;
    if (SAME_FRAME.indexOf(targetOf(anchor).toLowerCase()) < 0) return;
    var url;
    try {
      url = new URL(anchor.href);
    } catch (err) {
      return;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
    if (url.origin === location.origin) return;
    e.preventDefault();
    input('link', true, url.href);
  });
})();
