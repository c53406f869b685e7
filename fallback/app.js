// First page of every launch: picks a data region when one must be chosen, checks that the
// region's workbench answers and asks the shell to take the window there. Leaving the page is
// always the shell's work (open_workbench); this script never navigates by itself.
(function () {
  'use strict';

  // The Chinese texts are written as escapes so the script reads the same whatever charset the
  // server declares for it.
  var TEXT = {
    en: {
      loading: 'Connecting\u2026',
      pickerTitle: 'Choose your region',
      pickerSub: 'Pick the data region of your DRAVLEN account.',
      go: 'Continue',
      offlineTitle: "Can't reach DRAVLEN",
      offlineSub: 'Check your network connection, then try again.',
      retry: 'Retry',
      change: 'Change region',
      stoppedTitle: 'The workbench stopped',
      stoppedSub: 'It stopped working several times in a row. Try again when you are ready.',
      tryingAgain: 'Trying the {} workbench again by itself.',
      intl: ['International', 'Global data centers'],
      cn: ['Mainland China', 'Data centers in mainland China']
    },
    zh: {
      loading: '\u6b63\u5728\u8fde\u63a5\u2026',
      pickerTitle: '\u9009\u62e9\u533a\u57df',
      pickerSub: '\u8bf7\u9009\u62e9\u4f60\u7684 DRAVLEN \u8d26\u53f7\u6240\u5728\u7684\u6570\u636e\u533a\u57df\u3002',
      go: '\u7ee7\u7eed',
      offlineTitle: '\u65e0\u6cd5\u8fde\u63a5 DRAVLEN',
      offlineSub: '\u8bf7\u68c0\u67e5\u7f51\u7edc\u8fde\u63a5\u540e\u91cd\u8bd5\u3002',
      retry: '\u91cd\u8bd5',
      change: '\u5207\u6362\u533a\u57df',
      stoppedTitle: '\u5de5\u4f5c\u53f0\u5df2\u505c\u6b62\u8fd0\u884c',
      tryingAgain: '\u6b63\u5728\u81ea\u52a8\u91cd\u65b0\u8fde\u63a5{}\u5de5\u4f5c\u53f0\u3002',
      stoppedSub: '\u5b83\u5df2\u8fde\u7eed\u591a\u6b21\u505c\u6b62\u54cd\u5e94\u3002\u51c6\u5907\u597d\u540e\u8bf7\u91cd\u8bd5\u3002',
      intl: ['\u56fd\u9645\u533a', '\u6d77\u5916\u6570\u636e\u4e2d\u5fc3'],
      cn: ['\u4e2d\u56fd\u5927\u9646', '\u4e2d\u56fd\u5927\u9646\u6570\u636e\u4e2d\u5fc3']
    }
  };

  var VIEWS = ['loading', 'picker', 'offline'];

  var config = null;
  var t = TEXT.en;
  var selected = null;

  var query = new URLSearchParams(window.location.search);
  var pickRequested = query.get('pick') === '1';
  // The shell brings the window here when the workbench's page kept dying: the user decides when
  // to try again, so nothing reconnects by itself while this is shown.
  var stopped = query.get('stopped') === '1';
  // The shell brings the window here when the workbench stopped loading in the middle of a
  // session: the page says which region it tries and tries again by itself, at the times the shell
  // answers its wait_to_reconnect, until the workbench is back.
  var lost = query.get('lost') === '1';
  var waiting = false;

  function $(id) {
    return document.getElementById(id);
  }

  // A page opened outside the shell has no bridge; that must look like any other failed call
  // rather than throw, so the offline view still appears.
  function call(command, args) {
    var bridge = window.dravlen;
    if (!bridge || typeof bridge.invoke !== 'function') {
      return Promise.reject(new Error('no command bridge'));
    }
    try {
      return Promise.resolve(bridge.invoke(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // Only well-formed entries count, so a malformed answer can neither break the picker nor
  // change whether "Change region" is offered.
  function regions() {
    if (!config || !Array.isArray(config.regions)) return [];
    return config.regions.filter(function (r) {
      return r !== null && typeof r === 'object' && typeof r.id === 'string';
    });
  }

  function isListed(id) {
    return regions().some(function (r) { return r.id === id; });
  }

  // The table also holds the page texts, so only an own pair counts as a region label: an id
  // such as "loading" or "constructor" falls back to id and URL like any unknown id.
  function label(region) {
    var entry = Object.prototype.hasOwnProperty.call(t, region.id) ? t[region.id] : null;
    if (Array.isArray(entry)) return entry;
    return [region.id, typeof region.url === 'string' ? region.url : ''];
  }

  function show(id) {
    var focused = document.activeElement;
    VIEWS.forEach(function (view) {
      $(view).hidden = view !== id;
    });
    // A control hidden with its view takes the keyboard focus to the top of the page, and the
    // next Tab would start from there; the focus goes on into the view that replaced it instead.
    var owner = focused && focused.closest ? focused.closest('section') : null;
    if (owner && owner.hidden) {
      var section = $(id);
      var target = Array.prototype.filter.call(section.querySelectorAll('button'), function (b) {
        return !b.disabled && b.getClientRects().length > 0;
      })[0];
      (target || section.querySelector('h1')).focus();
    }
    announce();
  }

  // The status line carries what the visible view says, so a screen reader reads a view that
  // replaced another without the user having to look for it.
  function announce() {
    var section = VIEWS.map($).filter(function (el) { return !el.hidden; })[0];
    if (!section) return;
    var lines = Array.prototype.filter.call(section.querySelectorAll('h1, p'), function (el) {
      return !el.hidden && el.textContent !== '';
    }).map(function (el) { return el.textContent; });
    $('status').textContent = lines.join(' ');
  }

  function applyText() {
    document.documentElement.lang = t === TEXT.zh ? 'zh-CN' : 'en';
    $('loading-title').textContent = t.loading;
    $('picker-title').textContent = t.pickerTitle;
    $('picker-sub').textContent = t.pickerSub;
    $('picker-go').textContent = t.go;
    $('offline-title').textContent = stopped ? t.stoppedTitle : t.offlineTitle;
    $('offline-sub').textContent = stopped ? t.stoppedSub : t.offlineSub;
    $('retry').textContent = t.retry;
    $('change-region').textContent = t.change;
  }

  function currentUrl() {
    if (!config) return null;
    var list = regions();
    for (var i = 0; i < list.length; i++) {
      if (list[i].id === config.region) {
        return typeof list[i].url === 'string' ? list[i].url : null;
      }
    }
    return null;
  }

  function start() {
    show('loading');
    call('get_shell_config', {}).then(function (answer) {
      if (answer === null || typeof answer !== 'object') {
        show('offline');
        return;
      }
      config = answer;
      t = config.zh === true ? TEXT.zh : TEXT.en;
      applyText();
      if (stopped) {
        $('change-region').hidden = regions().length < 2;
        show('offline');
      } else if (lost && currentUrl() !== null) {
        showOffline();
      } else if (pickRequested && regions().length > 1) {
        renderPicker();
      } else {
        connect();
      }
    }, function () {
      show('offline');
    });
  }

  function connect() {
    if (stopped) {
      stopped = false;
      applyText();
    }
    // Without a configuration (get_shell_config failed) there is nothing to connect to; Retry
    // and "online" then ask for the configuration again, because the failure may have been
    // passing and a later answer lets the page carry on as after a normal start.
    if (!config) {
      start();
      return;
    }
    if (currentUrl() === null) {
      renderPicker();
      return;
    }
    show('loading');
    preconnect(currentUrl());
    call('probe_workbench', {}).then(function () {
      return call('open_workbench', {});
    }).catch(showOffline);
  }

  function showOffline() {
    $('change-region').hidden = regions().length < 2;
    var region = lost ? regions().filter(function (r) { return r.id === config.region; })[0] : null;
    $('offline-region').hidden = !region;
    if (region) $('offline-region').textContent = t.tryingAgain.replace('{}', label(region)[0]);
    show('offline');
    if (region) tryAgainLater();
  }

  // One wait at a time; a view the user left (the picker, a connection under way) is not taken
  // away from them when it ends.
  function tryAgainLater() {
    if (waiting) return;
    waiting = true;
    call('wait_to_reconnect', {}).then(function () {
      waiting = false;
      if ($('offline').hidden) return;
      call('probe_workbench', {}).then(function () {
        return call('open_workbench', {});
      }).catch(function () {
        if (!$('offline').hidden) tryAgainLater();
      });
    }, function () {
      waiting = false;
    });
  }

  // The workbench's connection (name lookup, TCP, TLS) opens while the probe runs, so the
  // navigation that follows finds it ready: on a distant network that is a round trip or more.
  // A hint only: the engine may ignore it, and nothing else depends on it.
  var preconnected = {};
  function preconnect(url) {
    var origin;
    try {
      origin = new URL(url).origin;
    } catch (e) {
      return;
    }
    if (!/^https?:/.test(origin) || preconnected[origin]) return;
    preconnected[origin] = true;
    var link = document.createElement('link');
    link.rel = 'preconnect';
    link.href = origin;
    document.head.appendChild(link);
  }

  function renderPicker() {
    if (!config) return;
    var box = $('regions');
    box.replaceChildren();

    // An id that is not offered cannot be shown pressed, so it must not enable Continue either.
    selected = null;
    [config.region, config.default_region].some(function (id) {
      if (typeof id === 'string' && isListed(id)) {
        selected = id;
        return true;
      }
      return false;
    });

    regions().forEach(function (region) {
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'region';
      button.setAttribute('aria-pressed', region.id === selected ? 'true' : 'false');
      var text = label(region);
      button.appendChild(document.createTextNode(text[0]));
      var sub = document.createElement('small');
      sub.textContent = text[1];
      button.appendChild(sub);
      button.addEventListener('click', function () {
        selected = region.id;
        Array.prototype.forEach.call(box.children, function (other) {
          other.setAttribute('aria-pressed', other === button ? 'true' : 'false');
        });
        $('picker-go').disabled = false;
      });
      box.appendChild(button);
    });

    $('picker-go').disabled = selected === null;
    show('picker');
  }

  $('picker-go').addEventListener('click', function () {
    if (selected === null) return;
    var id = selected;
    call('choose_region', { region: id }).then(function () {
      config.region = id;
      connect();
    }, function () {
      // Refused: the picker stays as it is and may be used again.
    });
  });

  $('retry').addEventListener('click', connect);

  $('change-region').addEventListener('click', renderPicker);

  window.addEventListener('online', function () {
    if (!$('offline').hidden && !stopped) connect();
  });

  start();
})();
