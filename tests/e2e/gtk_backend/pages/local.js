// Runs on the local asset origin under its content security policy: calls what the local
// capability grants, tries what it does not, sends malformed requests, and hands the outcome to
// the test program's `report` command.
(function () {
  'use strict';

  function outcome(promise) {
    return promise.then(function (value) { return { ok: value }; }, function (error) { return { error: String(error) }; });
  }

  var results = { href: location.href, origin: self.origin, bridge: typeof window.dravlen };

  // The policy must hold: an injected inline script may not run.
  window.inlineRan = false;
  var inline = document.createElement('script');
  inline.textContent = 'window.inlineRan = true;';
  document.head.appendChild(inline);
  results.inline_script_ran = window.inlineRan;

  var calls = {
    config: ['get_config', {}],
    ping: ['local_ping', { n: 7 }],
    remote_only: ['remote_echo', { x: 1 }],
    unknown: ['no_such_command', {}],
    listen: ['event:listen', { event: 'desktop://test-event' }],
    opener: ['opener:open_url', { url: 'https://example.com/from-local' }],
    args_not_object: ['local_ping', 5],
    empty_command: ['', {}],
    huge: ['local_ping', { big: new Array(1100 * 1024).join('x') }]
  };
  var names = Object.keys(calls);
  Promise.all(names.map(function (name) {
    return outcome(window.dravlen.invoke(calls[name][0], calls[name][1]));
  })).then(function (answers) {
    names.forEach(function (name, i) { results[name] = answers[i]; });
    return outcome(window.dravlen.invoke('not json', { cyclic: (function () { var o = {}; o.o = o; return o; })() }));
  }).then(function (cyclic) {
    results.cyclic = cyclic;
    document.getElementById('out').textContent = JSON.stringify(results, null, 1).slice(0, 2000);
    document.getElementById('state').textContent = 'done';
    return window.dravlen.invoke('report', { page: 'local', results: results });
  });
})();
