// The demo workbench's behaviour: every shell answer and event is written to the log on the page.
"use strict";

const logList = document.getElementById("log");
let unread = 0;

function log(text) {
  const item = document.createElement("li");
  item.textContent = new Date().toLocaleTimeString() + "  " + text;
  logList.prepend(item);
}

function call(command, args) {
  return window.dravlen.invoke(command, args || {}).then(
    (answer) => { log(command + " -> " + JSON.stringify(answer)); return answer; },
    (error) => { log(command + " refused: " + error); });
}

// A call the shell must refuse to the workbench: the demo shows the refusal as the expected result.
function refused(command, args) {
  return window.dravlen.invoke(command, args || {}).then(
    (answer) => log(command + " was answered, but the workbench may not call it: " + JSON.stringify(answer)),
    () => log("refused, as it should be: the workbench may not call " + command));
}

function setBadge(count) {
  unread = count;
  document.getElementById("badge-count").textContent = String(count);
  return call("set_badge", { count });
}

if (!window.dravlen) {
  log("no shell bridge: open this page inside the DRAVLEN shell");
} else {
  document.getElementById("badge-up").addEventListener("click", () => setBadge(unread + 1));
  document.getElementById("badge-clear").addEventListener("click", () => setBadge(0));
  document.getElementById("take-link").addEventListener("click", () => call("take_pending_deep_link"));
  window.dravlen.listen("desktop://tray-status", (e) => log("tray status: " + e.payload));
  window.dravlen.listen("desktop://deep-link", (e) => log("deep link: " + e.payload));
  call("take_pending_deep_link");
  // A local-page command: the shell must refuse it to the workbench.
  refused("get_shell_config");
  // Three unread to start with, so the title and the tray show the badge at once; the headless demo
  // takes its screenshot once this has been answered.
  setBadge(3).then(() => fetch("/demo-ready", { method: "POST" })).catch(() => {});
}
