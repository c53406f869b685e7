// In the top page only, from the bridge's isolated world: a plain click on a link to another
// site. Left to the engine, that navigation would stop every request the page has in flight
// before the shell could keep the page; instead the click is reported and the shell decides
// (another region's workbench loads, anything else goes to the browser) while the page carries
// on. Links the page handles itself (its router cancels the click before it reaches the window)
// and scripted navigations (`location = ...`) are left to the engine and the shell's navigation
// rule. Runs after the input rule, whose report of the click has gone first.
(function () {
  'use strict';

  // The web process gives this world, and no other, the function that reports to the shell; it
  // lets a frame that is not the top frame say nothing of the top page.
  var input = window.dravlenPageInput;
  var links = window.__dravlenLinks;
  if (typeof input !== 'function' || !links || window.top !== window) return;

  var SAME_FRAME = ['', '_self', '_top', '_parent'];

  // Bubble phase on the window: every handler of the page has run before this one.
  window.addEventListener('click', function (e) {
    if (!e.isTrusted || e.defaultPrevented || e.button !== 0) return;
    if (e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
    var anchor = links.anchorIn(e.composedPath());
    if (!anchor || anchor.hasAttribute('download')) return;
    if (SAME_FRAME.indexOf(links.targetOf(anchor).toLowerCase()) < 0) return;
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
