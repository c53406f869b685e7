// Stand-in for the shell's command bridge, injected before the page's own scripts. The driver
// prepends `var standInPlan = {...};` which decides every answer:
//   plan.bridge === false   no bridge at all, as when the page is opened outside the shell
//   plan.answers[command]   one outcome or a list consumed in order (the last one repeats):
//                           {"resolve": value}, {"reject": "text"} or "hold" (settles only when
//                           the driver settles it)
// A command without an outcome rejects, so an unexpected call shows up as a failure path.
(function (plan) {
  'use strict';
  var record = { calls: [], inflight: 0, violations: [], held: [], plan: plan };
  window.__standIn = record;

  document.addEventListener('securitypolicyviolation', function (e) {
    record.violations.push(e.violatedDirective + ' ' + (e.blockedURI || 'inline'));
  });

  if (plan.bridge === false) return;

  function nextOutcome(command) {
    var planned = record.plan.answers[command];
    if (!Array.isArray(planned)) return planned || { reject: 'unplanned command ' + command };
    return planned.length > 1 ? planned.shift() : planned[0];
  }

  window.dravlen = {
    invoke: function (command, args) {
      // A structured copy of the arguments as sent: later changes by the page must not alter it.
      record.calls.push([command, args === undefined ? '<undefined>' : JSON.parse(JSON.stringify(args))]);
      var outcome = nextOutcome(command);
      // Held answers wait for the driver, which may settle them later through record.held.
      if (outcome === 'hold') {
        return new Promise(function (resolve, reject) {
          record.held.push({ command: command, resolve: resolve, reject: reject });
        });
      }
      record.inflight++;
      // Answers arrive later, as they would over the real bridge.
      return new Promise(function (resolve, reject) {
        setTimeout(function () {
          record.inflight--;
          if (Object.prototype.hasOwnProperty.call(outcome, 'resolve')) resolve(outcome.resolve);
          else reject(outcome.reject);
        }, 0);
      });
    },
    listen: function (event) {
      record.calls.push(['<listen>', event]);
      return Promise.resolve(function () {});
    }
  };
})(standInPlan);
