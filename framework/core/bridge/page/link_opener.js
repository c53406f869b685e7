// Links meant for a new window (target "_blank", or a Ctrl/Shift click) to web, mail and phone
// addresses go to the desktop's default handler through the bridge's "opener:open_url" command,
// which is refused to pages without the opener permission. Runs beside the backend's transport
// half of the bridge (in a world of its own where the engine has one), after it: the relay defines
// `__dravlenBridgePost(command, args)` and the input rule `__dravlenLinks`, so a page can neither
// remove the listener nor call as another frame.
(function () {
  'use strict';

  // Filled in from the shell's own list when the script is handed to a backend.
  var SCHEMES = [/*@desktop-schemes@*/];

  var anchorIn = window.__dravlenLinks.anchorIn;
  var targetOf = window.__dravlenLinks.targetOf;

  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var anchor = anchorIn(e.composedPath());
    if (!anchor || anchor.href === '') return;
    if (!(targetOf(anchor) === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(anchor.href);
    } catch (err) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__dravlenBridgePost('opener:open_url', { url: url.href }).catch(function () {});
  });
})();
