/*
 * The page of the extension tests: it uses qomet.js as a bank page does and
 * tells the test driver each answer (POST /report), so that the driver can
 * answer the dialogs and check the signatures. Its query says what to do:
 *   ?mode=journey&key=NAME&label=L&fingerprint=F&frame=URL
 *   ?mode=refused        (in a frame of an origin that is not allowed)
 *   ?mode=frame&frame=URL (a page that only frames URL, and never connects)
 *   ?mode=signer&key=NAME&label=L&fingerprint=F&next=URL
 *                        (signs, then moves its frame to URL when told)
 *   ?mode=listener       (connects when told; reports all it hears)
 *   ?mode=large          (a call over 64 MiB, then one of 1 MiB)
 *   ?mode=bench&count=N  (the round trip of TestComponent, N times)
 *   ?mode=start&next=URL (until the extension answers, then on to URL: a
 *                         browser's first page may load before its
 *                         extensions have started)
 */
(function () {
  'use strict';
  var query = {};
  window.location.search.substr(1).split('&').forEach(function (pair) {
    var i = pair.indexOf('=');
    if (i > 0) { query[decodeURIComponent(pair.substr(0, i))] = decodeURIComponent(pair.substr(i + 1)); }
  });

  function report(step, data) {
    document.getElementById('log').textContent += step + ' ' + JSON.stringify(data) + '\n';
    return fetch('/report', { method: 'POST', body: JSON.stringify({ step: step, data: data }) });
  }

  function failed(step) {
    return function (error) { return report(step, { error: error.code || 'error', message: String(error.message) }); };
  }

  // The driver's next command for this page (GET /command waits for one).
  function command(who) {
    return fetch('/command?who=' + who).then(function (r) { return r.json(); }).then(function (c) {
      return c.command ? c : command(who);
    });
  }

  var ORDER = [{ name: 'Kwota', value: '100,00 PLN' }, { name: 'Tytuł', value: 'Opłata za fakturę 7\nmarzec' }];

  function journey(client) {
    client.onEvent(function (text) { report('event', { text: text }); });
    var order = Qomet.order(ORDER, { identification: 'X-17' });
    return report('connected', { backend: client.backend })
      .then(function () { return client.testComponent(); })
      .then(function (a) { return report('testComponent', { raw: a.raw }); })
      .then(function () { return client.setLanguage('en'); })
      .then(function () { return client.setKey(query.key, query.label, query.fingerprint, 10); })
      .then(function (a) { return report('setKey', { raw: a.raw }); })
      .then(function () { return report('signing', { order: order }); })
      .then(function () { return client.sign([query.key], query.key, order); })
      .then(function (a) { return report('sign', { raw: a.raw, order: order }); }, failed('sign'))
      .then(function () { return report('login-start', {}); })
      .then(function () { return client.login([query.key], query.key, 'jkowalski', 'Kowalski Jan', '2026-12-24 08:00', 'C4A11E7'); })
      .then(function (a) { return report('login', { raw: a.raw, record: Qomet.loginRecord('jkowalski', 'Kowalski Jan', '2026-12-24 08:00', 'C4A11E7') }); }, failed('login'))
      .then(function () {
        if (!query.frame) { return report('ready', {}); }
        var frame = document.createElement('iframe');
        frame.src = query.frame;
        document.body.appendChild(frame);
        return report('ready', {});
      });
  }

  function refused(client) {
    return client.testComponent().then(
      function (a) { return report('refused', { raw: a.raw }); },
      function (e) { return report('refused', { error: e.code, message: String(e.message) }); });
  }

  // A refused page's connect, in the three languages.
  function refusedConnect(error) {
    var told = [];
    return ['pl', 'en', 'de'].reduce(function (chain, lang) {
      return chain.then(function () {
        return Qomet.connect({ backend: 'extension', timeout: 10000, language: lang }).then(function () {
          told.push({ lang: lang, error: 'connected' });
        }, function (e) { told.push({ lang: lang, error: e.code, origin: e.origin, message: String(e.message) }); });
      });
    }, Promise.resolve()).then(function () {
      return report('refused', { error: error.code, message: String(error.message), told: told });
    });
  }

  // Sequential round trips: the time of each from the call to its answer.
  function bench(client) {
    var count = Number(query.count || 1000);
    var times = [];
    function one() {
      var started = performance.now();
      return client.testComponent().then(function () {
        times.push(performance.now() - started);
        return times.length < count ? one() : null;
      });
    }
    return client.testComponent().then(one).then(function () {
      times.sort(function (a, b) { return a - b; });
      return report('bench', { count: count, median: times[Math.floor(count / 2)], p90: times[Math.floor(count * 0.9)],
        min: times[0], max: times[count - 1] });
    });
  }

  // Signs in a frame, and while its window is open leaves for another page
  // when the driver says so: the answer must never reach that page.
  function signer(client) {
    client.onEvent(function (text) { report('signer-event', { text: text }); });
    var order = Qomet.order(ORDER);
    return client.setKey(query.key, query.label, query.fingerprint, 10).then(function () {
      command('signer').then(function () { window.location.href = query.next; });
      report('signing', { order: order });
      return client.sign([query.key], query.key, order);
    }).then(function (a) { return report('sign', { raw: a.raw }); }, failed('sign'));
  }

  // A page of a refused origin in the frame the signer left: everything the
  // extension posts to it is reported.
  // After its refused connect it posts calls to the extension itself, as a
  // page without qomet.js would.
  function listener() {
    var raw = {};
    window.addEventListener('message', function (event) {
      var data = event.data;
      if (event.source !== window || !data || data.channel !== 'qomet-extension') { return; }
      report('heard', data).then(function () {
        if (data.type === 'reply' && raw[data.id]) {
          delete raw[data.id];
          if (!Object.keys(raw).length) { report('listener', { error: data.error }); }
        }
      });
    });
    return report('listener-loaded', {}).then(function () { return command('listener'); }).then(function () {
      return Qomet.connect({ backend: 'extension', timeout: 10000 });
    }).then(function () { return report('listener', { error: 'connected' }); }, function (e) {
      return report('listener-connect', { error: e.code }).then(function () {
        [['TestComponent', []], ['Sign', ['|jan|', 'jan', '3132']]].forEach(function (call, i) {
          raw['raw' + i] = true;
          window.postMessage({ channel: 'qomet-page', type: 'call', id: 'raw' + i, method: call[0], args: call[1] },
            window.location.origin);
        });
      });
    });
  }

  function large(client) {
    var big = new Array(64 * 1024 * 1024 + 2).join('x');
    return client.callRaw('RemoveKey', [big]).then(function (raw) {
      return report('large', { raw: raw });
    }, function (e) { return report('large', { error: e.code, message: String(e.message) }); }).then(function () {
      return client.callRaw('RemoveKey', [big.substr(0, 1024 * 1024)]);
    }).then(function (raw) { return report('megabyte', { raw: raw }); }, failed('megabyte'));
  }

  function frameOnly() {
    var frame = document.createElement('iframe');
    frame.src = query.frame;
    document.body.appendChild(frame);
    return report('framing', {});
  }

  var modes = { journey: journey, refused: refused, bench: bench, signer: signer, large: large };
  window.addEventListener('load', function () {
    if (query.mode === 'frame' || query.mode === 'listener') {
      (query.mode === 'frame' ? frameOnly : listener)();
      return;
    }
    if (query.mode === 'start') {
      // On as soon as the extension answers, whatever it answers.
      Qomet.connect({ backend: 'extension', timeout: 500 }).then(
        function () { window.location.replace(query.next); },
        function (e) {
          if (e.code !== 'extension-missing') { window.location.replace(query.next); return; }
          setTimeout(function () { window.location.reload(); }, 500);
        });
      return;
    }
    Qomet.connect({ backend: 'extension', timeout: 10000 }).then(modes[query.mode || 'journey'],
      query.mode === 'refused' ? refusedConnect : failed('connect'));
  });
}());
