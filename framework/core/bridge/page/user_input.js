// Where the user's clicks and key presses go, told to the shell by every frame, the same rule on
// every system. The engine counts a click in any frame as the user's gesture, also in a foreign
// frame the workbench embeds, and tells the shell nothing of it; the shell lets only the top
// page's own gestures launch the desktop's mail or phone program.
//
// A backend runs it beside the relay, applied to the same transport, `<this script>(<transport>)`:
// null, or an object whose `report(kind)`, when it has one, carries one report to the shell. Who
// sent a report is the transport's word (the frame's channel, the engine's view of the frame),
// never this script's. The kinds:
//   "gesture"     the user pressed a pointer or a key, touched, or clicked in this frame's own
//                 document;
//   "into-frame"  from the top page only: the pointer entered a frame's element, or the keyboard
//                 focus left the top document. What the user does next happens in a frame, maybe
//                 one that runs none of the shell's scripts (a frame's first, empty document,
//                 which its parent can fill and act on), so the top page's last gesture ends.
//
// It also defines `__dravlenLinks`, which link a click is on and where it opens, for the link
// rules that run after it.
(function (transport) {
  'use strict';

  var GESTURE = 'gesture';
  var INTO_FRAME = 'into-frame';

  // Taken before any page script runs: where this shares the page's world, a page that replaces
  // them later changes nothing here.
  var now = performance.now.bind(performance);
  var Anchor = HTMLAnchorElement;
  var FRAMES = [HTMLIFrameElement, HTMLFrameElement, HTMLObjectElement, HTMLEmbedElement];

  function anchorIn(path) {
    for (var i = 0; i < path.length; i += 1) {
      var node = path[i];
      if (node instanceof Anchor && node.getAttribute('href')) return node;
    }
    return null;
  }

  function targetOf(anchor) {
    if (anchor.hasAttribute('target')) return anchor.getAttribute('target');
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }

  Object.defineProperty(window, '__dravlenLinks', { value: Object.freeze({ anchorIn: anchorIn, targetOf: targetOf }) });

  if (!transport || typeof transport.report !== 'function') return;
  var top = window.top === window;

  // Every event the engine takes as the user's activation.
  var ACTIVATIONS = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'auxclick', 'dblclick',
    'contextmenu', 'keydown', 'keypress', 'keyup', 'touchstart', 'touchend'];

  // One click is five events and one key press three. The event that starts a gesture is always
  // reported: a launched handler uses the last report up, so the next press must bring its own.
  // The rest of the gesture, a report the shell has just had, is held back for HOLD_BACK_MS after
  // the last report of its kind; after that it goes again (a long press, a click the page acts on
  // after the pointer passed over a frame). A report of the other kind always goes, so a click on
  // the top page followed at once by the pointer going into a frame keeps its order. "into-frame"
  // only ends what a gesture began, so once said it waits for the next "gesture".
  var HOLD_BACK_MS = 250;
  var last = null;
  var lastAt = 0;
  function tell(kind, starts) {
    var at = now();
    if (!starts && kind === last && (kind === INTO_FRAME || at - lastAt < HOLD_BACK_MS)) return;
    last = kind;
    lastAt = at;
    transport.report(kind);
  }

  // A gesture starts with a press of a pointer or of a key (not the key's repeats), with a touch
  // whose pointerdown did not already start it, or with a click that no press came before: the
  // engine's click for assistive technology. A click right after a click is the first one's (a
  // label hands its click on to its control).
  var pressed = false;         // a press came since the last click
  var touchPointer = false;    // a touch's pointerdown waits for its touchstart
  var lastClickAt = -Infinity;
  function starts(e) {
    switch (e.type) {
      case 'pointerdown':
        pressed = true;
        touchPointer = e.pointerType === 'touch';
        return true;
      case 'touchstart': {
        pressed = true;
        var own = !touchPointer;
        touchPointer = false;
        return own;
      }
      case 'keydown':
        pressed = true;
        return !e.repeat;
      case 'click': {
        var at = now();
        var alone = !pressed && at - lastClickAt >= HOLD_BACK_MS;
        pressed = false;
        lastClickAt = at;
        return alone;
      }
      default:
        return false;
    }
  }

  // Capture phase, and the window's first listeners: each report leaves before anything the
  // page does with the event, and the shell has heard of it when asked to navigate.
  function activated(e) {
    if (e.isTrusted) tell(GESTURE, starts(e));
  }
  for (var i = 0; i < ACTIVATIONS.length; i += 1) window.addEventListener(ACTIVATIONS[i], activated, true);

  if (!top) return;

  function isFrame(node) {
    for (var j = 0; j < FRAMES.length; j += 1) if (node instanceof FRAMES[j]) return true;
    return false;
  }
  // The innermost node: a frame inside an open shadow tree is still a frame.
  function entered(e) {
    var path = e.composedPath();
    if (e.isTrusted && isFrame(path.length > 0 ? path[0] : e.target)) tell(INTO_FRAME, false);
  }
  window.addEventListener('mouseover', entered, true);
  window.addEventListener('pointerover', entered, true);
  window.addEventListener('blur', function (e) {
    if (e.isTrusted && e.target === window) tell(INTO_FRAME, false);
  }, true);
})
