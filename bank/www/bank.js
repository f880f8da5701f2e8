/*
 * The Brenvik Bank demo pages: every card operation goes through qomet.js
 * (global Qomet), every check through the bank's JSON API (/api/...).
 * Plain ES5, as QtWebKit 5.212 runs it. Each answer and verdict the page shows
 * is also written to the console as "bank: <element id>: <text>".
 */
(function () {
  'use strict';

  var LANGUAGES = ['pl', 'en', 'de'];
  var TEXTS = {
    tagline: ['Bankowość elektroniczna z kartą', 'Online banking with your card', 'Online-Banking mit Ihrer Karte'],
    enrolTitle: ['Nowy klient: klucz na karcie', 'New customer: a key on your card', 'Neukunde: ein Schlüssel auf Ihrer Karte'],
    givenName: ['Imię', 'Given name', 'Vorname'],
    surname: ['Nazwisko', 'Surname', 'Nachname'],
    enrolButton: ['Utwórz klucz i certyfikat', 'Make key and certificate', 'Schlüssel und Zertifikat erstellen'],
    forgetButton: ['Zapomnij klienta', 'Forget customer', 'Kunden vergessen'],
    transferTitle: ['Przelew', 'Transfer', 'Überweisung'],
    recipient: ['Odbiorca', 'Recipient', 'Empfänger'],
    account: ['Rachunek odbiorcy', 'Recipient\'s account', 'Konto des Empfängers'],
    amount: ['Kwota', 'Amount', 'Betrag'],
    title: ['Tytuł', 'Title', 'Verwendungszweck'],
    signButton: ['Podpisz przelew', 'Sign transfer', 'Überweisung signieren'],
    sign2Button: ['Szybkie potwierdzenie', 'Quick confirmation', 'Schnelle Bestätigung'],
    batchAddButton: ['Dodaj do paczki', 'Add to batch', 'Zum Stapel hinzufügen'],
    batchTitle: ['Paczka przelewów', 'Batch of transfers', 'Überweisungsstapel'],
    batchSignButton: ['Podpisz paczkę', 'Sign batch', 'Stapel signieren'],
    batchClearButton: ['Wyczyść paczkę', 'Clear batch', 'Stapel leeren'],
    batchEmpty: ['Paczka jest pusta.', 'The batch is empty.', 'Der Stapel ist leer.'],
    loginTitle: ['Logowanie', 'Login', 'Anmeldung'],
    loginButton: ['Zaloguj', 'Log in', 'Anmelden'],
    reloginButton: ['Zaloguj ponownie', 'Log in again', 'Erneut anmelden'],
    reloginCardDelay: ['Sprawdzenie sesji karty (ReLogin) za sekund:', 'Card session check (ReLogin) after seconds:',
      'Prüfung der Kartensitzung (ReLogin) nach Sekunden:'],
    reloginCardButton: ['Sprawdź sesję karty', 'Check card session', 'Kartensitzung prüfen'],
    cardTitle: ['Karta', 'Card', 'Karte'],
    cardStatusButton: ['Stan karty', 'Card status', 'Kartenstatus'],
    pinChangeButton: ['Zmień PIN', 'Change PIN', 'PIN ändern'],
    keyboardButton: ['Klawiatura ekranowa', 'On-screen keyboard', 'Bildschirmtastatur'],
    keyboardText: ['Tekst z klawiatury ekranowej', 'Text from the on-screen keyboard', 'Text der Bildschirmtastatur'],
    renewButton: ['Odnów klucz', 'Renew key', 'Schlüssel erneuern'],
    retryButton: ['Zapisz certyfikat ponownie', 'Store the certificate again', 'Zertifikat erneut speichern'],
    recordsTitle: ['Zapisy banku', 'The bank\'s records', 'Aufzeichnungen der Bank'],
    recordsRefreshButton: ['Odśwież', 'Refresh', 'Aktualisieren'],
    eventsTitle: ['Zdarzenia karty', 'Card events', 'Kartenereignisse'],
    pluginReady: ['Podpis kartą gotowy', 'Card signer ready', 'Kartensignatur bereit'],
    pluginMissing: ['Brak podpisu kartą', 'No card signer', 'Keine Kartensignatur'],
    libraryMissing: ['Brak biblioteki qomet.js', 'qomet.js is missing', 'qomet.js fehlt'],
    noCustomer: ['Brak klienta: utwórz klucz na karcie', 'No customer yet: make a key on your card',
      'Noch kein Kunde: erstellen Sie einen Schlüssel auf Ihrer Karte'],
    customer: ['Klient', 'Customer', 'Kunde'],
    key: ['klucz', 'key', 'Schlüssel'],
    needCustomer: ['Najpierw utwórz klucz na karcie (nowy klient).', 'Make a key on your card first (new customer).',
      'Erstellen Sie zuerst einen Schlüssel auf Ihrer Karte (Neukunde).'],
    needNames: ['Podaj imię i nazwisko.', 'Type your given name and surname.', 'Geben Sie Vor- und Nachnamen ein.'],
    verified: ['ZWERYFIKOWANO', 'VERIFIED', 'VERIFIZIERT'],
    refused: ['ODRZUCONO', 'REFUSED', 'ABGELEHNT'],
    enrolled: ['Klient {0}, {1}: certyfikat wydany i zapisany na karcie.',
      'Customer {0}, {1}: certificate issued and stored on the card.',
      'Kunde {0}, {1}: Zertifikat ausgestellt und auf der Karte gespeichert.'],
    certificateIssued: ['Bank wydał certyfikat {0}; zapisywanie na karcie...', 'The bank issued certificate {0}; storing it on the card...',
      'Die Bank hat Zertifikat {0} ausgestellt; wird auf der Karte gespeichert...'],
    orderVerified: ['Bank zweryfikował podpis zlecenia nr {0} kluczem {1}.', 'The bank verified the signature of order no. {0} with key {1}.',
      'Die Bank hat die Signatur des Auftrags Nr. {0} mit Schlüssel {1} verifiziert.'],
    loginVerified: ['Zalogowano: bank zweryfikował podpis wyzwania (zapis nr {0}).', 'Logged in: the bank verified the signed challenge (record no. {0}).',
      'Angemeldet: die Bank hat die signierte Herausforderung verifiziert (Eintrag Nr. {0}).'],
    renewed: ['Klucz odnowiony: {0} zastępuje {1}.', 'Key renewed: {0} replaces {1}.', 'Schlüssel erneuert: {0} ersetzt {1}.'],
    recordRefused: ['(zapis nr {0})', '(record no. {0})', '(Eintrag Nr. {0})'],
    understood: ['Zlecenie w rozumieniu banku', 'The order as the bank read it', 'Der Auftrag, wie die Bank ihn las'],
    orderNo: ['Zlecenie {0}', 'Order {0}', 'Auftrag {0}'],
    parameter: ['Parametr', 'Parameter', 'Parameter'],
    value: ['Wartość', 'Value', 'Wert'],
    identification: ['Identyfikacja', 'Identification', 'Identifikation'],
    encoding: ['Nie można wysłać: ', 'Cannot be sent: ', 'Kann nicht gesendet werden: '],
    bankError: ['Bank: ', 'Bank: ', 'Bank: '],
    noBank: ['Bank nie odpowiada', 'The bank does not answer', 'Die Bank antwortet nicht'],
    signinLabel: ['Karta ma już klucz tego banku (np. z innej przeglądarki)? Numer klienta',
      'Your card already holds this bank\'s key (from another browser, say)? Customer number',
      'Ihre Karte hat schon den Schlüssel dieser Bank (etwa aus einem anderen Browser)? Kundennummer'],
    signinButton: ['Zaloguj się kartą', 'Sign in with the card', 'Mit der Karte anmelden'],
    needNumber: ['Wpisz numer klienta.', 'Type the customer number.', 'Geben Sie die Kundennummer ein.'],
    noActiveKey: ['Klient {0} nie ma ważnego klucza w banku.', 'Customer {0} has no valid key at the bank.',
      'Kunde {0} hat keinen gültigen Schlüssel bei der Bank.'],
    signedIn: ['Klient {0}, {1}: karta podpisała logowanie kluczem z certyfikatu banku; bez nowego klucza.',
      'Customer {0}, {1}: the card signed the login with the key of the bank\'s certificate; no new key.',
      'Kunde {0}, {1}: die Karte hat die Anmeldung mit dem Schlüssel des Bankzertifikats signiert; kein neuer Schlüssel.'],
    recordsNoCustomer: ['Zapisy banku zobaczysz jako klient: utwórz klucz na karcie.',
      'You see the bank\'s records as a customer: make a key on your card first.',
      'Die Aufzeichnungen der Bank sehen Sie als Kunde: erzeugen Sie zuerst einen Schlüssel auf Ihrer Karte.'],
    kind_enrolment: ['Nowy klucz', 'Enrolment', 'Registrierung'],
    kind_renewal: ['Odnowienie klucza', 'Key renewal', 'Schlüsselerneuerung'],
    kind_sign: ['Podpisane zlecenie', 'Signed order', 'Signierter Auftrag'],
    kind_sign2: ['Szybkie potwierdzenie', 'Quick confirmation', 'Schnellbestätigung'],
    kind_login: ['Logowanie', 'Login', 'Anmeldung'],
    kind_relogin: ['Ponowne logowanie', 'Login again', 'Erneute Anmeldung'],
    verdict_issued: ['WYDANO', 'ISSUED', 'AUSGESTELLT'],
    colKind: ['Rodzaj', 'Kind', 'Art'],
    colVerdict: ['Werdykt', 'Verdict', 'Urteil'],
    colWhat: ['Treść', 'Content', 'Inhalt'],
    colAt: ['Czas', 'Time', 'Zeit'],
    scheduled: ['ReLogin za {0} s...', 'ReLogin in {0} s...', 'ReLogin in {0} s...']
  };
  // The names of the transfer's records, as signed, in the customer's language.
  var ROW_NAMES = {
    recipient: ['Odbiorca', 'Recipient', 'Empfänger'],
    account: ['Rachunek odbiorcy', 'Recipient account', 'Empfängerkonto'],
    amount: ['Kwota', 'Amount', 'Betrag'],
    title: ['Tytuł', 'Title', 'Verwendungszweck']
  };
  var STATE_KEY = 'qomet-bank-customer';
  var LANGUAGE_KEY = 'qomet-bank-language';
  var PENDING_KEY = 'qomet-bank-pending-certificate';

  var language = 'pl';
  var client = null;
  var connecting = null;
  var batch = [];

  function $(id) { return document.getElementById(id); }

  function index() { return Math.max(0, LANGUAGES.indexOf(language)); }

  function t(key) {
    var text = (TEXTS[key] || [key, key, key])[index()];
    for (var i = 1; i < arguments.length; i++) { text = text.split('{' + (i - 1) + '}').join(String(arguments[i])); }
    return text;
  }

  function log(id, text) {
    if (window.console && console.log) { console.log('bank: ' + id + ': ' + String(text).replace(/\n/g, ' / ')); }
  }

  /* ---------- what the page shows ---------- */

  function clear() {
    for (var i = 0; i < arguments.length; i++) {
      var element = $(arguments[i]);
      element.textContent = '';
      element.removeAttribute('data-code');
      element.removeAttribute('data-verdict');
    }
  }

  function addLine(id, text) {
    var element = $(id);
    element.textContent = element.textContent ? element.textContent + '\n' + text : text;
    log(id, text);
  }

  // "Method: code — meaning", the code also in data-code.
  function showAnswer(id, method, answer) {
    $(id).setAttribute('data-code', String(answer.code));
    addLine(id, method + ': ' + answer.code + ' — ' + answer.message);
  }

  function showError(id, error) {
    var element = $(id);
    element.setAttribute('data-code', error && error.code ? String(error.code) : 'error');
    var text = error && error.message ? error.message : String(error);
    if (window.Qomet && error instanceof window.Qomet.EncodingError) { text = t('encoding') + text; }
    addLine(id, text);
    element.scrollIntoView({ block: 'nearest' });
  }

  function showVerdict(id, verdict, text) {
    var element = $(id);
    element.setAttribute('data-verdict', verdict);
    element.textContent = '';
    addLine(id, (verdict === 'verified' ? t('verified') : verdict === 'refused' ? t('refused') : '') +
      (verdict ? ': ' : '') + text);
    element.scrollIntoView({ block: 'nearest' });
    showRecords();
  }

  // A refusal that has been shown already stops the rest of a flow quietly.
  function Shown() {}

  function fail(id) {
    return function (error) {
      if (!(error instanceof Shown)) { showError(id, error); }
    };
  }

  /* ---------- the bank's API ---------- */

  function api(method, path, body) {
    return new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      request.open(method, path);
      request.setRequestHeader('Content-Type', 'application/json');
      request.onload = function () {
        var parsed = null;
        try { parsed = JSON.parse(request.responseText); } catch (e) { parsed = null; }
        resolve({ status: request.status, body: parsed || {} });
      };
      request.onerror = function () { reject(new Error(t('noBank'))); };
      request.send(body === undefined ? null : JSON.stringify(body));
    });
  }

  // The bank's answer when it has the expected status; otherwise its refusal
  // is shown as a verdict and the flow stops.
  function expect(reply, status, verdictId) {
    if (reply.status === status) { return reply.body; }
    var error = reply.body.error || { message: 'HTTP ' + reply.status };
    var record = reply.body.record ? ' ' + t('recordRefused', reply.body.record) : '';
    showVerdict(verdictId, 'refused', t('bankError') + error.message + record);
    if (reply.body.order) { showOrder(verdictId.replace('verdict', 'understood'), reply.body.order); }
    throw new Shown();
  }

  /* ---------- the card signer ---------- */

  function library() {
    if (!window.Qomet) { throw new Error(t('libraryMissing')); }
    return window.Qomet;
  }

  function withClient() {
    if (client) { return Promise.resolve(client); }
    if (!window.Qomet) { return Promise.reject(new Error(t('libraryMissing'))); }
    if (!connecting) {
      connecting = window.Qomet.connect({ timeout: 5000, language: language }).then(function (c) {
        client = c;
        c.onEvent(function (text) { addLine('events', text); });
        return c;
      }, function (error) {
        connecting = null;
        throw error;
      });
    }
    return connecting;
  }

  // invoke(client), called at once when the client is there. The plug-in's
  // windows run a nested event loop in which the page's timers go on, but
  // only when no timer callback is running (the browser does not nest them):
  // so a call is never put off into a timer, and a timer's call (ReLogin
  // during a Login) is made in the timer itself, not in a promise callback,
  // which would wait for the running callback to end.
  function inTask(invoke) {
    if (!client) { return withClient().then(invoke); }
    try {
      return invoke(client);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // One plug-in call, invoke(client): its answer is shown; a code other than
  // 0 stops the flow.
  function step(id, method, invoke) {
    return inTask(invoke).then(function (answer) {
      showAnswer(id, method, answer);
      if (answer.code !== 0) { throw new Shown(); }
      return answer;
    }, function (error) {
      showError(id, error);
      throw new Shown();
    });
  }

  /* ---------- the customer this browser knows ---------- */

  // The browser's local storage; a browser without it (local storage off)
  // keeps the customer in a cookie, else for this page only.
  var store = (function () {
    try {
      if (window.localStorage) { return window.localStorage; }
    } catch (e) { /* storage refused: fall through */ }
    var memory = {};
    var cookies = navigator.cookieEnabled;
    return {
      getItem: function (name) {
        if (!cookies) { return memory.hasOwnProperty(name) ? memory[name] : null; }
        var found = document.cookie.split('; ').filter(function (c) { return c.indexOf(name + '=') === 0; })[0];
        return found ? decodeURIComponent(found.substr(name.length + 1)) : null;
      },
      setItem: function (name, value) {
        memory[name] = String(value);
        if (cookies) { document.cookie = name + '=' + encodeURIComponent(value) + '; path=/; max-age=31536000'; }
      },
      removeItem: function (name) {
        delete memory[name];
        if (cookies) { document.cookie = name + '=; path=/; max-age=0'; }
      }
    };
  })();

  function customer() {
    try { return JSON.parse(store.getItem(STATE_KEY)); } catch (e) { return null; }
  }

  function remember(state) {
    if (state) { store.setItem(STATE_KEY, JSON.stringify(state)); }
    else { store.removeItem(STATE_KEY); }
    showCustomer();
  }

  function showCustomer() {
    var state = customer();
    var text = state ? t('customer') + ' ' + state.customer + ', ' + state.name + ' (' + t('key') + ' ' +
      state.fingerprint.substr(0, 8) + '…)' : t('noCustomer');
    $('customer-status').textContent = text;
    log('customer-status', text);
    showRecords();
  }

  function needCustomer(id) {
    var state = customer();
    if (!state) {
      clear(id);
      showError(id, new Error(t('needCustomer')));
    }
    return state;
  }

  // Keys live in the browser process only: register the known key again.
  function registerKey(id, state) {
    return step(id, 'SetKey', function (c) { return c.setKey(state.keyName, state.fingerprint, state.fingerprint, 10); });
  }

  /* ---------- enrolment ---------- */

  function enrol() {
    var given = $('enrol-given-name').value.replace(/^\s+|\s+$/g, '');
    var surname = $('enrol-surname').value.replace(/^\s+|\s+$/g, '');
    clear('enrol-answer', 'enrol-verdict');
    if (!given || !surname) { showError('enrol-answer', new Error(t('needNames'))); return; }
    step('enrol-answer', 'GenerateNewRequest', function (c) {
      return c.generateNewRequest(given, surname);
    }).then(function (answer) {
      var f = answer.fields;
      return api('POST', '/api/enrol', { givenName: given, surname: surname, fingerprint: f[0], request: f[2],
        keySignature: f[3] });
    }).then(function (reply) {
      var issued = expect(reply, 201, 'enrol-verdict');
      showVerdict('enrol-verdict', '', t('certificateIssued', issued.serial));
      return install(issued);
    })['catch'](fail('enrol-answer'));
  }

  // Stores the certificate the bank issued on the card (InsertNewCertificate,
  // or InsertCertificate on renewal, which takes the old key pair off the
  // card) and registers the new key. Kept until that worked, so that
  // install-retry-button can try again.
  function install(issued) {
    var renewal = !!issued.oldFingerprint;
    var id = renewal ? 'renew-answer' : 'enrol-answer';
    var next = { customer: issued.customer, name: issued.name, keyName: issued.fingerprint,
      fingerprint: issued.fingerprint };
    keepPending(issued);
    return step(id, renewal ? 'InsertCertificate' : 'InsertNewCertificate', function (c) {
      return renewal ? c.insertCertificate(issued.certificate, issued.oldFingerprint, issued.oldFingerprint, '',
        issued.fingerprint, '') : c.insertNewCertificate(issued.certificate, issued.fingerprint);
    }).then(function () {
      return registerKey(id, next);
    }).then(function () {
      return renewal ? step(id, 'RemoveKey', function (c) { return c.removeKey(issued.oldFingerprint); }) : null;
    }).then(function () {
      keepPending(null);
      remember(next);
      showVerdict(renewal ? 'renew-verdict' : 'enrol-verdict', 'verified', renewal ?
        t('renewed', next.fingerprint.substr(0, 8) + '…', issued.oldFingerprint.substr(0, 8) + '…') :
        t('enrolled', next.customer, next.name));
    });
  }

  function pendingCertificate() {
    try { return JSON.parse(store.getItem(PENDING_KEY)); } catch (e) { return null; }
  }

  function keepPending(issued) {
    if (issued) { store.setItem(PENDING_KEY, JSON.stringify(issued)); }
    else { store.removeItem(PENDING_KEY); }
    $('install-retry-button').className = issued ? '' : 'hidden';
  }

  function retryInstall() {
    var issued = pendingCertificate();
    if (!issued) { return; }
    var renewal = !!issued.oldFingerprint;
    clear(renewal ? 'renew-answer' : 'enrol-answer');
    install(issued)['catch'](fail(renewal ? 'renew-answer' : 'enrol-answer'));
  }

  /* ---------- orders ---------- */

  function transferRows() {
    return ['recipient', 'account', 'amount', 'title'].map(function (field) {
      return { name: ROW_NAMES[field][index()], value: $('transfer-' + field).value };
    });
  }

  function showOrder(id, order) {
    var area = $(id);
    area.innerHTML = '';
    var table = document.createElement('table');
    var head = table.insertRow(-1);
    [t('parameter'), t('value')].forEach(function (text) {
      var th = document.createElement('th');
      th.textContent = text;
      head.appendChild(th);
    });
    var lines = [];
    order.orders.forEach(function (one, n) {
      if (order.orders.length > 1) {
        var title = table.insertRow(-1).insertCell(-1);
        title.colSpan = 2;
        title.textContent = t('orderNo', n + 1);
        lines.push(title.textContent);
      }
      one.rows.forEach(function (row) {
        var tr = table.insertRow(-1);
        tr.insertCell(-1).textContent = row.name;
        tr.insertCell(-1).textContent = row.value;
        lines.push(row.name + ' = ' + row.value);
      });
    });
    if (order.identification !== null) {
      var tr = table.insertRow(-1);
      tr.insertCell(-1).textContent = t('identification');
      tr.insertCell(-1).textContent = order.identification;
    }
    var caption = document.createElement('div');
    caption.textContent = t('understood') + ':';
    area.appendChild(caption);
    area.appendChild(table);
    log(id, lines.join('; '));
  }

  // Builds the order, has the card sign it (Sign or Sign2) and the bank verify it.
  function signOrder(prefix, kind, makeOrder) {
    var answerId = prefix + '-answer', verdictId = prefix + '-verdict', understoodId = prefix + '-understood';
    clear(answerId, verdictId);
    $(understoodId).innerHTML = '';
    var state = needCustomer(answerId);
    if (!state) { return; }
    var order;
    try {
      order = makeOrder(state);
    } catch (error) {
      showError(answerId, error);
      return;
    }
    step(answerId, kind === 'sign2' ? 'Sign2' : 'Sign', function (c) {
      return kind === 'sign2' ? c.sign2(order, state.keyName) : c.sign([state.keyName], state.keyName, order);
    }).then(function (answer) {
      var signature = kind === 'sign2' ? answer.fields[0] : answer.fields[1];
      return api('POST', '/api/orders', { customer: state.customer, order: order, signature: signature, kind: kind });
    }).then(function (reply) {
      var verdict = expect(reply, 200, verdictId);
      showVerdict(verdictId, 'verified', t('orderVerified', verdict.record, verdict.fingerprint.substr(0, 8) + '…'));
      showOrder(understoodId, verdict.order);
    })['catch'](fail(answerId));
  }

  // The bank takes an order once; a reference of its own in each order's
  // identification lets the customer send the same transfer twice on purpose.
  var ordersMade = 0;
  function orderIdentification(state) {
    ordersMade += 1;
    return state.customer + '/' + new Date().getTime().toString(36).toUpperCase() + '-' + ordersMade;
  }

  function signTransfer(kind) {
    signOrder('transfer', kind, function (state) {
      return library().order(transferRows(), { identification: orderIdentification(state) });
    });
  }

  function showBatch() {
    var list = $('batch-list');
    list.textContent = batch.length ? '' : t('batchEmpty');
    batch.forEach(function (rows, n) {
      var line = document.createElement('div');
      line.textContent = (n + 1) + '. ' + rows.map(function (row) { return row.value.split('\n')[0]; }).join(' · ');
      list.appendChild(line);
    });
    log('batch-list', batch.length + ' transfer(s)');
  }

  function addToBatch() {
    clear('transfer-answer');
    var rows = transferRows();
    try {
      library().order(rows);
    } catch (error) {
      showError('transfer-answer', error);
      return;
    }
    batch.push(rows);
    showBatch();
  }

  function signBatch() {
    signOrder('batch', 'sign', function (state) {
      if (!batch.length) { throw new Error(t('batchEmpty')); }
      return library().batch(batch, { identification: orderIdentification(state) });
    });
  }

  /* ---------- login ---------- */

  function login(kind) {
    clear('login-answer', 'login-verdict');
    var state = needCustomer('login-answer');
    if (!state) { return; }
    signedLogin(state, kind, 'login-answer', 'login-verdict').then(function (verdict) {
      showVerdict('login-verdict', 'verified', t('loginVerified', verdict.record));
    })['catch'](fail('login-answer'));
  }

  // A login record of the bank's challenge, signed by the card and verified
  // by the bank: the bank's verdict.
  function signedLogin(state, kind, answerId, verdictId) {
    var challenge = null;
    return api('POST', '/api/challenge', { customer: state.customer }).then(function (reply) {
      challenge = expect(reply, 200, verdictId);
      return step(answerId, 'Login', function (c) {
        return c.login([state.keyName], state.keyName, state.customer, challenge.name, challenge.date,
          challenge.challenge);
      });
    }).then(function (answer) {
      return api('POST', '/api/login', { customer: state.customer, challenge: challenge.challenge,
        signedData: answer.fields[0], signature: answer.fields[1], kind: kind });
    }).then(function (reply) {
      return expect(reply, 200, verdictId);
    });
  }

  // A customer whose card already holds this bank's key, made in another
  // browser: the bank names the key of the customer number, and the card
  // proves that it holds it by signing a login. No second key is made, which
  // would leave the card unable to renew (201).
  function signIn() {
    var number = $('signin-customer').value.replace(/^\s+|\s+$/g, '');
    clear('signin-answer', 'signin-verdict');
    if (!number) { showError('signin-answer', new Error(t('needNumber'))); return; }
    var state = null;
    api('GET', '/api/customer?id=' + encodeURIComponent(number)).then(function (reply) {
      var found = expect(reply, 200, 'signin-verdict');
      var active = (found.certificates || []).filter(function (c) { return c.status === 'active'; })[0];
      if (!active) {
        showVerdict('signin-verdict', 'refused', t('noActiveKey', number));
        throw new Shown();
      }
      state = { customer: found.customer, name: found.name, keyName: active.fingerprint,
        fingerprint: active.fingerprint };
      return registerKey('signin-answer', state);
    }).then(function () {
      return signedLogin(state, 'login', 'signin-answer', 'signin-verdict');
    }).then(function () {
      remember(state);
      showVerdict('signin-verdict', 'verified', t('signedIn', state.customer, state.name));
    })['catch'](fail('signin-answer'));
  }

  // The plug-in's own re-login window: it tells only whether the key could
  // sign a random challenge, so the bank has nothing to verify.
  function reLoginCard() {
    clear('relogin-card-answer');
    var state = needCustomer('relogin-card-answer');
    if (!state) { return; }
    var seconds = parseFloat($('relogin-card-delay').value) || 0;
    if (seconds > 0) { addLine('relogin-card-answer', t('scheduled', seconds)); }
    setTimeout(function () {
      step('relogin-card-answer', 'ReLogin', function (c) {
        return c.reLogin([state.keyName], state.keyName);
      })['catch'](fail('relogin-card-answer'));
    }, seconds * 1000);
  }

  /* ---------- card ---------- */

  function cardCall(method, call) {
    clear('card-answer');
    step('card-answer', method, call)['catch'](fail('card-answer'));
  }

  function showKeyboard() {
    clear('card-answer');
    inTask(function (c) {
      return c.showKeyboard();
    }).then(function (answer) {
      showAnswer('card-answer', 'ShowKeyboard', answer);
      if (answer.code === 0) {
        $('keyboard-text').value = answer.fields.join('|');
        log('keyboard-text', answer.fields.join('|'));
      }
    })['catch'](fail('card-answer'));
  }

  function renew() {
    clear('renew-answer', 'renew-verdict');
    var state = needCustomer('renew-answer');
    if (!state) { return; }
    step('renew-answer', 'GenerateRequest', function (c) {
      return c.generateRequest();
    }).then(function (answer) {
      var f = answer.fields;
      return api('POST', '/api/renew', { customer: state.customer, fingerprint: f[1], request: f[2],
        keySignature: f[3], oldKeySignature: f[4], nameWord: f[5] });
    }).then(function (reply) {
      var renewed = expect(reply, 201, 'renew-verdict');
      showVerdict('renew-verdict', '', t('certificateIssued', renewed.serial));
      return install(renewed);
    })['catch'](fail('renew-answer'));
  }

  /* ---------- records ---------- */

  // A word of the bank's (a kind or a verdict) in the page's language; an
  // unknown one as the bank wrote it.
  function bankWord(prefix, word) {
    var key = prefix + word;
    if (prefix === 'verdict_' && (word === 'verified' || word === 'refused')) { key = word; }
    return TEXTS[key] ? t(key) : word;
  }

  // Only the signed-in customer's records, in the page's language.
  function showRecords() {
    var state = customer();
    var area = $('records-list');
    if (!state) {
      area.textContent = t('recordsNoCustomer');
      return;
    }
    api('GET', '/api/records?customer=' + encodeURIComponent(state.customer)).then(function (reply) {
      area.innerHTML = '';
      var table = document.createElement('table');
      var head = table.insertRow(-1);
      ['#', t('colKind'), t('colVerdict'), t('colWhat'), t('colAt')].forEach(function (text) {
        var th = document.createElement('th');
        th.textContent = text;
        head.appendChild(th);
      });
      var add = function (kind, entry, what) {
        var tr = table.insertRow(-1);
        tr.setAttribute('data-verdict', entry.verdict || 'issued');
        [String(entry.record), bankWord('kind_', kind), bankWord('verdict_', entry.verdict || 'issued'), what,
          entry.at].forEach(function (text) {
          tr.insertCell(-1).textContent = text;
        });
      };
      (reply.body.enrolments || []).forEach(function (e) { add(e.kind, e, e.fingerprint + ' (' + e.card + ')'); });
      (reply.body.logins || []).forEach(function (e) { add(e.kind, e, e.reason || e.details.record); });
      (reply.body.orders || []).forEach(function (e) {
        var rows = [];
        e.details.orders.forEach(function (o) { o.rows.forEach(function (r) { rows.push(r.name + ' = ' + r.value); }); });
        add(e.kind, e, (e.reason ? e.reason + '\n' : '') + rows.join('\n'));
      });
      area.appendChild(table);
      log('records-list', (reply.body.orders || []).length + ' orders, ' + (reply.body.logins || []).length + ' logins');
    })['catch'](function (error) { area.textContent = error.message; });
  }

  /* ---------- language ---------- */

  // What the card signer said at the start, shown again in each language.
  var pluginStatus = null;

  function showPluginStatus(key, detail) {
    pluginStatus = { key: key, detail: detail };
    var text = t(key) + detail;
    $('plugin-status').textContent = text;
    log('plugin-status', text);
  }

  function applyTexts() {
    document.documentElement.lang = language;
    var labelled = document.querySelectorAll('[data-t]');
    for (var i = 0; i < labelled.length; i++) { labelled[i].textContent = t(labelled[i].getAttribute('data-t')); }
    showCustomer();
    showBatch();
    if (pluginStatus) { showPluginStatus(pluginStatus.key, pluginStatus.detail); }
  }

  function setLanguage(lang) {
    language = lang;
    store.setItem(LANGUAGE_KEY, lang);
    applyTexts();
    clear('language-answer');
    $('language-answer').className = '';
    step('language-answer', 'SetLanguage', function (c) {
      return c.setLanguage(lang);
    })['catch'](fail('language-answer'));
  }

  /* ---------- start ---------- */

  function start() {
    var saved = store.getItem(LANGUAGE_KEY);
    if (LANGUAGES.indexOf(saved) >= 0) { language = saved; }
    applyTexts();
    keepPending(pendingCertificate());

    var handlers = {
      'lang-pl': function () { setLanguage('pl'); },
      'lang-en': function () { setLanguage('en'); },
      'lang-de': function () { setLanguage('de'); },
      'enrol-button': enrol,
      'signin-button': signIn,
      'forget-button': function () { remember(null); },
      'transfer-sign-button': function () { signTransfer('sign'); },
      'transfer-sign2-button': function () { signTransfer('sign2'); },
      'batch-add-button': addToBatch,
      'batch-sign-button': signBatch,
      'batch-clear-button': function () { batch = []; showBatch(); },
      'login-button': function () { login('login'); },
      'relogin-button': function () { login('relogin'); },
      'relogin-card-button': reLoginCard,
      'card-status-button': function () { cardCall('CheckCardStatus', function (c) { return c.checkCardStatus(); }); },
      'pin-change-button': function () { cardCall('ChangePIN', function (c) { return c.changePIN(); }); },
      'keyboard-button': showKeyboard,
      'renew-button': renew,
      'install-retry-button': retryInstall,
      'records-refresh-button': showRecords
    };
    Object.keys(handlers).forEach(function (id) { $(id).addEventListener('click', handlers[id]); });

    inTask(function (c) {
      return c.testComponent();
    }).then(function (answer) {
      showPluginStatus('pluginReady', answer.fields.length ? ' (' + answer.fields.join(' ') + ')' : '');
      return checkCustomer();
    })['catch'](function (error) {
      if (window.Qomet) { showPluginStatus('pluginMissing', ': ' + error.message); }
      else { showPluginStatus('libraryMissing', ''); }
    });
  }

  // The stored customer is still the bank's, with this key: register it.
  function checkCustomer() {
    var state = customer();
    if (!state) { return null; }
    return api('GET', '/api/customer?id=' + encodeURIComponent(state.customer)).then(function (reply) {
      var active = (reply.body.certificates || []).filter(function (c) { return c.status === 'active'; })[0];
      if (reply.status !== 200 || !active || active.fingerprint !== state.fingerprint) {
        remember(null);
        return null;
      }
      return inTask(function (c) {
        return c.setKey(state.keyName, state.fingerprint, state.fingerprint, 10);
      }).then(function (answer) {
        log('customer-status', 'SetKey: ' + answer.code + ' — ' + answer.message);
      });
    });
  }

  document.addEventListener('DOMContentLoaded', start);
})();
