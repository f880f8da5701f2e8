// Tables of cases for qomet.js, run in a real engine. Each failure and the
// summary go to the console ("qomet-js-tests: N passed, M failed"), the
// summary also to the title; with ?plugin the cases that need the installed
// plug-in run too. The page closes its window when done.
(function () {
  'use strict';
  var passed = 0;
  var failed = 0;

  function show(text) {
    console.log(text);
    var log = document.getElementById('log');
    if (log) { log.appendChild(document.createTextNode(text + '\n')); }
  }

  function check(name, ok, detail) {
    if (ok) { passed++; } else { failed++; show('FAIL ' + name + (detail ? ': ' + detail : '')); }
  }

  function same(name, actual, expected) {
    var a = JSON.stringify(actual);
    var e = JSON.stringify(expected);
    check(name, a === e, 'got ' + a + ', expected ' + e);
  }

  function thrown(f) {
    try { f(); } catch (e) { return e; }
    return null;
  }

  /* ---------- ISO-8859-2 ---------- */

  function encodingCases() {
    var table = [
      ['ASCII', 'Kwota 100', '4B776F746120313030'],
      ['Polish letters', 'Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ',
        '5A61BFF3B3E62067EAB66CB1206A61BCF1205A41AFD3A3C62047CAA64CA1204A41ACD1'],
      ['German letters', 'Müller Straße', '4DFC6C6C65722053747261DF65'],
      ['line feed and carriage return', 'a\r\nb', '610D0A62'],
      ['highest byte', '\u02D9', 'FF'],
      ['no-break space', '\u00A0', 'A0'],
      ['empty', '', '']
    ];
    table.forEach(function (c) {
      same('hex ' + c[0], Qomet.hex(c[1]), c[2]);
      same('fromHex ' + c[0], Qomet.fromHex(c[2]), c[1]);
    });
    same('fromHex lower case', Qomet.fromHex('b1e6'), 'ąć');
    // Every byte but zero goes there and back.
    var all = '';
    for (var b = 1; b < 256; b++) { all += (b < 16 ? '0' : '') + b.toString(16).toUpperCase(); }
    same('every byte round trip', Qomet.hex(Qomet.fromHex(all)), all);

    var refused = [
      ['euro sign', 'Kwota 5 €', '€', 8],
      ['emoji taken whole', 'x💳y', '💳', 1],
      ['Cyrillic', 'Жук', 'Ж', 0],
      ['Latin-1 letter not in ISO-8859-2', 'Señor', 'ñ', 2],
      ['zero character', 'a\u0000b', '\u0000', 1]
    ];
    refused.forEach(function (c) {
      var e = thrown(function () { Qomet.hex(c[1]); });
      check('refuses ' + c[0], e instanceof Qomet.EncodingError && e instanceof Error, String(e));
      same('refused character of ' + c[0], e && e.character, c[2]);
      same('refused position of ' + c[0], e && e.position, c[3]);
      check('message of ' + c[0] + ' names the position', e && e.message.indexOf('position ' + c[3]) >= 0, e && e.message);
    });
    ['0', 'ABC', 'GG', 'A B'].forEach(function (bad) {
      check('fromHex refuses "' + bad + '"', thrown(function () { Qomet.fromHex(bad); }) instanceof TypeError);
    });
  }

  /* ---------- orders, batches, login record ---------- */

  function orderCases() {
    var transfer = [{name: 'Kwota', value: '100,00 PLN'}, {name: 'Tytuł', value: 'Faktura 7\nmarzec'}];
    same('order of two rows, one of two lines', Qomet.order(transfer),
      '313A4B776F74613A3130302C303020504C4E7C323A54797475B33A46616B7475726120370A6D61727A65637C');
    same('identification trailer', Qomet.fromHex(Qomet.order([{name: 'Kwota', value: '1'}], {identification: 'TX-1'})),
      '1:Kwota:1|_IDENTYFIKACJA:TX-1|');
    same('batch', Qomet.batch([[{name: 'Kwota', value: '1'}], [{name: 'Kwota', value: '2'}]], {identification: 'TX-1'}),
      '5F5A4C4543454E49455F7C313A4B776F74613A317C5F5A4C4543454E49455F7C313A4B776F74613A327C5F4944454E545946494B41434A413A54582D317C');
    same('numbers as values, own ids', Qomet.fromHex(Qomet.order([{id: 'A7', name: 'Kwota', value: 12.5}])), 'A7:Kwota:12.5|');
    same('colon inside a value', Qomet.fromHex(Qomet.order([{name: 'Godzina', value: '10:30'}])), '1:Godzina:10:30|');

    var refused = [
      ['no rows', function () { Qomet.order([]); }, 'rows'],
      ['rows not an array', function () { Qomet.order('1:a:b|'); }, 'rows'],
      ['row not an object', function () { Qomet.order(['x']); }, 'row 1'],
      ['empty name', function () { Qomet.order([{name: '', value: 'x'}]); }, 'row 1 name'],
      ['colon in a name', function () { Qomet.order([{name: 'a:b', value: 'x'}]); }, 'row 1 name'],
      ['bar in a name', function () { Qomet.order([{name: 'a|b', value: 'x'}]); }, 'row 1 name'],
      ['bar in a value', function () { Qomet.order([{name: 'a', value: 'x'}, {name: 'b', value: 'x|y'}]); }, 'row 2 value'],
      ['empty value, not shown but signed', function () { Qomet.order([{name: 'a', value: ''}]); }, 'row 1 value'],
      ['value missing', function () { Qomet.order([{name: 'a'}]); }, 'row 1 value'],
      ['name of 128 characters', function () { Qomet.order([{name: new Array(129).join('n'), value: 'x'}]); }, 'row 1 name'],
      ['id with a colon', function () { Qomet.order([{id: 'a:', name: 'a', value: 'x'}]); }, 'row 1 id'],
      ['bar in the identification', function () { Qomet.order([{name: 'a', value: 'x'}], {identification: 'a|b'}); }, 'identification'],
      ['empty batch', function () { Qomet.batch([]); }, 'orders'],
      ['empty order in a batch', function () { Qomet.batch([[{name: 'a', value: '1'}], []]); }, 'order 2'],
      ['bad row in a batch', function () { Qomet.batch([[{name: 'a', value: '1'}], [{name: 'a:', value: '1'}]]); }, 'order 2, row 1 name']
    ];
    refused.forEach(function (c) {
      var e = thrown(c[1]);
      check('order refuses ' + c[0], e instanceof TypeError && e.code === 'bad-argument', String(e));
      same('order names the place of ' + c[0], e && e.argument, c[2]);
    });

    var e = thrown(function () { Qomet.order([{name: 'Kwota', value: '5'}, {name: 'Tytuł', value: 'za €'}]); });
    check('order refuses a character outside ISO-8859-2', e instanceof Qomet.EncodingError, String(e));
    same('order names the field of the character', e && e.field, 'row 2 value');
    same('order names the character and its place', e && [e.character, e.position], ['€', 3]);

    same('login record', Qomet.loginRecord('jan.kowalski', 'Jan Kowalski', '2026-12-24 10:00', 'C0FFEE'),
      '6A616E2E6B6F77616C736B697C4A616E204B6F77616C736B697C323032362D31322D32342031303A30307C433046464545');
    same('login record with Polish letters', Qomet.fromHex(Qomet.loginRecord('łukasz', 'Łukasz Żółw', 'd', 'c')),
      'łukasz|Łukasz Żółw|d|c');
    [['bar in the login', ['a|b', 'n', 'd', 'c'], 'login'],
      ['empty name', ['a', '', 'd', 'c'], 'name'],
      ['Polish letter in the date (sent as UTF-8)', ['a', 'n', 'środa', 'c'], 'date'],
      ['bar in the challenge', ['a', 'n', 'd', 'c|d'], 'challenge']].forEach(function (c) {
      var e = thrown(function () { Qomet.loginRecord.apply(Qomet, c[1]); });
      same('login record refuses ' + c[0], e && e.argument, c[2]);
    });
  }

  /* ---------- answers ---------- */

  function answerCases() {
    var table = [
      ['0|key1|AB12', 'en', 0, ['key1', 'AB12'], 'Success'],
      ['56', 'pl', 56, [], 'Nieprawidłowy PIN'],
      ['56', 'en', 56, [], 'Wrong PIN'],
      ['56', 'de', 56, [], 'Falsche PIN'],
      ['8|2', 'de', 8, ['2'], 'Vom Benutzer abgebrochen'],
      ['200', 'en', 200, [], 'A login is still in progress'],
      ['-1', 'en', -1, [], 'The card module could not be loaded, or the replaced certificate was not found exactly once'],
      ['32774', 'en', 32774, [], 'Card error (PKCS#11 0x6)'],
      ['999', 'pl', 999, [], 'Nieznany kod wyniku 999'],
      ['OK|1,3,0,65', 'en', 0, ['1,3,0,65'], 'Success'],
      ['', 'en', 0, [], 'Success'],
      [null, 'en', 0, [], 'Success'],
      ['0|', 'en', 0, [''], 'Success'],
      ['91|(null)', 'en', 91, ['(null)'], 'The PIN and the PUK are both locked']
    ];
    table.forEach(function (c) {
      var a = Qomet.answer(c[0], c[1]);
      same('answer ' + c[0] + ' ' + c[1], [a.code, a.fields, a.message, a.raw], [c[2], c[3], c[4], c[0] === null ? '' : c[0]]);
    });
    [0, 1, 5, 7, 8, 33, 34, 35, 38, 41, 48, 51, 52, 53, 54, 55, 56, 57, 64, 65, 67, 91, 132, 200, 201, 521, 601].forEach(function (code) {
      ['pl', 'en', 'de'].forEach(function (lang) {
        check('meaning of ' + code + ' in ' + lang, Qomet.meaning(code, lang).indexOf('Unknown') < 0 &&
          Qomet.meaning(code, lang).indexOf('Nieznany') < 0 && Qomet.meaning(code, lang).indexOf('Unbekannt') < 0);
      });
    });
    ['x', '0x|1', 'OKAY'].forEach(function (raw) {
      var e = thrown(function () { Qomet.answer(raw, 'en'); });
      same('answer without a code: ' + raw, e && e.code, 'bad-answer');
    });
  }

  /* ---------- client methods over a recording backend ---------- */

  var FP = '0123456789ABCDEF0123456789ABCDEF01234567';
  var calls = [];
  Qomet.registerBackend('record', function () {
    return {
      call: function (method, args) { calls.push([method, args]); return Promise.resolve(method === 'SetLanguage' ? null : '0|x'); },
      onEvent: function () { return function () {}; }
    };
  });

  // [method, arguments, raw method, raw arguments]
  var PASSED_ON = [
    ['testComponent', [], 'TestComponent', []],
    ['showKeyboard', [], 'ShowKeyboard', []],
    ['setLanguage', ['de'], 'SetLanguage', [2]],
    ['setLanguage', [1], 'SetLanguage', [1]],
    ['setKey', ['k1', 'Klucz ł', FP, 10], 'SetKey', ['k1', '4B6C75637A20B3', FP, 10]],
    ['sign', [['k1', 'k2'], 'k1', '313A613A627C'], 'Sign', ['|k1|k2|', 'k1', '313A613A627C']],
    ['sign', ['|k1|', 'k1', [{name: 'a', value: 'b'}]], 'Sign', ['|k1|', 'k1', '313A613A627C']],
    ['sign', [['k1'], 'k1', '313a613a627c'], 'Sign', ['|k1|', 'k1', '313A613A627C']],
    ['removeKey', ['k1'], 'RemoveKey', ['k1']],
    ['registerCert', [], 'RegisterCert', []],
    ['sign2', ['313A613A627C', 'k1'], 'Sign2', ['313A613A627C', 'k1']],
    ['addCardModel', ['GPK 16K'], 'AddCardModel', ['GPK 16K']],
    ['changePIN', [], 'ChangePIN', []],
    ['login', [['k1'], 'k1', 'jan', 'Jan Łoś', '2026-12-24', 'C0FFEE'], 'Login',
      ['|k1|', 'k1', '6A616E', '4A616E20A36FB6', '2026-12-24', 'C0FFEE']],
    ['reLogin', [['k1'], 'k1'], 'ReLogin', ['|k1|', 'k1']],
    ['checkCardStatus', [], 'CheckCardStatus', []],
    ['generateNewRequest', ['Jan', 'Kowalski'], 'GenerateNewRequest', ['4A616E', '4B6F77616C736B69']],
    ['insertNewCertificate', ['CERT', FP], 'InsertNewCertificate', ['CERT', FP, '']],
    ['insertNewCertificate', ['CERT', FP, 'x'], 'InsertNewCertificate', ['CERT', FP, 'x']],
    ['generateRequest', [], 'GenerateRequest', []],
    ['insertCertificate', ['CERT', 'old', FP, '', 'new', ''], 'InsertCertificate', ['CERT', 'old', FP, '', 'new', '']],
    ['setSignDialogType', [5], 'SetSignDialogType', ['5']]
  ];

  // [method, arguments, the argument named]
  var REFUSED = [
    ['testComponent', [1], 'arguments'],
    ['setLanguage', [], 'arguments'],
    ['setLanguage', ['fr'], 'language'],
    ['setLanguage', [3], 'language'],
    ['setKey', ['k1', 'L', FP], 'arguments'],
    ['setKey', ['k1', 'L', FP, '10'], 'kind'],
    ['setKey', ['k1', 'L', FP, 10.5], 'kind'],
    ['setKey', ['k1', 'L', FP.toLowerCase(), 10], 'fingerprint'],
    ['setKey', ['k1', '', FP, 10], 'label'],
    ['setKey', ['k|1', 'L', FP, 10], 'keyName'],
    ['setKey', ['k1', 'L €', FP, 10], 'label'],
    ['sign', [['k1'], 'k1'], 'arguments'],
    ['sign', [['k1'], 'k1', '1:a:b|'], 'order'],
    ['sign', [['k1'], 'k1', 'ABC'], 'order'],
    ['sign', [[], 'k1', '00'], 'acceptableKeys'],
    ['sign', ['|', 'k1', '00'], 'acceptableKeys'],
    ['sign', [['k|1'], 'k1', '00'], 'acceptableKeys entry'],
    ['sign', [['k1'], 7, '00'], 'keyName'],
    ['sign', [['k1'], 'k1', [{name: 'a', value: 'x|'}]], 'row 1 value'],
    ['sign2', ['00', 'k1', 'x'], 'arguments'],
    ['removeKey', [], 'arguments'],
    ['addCardModel', [5], 'model'],
    ['login', [['k1'], 'k1', 'jan', 'Jan', '2026-12-24'], 'arguments'],
    ['login', [['k1'], 'k1', 'jan', 'Jan', '2026-12-24', ''], 'challenge'],
    ['login', [['k1'], 'k1', 'jan', 'Jan', '2026-12-24', 'a|b'], 'challenge'],
    ['login', [['k1'], 'k1', 'jan', 'Jan', 'środa', 'C0'], 'date'],
    ['login', [['k1'], 'k1', '', 'Jan', '2026', 'C0'], 'login'],
    ['reLogin', [['k1']], 'arguments'],
    ['generateNewRequest', ['Jan'], 'arguments'],
    ['generateNewRequest', ['Jan', ''], 'lastName'],
    ['generateNewRequest', ['Jan', 'Kowalski€'], 'lastName'],
    ['insertNewCertificate', ['CERT'], 'arguments'],
    ['insertNewCertificate', ['', FP], 'certificate'],
    ['insertCertificate', ['CERT', 'old', FP, '', 'new'], 'arguments'],
    ['insertCertificate', ['CERT', 'old', FP, '', 5, ''], 'newKeyId'],
    ['setSignDialogType', ['5'], 'type'],
    ['removeKey', ['a\u0000b'], 'keyName']
  ];

  function clientCases() {
    return Qomet.connect({backend: 'record', language: 'en'}).then(function (client) {
      same('client of the recording backend', client.backend, 'record');
      same('language option switches the windows', calls.shift(), ['SetLanguage', [1]]);
      var chain = Promise.resolve();
      PASSED_ON.forEach(function (c) {
        chain = chain.then(function () {
          return client[c[0]].apply(client, c[1]).then(function (answer) {
            same(c[0] + ' passes on ' + JSON.stringify(c[1]), calls.shift(), [c[2], c[3]]);
            check(c[0] + ' answers', typeof answer.code === 'number' && answer.fields instanceof Array);
          }, function (e) { check(c[0] + ' ' + JSON.stringify(c[1]), false, String(e)); });
        });
      });
      REFUSED.forEach(function (c) {
        chain = chain.then(function () {
          return client[c[0]].apply(client, c[1]).then(function () {
            check(c[0] + ' refuses ' + JSON.stringify(c[1]), false, 'it was called');
          }, function (e) {
            same(c[0] + ' refuses ' + JSON.stringify(c[1]) + ' naming', e.argument, c[2]);
            check(c[0] + ' error starts with the method', e.message.indexOf(c[0] + ': ') === 0, e.message);
            same(c[0] + ' ' + JSON.stringify(c[1]) + ' reaches no backend', calls.length, 0);
            calls.length = 0;
          });
        });
      });
      return chain.then(function () {
        return client.setLanguage('de');
      }).then(function () {
        calls.length = 0;
        same('language follows setLanguage', client.language, 'de');
        return client.checkCardStatus();
      }).then(function (answer) {
        same('message in the new language', answer.message, 'Vorgang erfolgreich');
        calls.length = 0;
        same('every raw method has a client method', Qomet.methods.length, 18);
      });
    });
  }

  function connectCases() {
    return Qomet.connect({backend: 'nothing'}).then(function () {
      check('unknown backend', false, 'connected');
    }, function (e) {
      same('unknown backend', e.code, 'backend-missing');
      same('in the page\'s language', e.message, 'No backend called "nothing"; known: plugin, extension, record.');
      return Qomet.connect({backend: 'nothing', language: 'de'});
    }).then(null, function (e) {
      same('unknown backend in German', [e.code, e.message], ['backend-missing', 'Kein Backend namens "nothing"; bekannt: plugin, extension, record.']);
    });
  }

  /* ---------- the installed plug-in ---------- */

  function pluginCases() {
    var events = [];
    return Qomet.connect({timeout: 10000}).then(function (client) {
      same('auto finds the plug-in', client.backend, 'plugin');
      check('the library embedded the plug-in itself',
        document.querySelectorAll('embed[type="application/x-qomet-plugin"]').length === 1);
      client.onEvent(function (text) { events.push(text); });
      return client.testComponent().then(function (a) {
        same('TestComponent through the plug-in', [a.code, a.fields, a.raw], [0, ['1,3,0,65'], 'OK|1,3,0,65']);
        return client.callRaw('Sign', ['one']);
      }).then(function () {
        check('a refused raw call', false, 'it answered');
      }, function (e) {
        same('a refused raw call', e.code, 'call-failed');
        check('a refused call names the method', e.message.indexOf('Sign') >= 0, e.message);
        return client.setLanguage('en');
      }).then(function (a) {
        same('SetLanguage answers no text', [a.code, a.raw], [0, '']);
        return client.removeKey('k');
      }).then(function (a) {
        same('RemoveKey through the plug-in', [a.code, a.message], [0, 'Success']);
        return client.sign(['k'], 'k', Qomet.order([{name: 'Kwota', value: '1'}]));
      }).then(function (a) {
        same('Sign with no key registered', [a.code, a.message], [34, 'No key of that name is registered']);
        return client.setSignDialogType(5);
      }).then(function (a) {
        same('SetSignDialogType with a number', a.raw, '0');
        // Calls start from tasks of their own, after the code that made
        // them, in the order they were made.
        var seen = [];
        var calls = [client.removeKey('a'), client.testComponent(), client.setSignDialogType(1)].map(function (p, i) {
          return p.then(function () { seen.push(i); });
        });
        seen.push('made');
        return Promise.all(calls).then(function () { same('calls run later, in order', seen, ['made', 0, 1, 2]); });
      }).then(function () {
        // What the plug-in's event channel calls.
        window.QOMET_callback_native2js('Zażółć "1"');
        same('event listener', events, ['Zażółć "1"']);
        return client.setLanguage('pl');
      });
    }).then(function () {
      // An element that never becomes a plug-in (not rendered): the library gives up.
      var doc = document.getElementById('frame').contentDocument;
      var dead = doc.createElement('embed');
      dead.setAttribute('type', 'application/x-qomet-plugin');
      dead.setAttribute('style', 'display:none');
      doc.body.appendChild(dead);
      return Qomet.connect({backend: 'plugin', document: doc, timeout: 300, language: 'en'});
    }).then(function () {
      check('a plug-in that does not start', false, 'connected');
    }, function (e) {
      same('a plug-in that does not start', e.code, 'plugin-missing');
      check('it says why', /did not start within 300 ms \(its element is not shown/.test(e.message), e.message);
    });
  }

  function missingCases() {
    return Qomet.connect({backend: 'plugin', timeout: 500}).then(function () {
      check('no plug-in in this browser', false, 'connected');
    }, function (e) {
      same('no plug-in in this browser', e.code, 'plugin-missing');
      check('the message says what is missing', /not available/.test(e.message), e.message);
    }).then(function () {
      // Neither the plug-in nor the extension (nor the test's own backend,
      // here gone): the extension is what a current browser lacks, told in
      // each language.
      Qomet.registerBackend('record', function () { throw new Error('gone'); });
      var words = {pl: /^Rozszerzenie Qomet nie odpowiedzia\u0142o w ci\u0105gu 200 ms: zainstaluj/,
        en: /^The Qomet extension did not answer within 200 ms: install/,
        de: /^Die Qomet-Erweiterung hat nicht innerhalb von 200 ms geantwortet: Installieren Sie/};
      return ['pl', 'en', 'de'].reduce(function (chain, lang) {
        return chain.then(function () {
          return Qomet.connect({timeout: 200, language: lang}).then(function () {
            check('nothing to connect to (' + lang + ')', false, 'connected');
          }, function (e) {
            same('nothing to connect to (' + lang + ')', e.code, 'extension-missing');
            check('told in ' + lang, words[lang].test(e.message), e.message);
          });
        });
      }, Promise.resolve());
    }).then(function () {
      // One budget for the whole connect: a backend tried after the
      // extension has waited gets only what is left of it.
      var given = null;
      Qomet.registerBackend('probe', function (options) { given = options.timeout; throw new Error('not here'); });
      return Qomet.connect({timeout: 300}).then(function () {
        check('one budget', false, 'connected');
      }, function (e) {
        same('a backend that is not there tells less than a missing extension', e.code, 'extension-missing');
        check('one budget: the last backend gets what is left', given !== null && given >= 0 && given < 300, String(given));
      });
    });
  }

  function run() {
    var withPlugin = /[?&]plugin\b/.test(location.search);
    var chain = Promise.resolve().then(function () {
      encodingCases();
      orderCases();
      answerCases();
    }).then(clientCases).then(connectCases).then(withPlugin ? pluginCases : missingCases);
    chain.catch(function (e) { check('no exception escapes', false, e && e.stack ? e.stack : String(e)); })
      .then(function () {
        var summary = 'qomet-js-tests: ' + passed + ' passed, ' + failed + ' failed';
        show(summary);
        document.title = summary;
        if (/[?&]close\b/.test(location.search)) { setTimeout(function () { window.close(); }, 0); }
      });
  }

  window.addEventListener('load', run);
})();
