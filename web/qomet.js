/*
 * qomet.js: how a bank's page talks to the Qomet card signer.
 *
 * Plain ES5 with Promises: it runs as it stands in QtWebKit 5.212 and in every
 * current browser, with no build step. One global, `Qomet`. ASCII only, so that
 * it reads the same whatever character set the bank's page declares.
 *
 *   Qomet.connect({backend: 'auto', timeout: 5000}).then(function (client) {
 *     return client.sign(['k1'], 'k1', Qomet.order([{name: 'Kwota', value: '100,00 PLN'}]));
 *   }).then(function (answer) { ... answer.code, answer.fields, answer.message ... });
 *
 * Wire formats the plug-in reads (bytes are ISO-8859-2, sent as upper-case hex):
 *   order record      id ":" name ":" value "|"
 *   batch             "_ZLECENIE_|" before each order's records
 *   identification    "_IDENTYFIKACJA:" text "|" after the records; not shown, signed
 *   login record      login "|" name "|" date "|" challenge
 *
 * A backend is what carries the raw calls: {call(method, args) -> Promise of the
 * answer text (or null), onEvent(fn)}. The plug-in backend and the extension
 * backend (current browsers, through the Qomet extension) are built in;
 * others join with Qomet.registerBackend(name, factory), where factory(options)
 * gives a backend or a Promise of one, and rejects (or throws) when it is not
 * available in this browser.
 */
(function (global) {
  'use strict';

  var Qomet = {};
  var MIME = 'application/x-qomet-plugin';
  var LANGUAGES = ['pl', 'en', 'de'];

  /* ---------- errors ---------- */

  function makeError(code, message) {
    var error = new Error(message);
    error.code = code;
    return error;
  }

  // A character the order's code page cannot hold: signing something close to
  // it would sign something other than what the page was given.
  function EncodingError(character, position, reason) {
    var codePoint = character.length === 2 ?
      0x10000 + ((character.charCodeAt(0) - 0xD800) << 10) + (character.charCodeAt(1) - 0xDC00) :
      character.charCodeAt(0);
    var hex = codePoint.toString(16).toUpperCase();
    while (hex.length < 4) { hex = '0' + hex; }
    this.name = 'EncodingError';
    this.code = 'encoding';
    this.character = character;
    this.position = position;
    this.message = 'The character "' + character + '" (U+' + hex + ') at position ' + position +
      ' ' + (reason || 'cannot be written in ISO-8859-2, the code page of the card signer');
    this.stack = new Error(this.message).stack;
  }
  EncodingError.prototype = Object.create(Error.prototype);
  EncodingError.prototype.constructor = EncodingError;
  Qomet.EncodingError = EncodingError;

  function argumentError(argument, problem) {
    var error = new TypeError(argument + ' ' + problem);
    error.code = 'bad-argument';
    error.argument = argument;
    return error;
  }

  function countError(message) {
    var error = new TypeError(message);
    error.code = 'bad-argument';
    error.argument = 'arguments';
    return error;
  }

  /* ---------- ISO-8859-2 and hex ---------- */

  // Characters of the bytes A0..FF; 00..9F are the same code points as bytes.
  var HIGH = '\u00A0\u0104\u02D8\u0141\u00A4\u013D\u015A\u00A7\u00A8\u0160\u015E\u0164\u0179\u00AD\u017D\u017B' +
    '\u00B0\u0105\u02DB\u0142\u00B4\u013E\u015B\u02C7\u00B8\u0161\u015F\u0165\u017A\u02DD\u017E\u017C' +
    '\u0154\u00C1\u00C2\u0102\u00C4\u0139\u0106\u00C7\u010C\u00C9\u0118\u00CB\u011A\u00CD\u00CE\u010E' +
    '\u0110\u0143\u0147\u00D3\u00D4\u0150\u00D6\u00D7\u0158\u016E\u00DA\u0170\u00DC\u00DD\u0162\u00DF' +
    '\u0155\u00E1\u00E2\u0103\u00E4\u013A\u0107\u00E7\u010D\u00E9\u0119\u00EB\u011B\u00ED\u00EE\u010F' +
    '\u0111\u0144\u0148\u00F3\u00F4\u0151\u00F6\u00F7\u0159\u016F\u00FA\u0171\u00FC\u00FD\u0163\u02D9';
  var BYTE_OF = {};
  (function () {
    for (var i = 0; i < HIGH.length; i++) { BYTE_OF[HIGH.charAt(i)] = 0xA0 + i; }
  })();
  var DIGITS = '0123456789ABCDEF';

  // The character at i, a surrogate pair taken whole, so that an error names
  // what the user typed.
  function characterAt(text, i) {
    var unit = text.charCodeAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.length) {
      var next = text.charCodeAt(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) { return text.substr(i, 2); }
    }
    return text.charAt(i);
  }

  function byteOf(text, i) {
    var unit = text.charCodeAt(i);
    if (unit === 0) {
      // The plug-in ends texts at a zero byte: what followed would be lost.
      throw new EncodingError('\u0000', i, 'ends a text early in the card signer and cannot be sent');
    }
    if (unit < 0xA0) { return unit; }
    var b = BYTE_OF[text.charAt(i)];
    if (b === undefined) { throw new EncodingError(characterAt(text, i), i); }
    return b;
  }

  Qomet.hex = function (text) {
    if (typeof text !== 'string') { throw argumentError('text', 'must be a string'); }
    var out = '';
    for (var i = 0; i < text.length; i++) {
      var b = byteOf(text, i);
      out += DIGITS.charAt(b >> 4) + DIGITS.charAt(b & 15);
    }
    return out;
  };

  function isHex(text) {
    return typeof text === 'string' && /^(?:[0-9A-Fa-f]{2})+$/.test(text);
  }

  Qomet.fromHex = function (hex) {
    if (hex === '') { return ''; }
    if (!isHex(hex)) { throw argumentError('hex', 'must be hex digits in pairs'); }
    var out = '';
    for (var i = 0; i < hex.length; i += 2) {
      var b = parseInt(hex.substr(i, 2), 16);
      out += b < 0xA0 ? String.fromCharCode(b) : HIGH.charAt(b - 0xA0);
    }
    return out;
  };

  /* ---------- orders ---------- */

  var NAME_LIMIT = 127;     // the signing window cuts longer names
  var VALUE_LIMIT = 64000;  // and longer values

  function fieldText(value, what) {
    if (typeof value === 'number' && isFinite(value)) { return String(value); }
    if (typeof value !== 'string') { throw argumentError(what, 'must be a string'); }
    return value;
  }

  // Text and its hex, with an encoding error moved to the place it came from.
  function encodeField(text, what) {
    try {
      return Qomet.hex(text);
    } catch (e) {
      if (e instanceof EncodingError) { e.message = what + ': ' + e.message; e.field = e.argument = what; }
      throw e;
    }
  }

  function record(row, index, where) {
    var what = where + 'row ' + (index + 1);
    if (row === null || typeof row !== 'object') { throw argumentError(what, 'must be an object {name, value}'); }
    var id = row.id === undefined ? String(index + 1) : fieldText(row.id, what + ' id');
    var name = fieldText(row.name, what + ' name');
    var value = fieldText(row.value, what + ' value');
    if (!/^[A-Za-z0-9]+$/.test(id)) { throw argumentError(what + ' id', 'must be letters and digits'); }
    if (name === '') { throw argumentError(what + ' name', 'must not be empty'); }
    if (/[:|]/.test(name)) { throw argumentError(what + ' name', 'must not hold ":" or "|" (they separate the record)'); }
    if (name.length > NAME_LIMIT) { throw argumentError(what + ' name', 'is longer than ' + NAME_LIMIT + ' characters'); }
    // An empty value would be signed without being shown.
    if (value === '') { throw argumentError(what + ' value', 'must not be empty (the signing window would not show the row)'); }
    if (value.indexOf('|') >= 0) { throw argumentError(what + ' value', 'must not hold "|" (it ends the record)'); }
    if (value.length > VALUE_LIMIT) { throw argumentError(what + ' value', 'is longer than ' + VALUE_LIMIT + ' characters'); }
    return encodeField(id + ':', what) + encodeField(name, what + ' name') + '3A' +
      encodeField(value, what + ' value') + '7C';
  }

  function records(rows, where) {
    if (!(rows instanceof Array) || rows.length === 0) {
      throw argumentError(where ? where.replace(/, $/, '') : 'rows', 'must be a non-empty array of {name, value}');
    }
    var out = '';
    for (var i = 0; i < rows.length; i++) { out += record(rows[i], i, where); }
    return out;
  }

  function trailer(options) {
    if (!options || options.identification === undefined) { return ''; }
    var text = fieldText(options.identification, 'identification');
    if (text.indexOf('|') >= 0) { throw argumentError('identification', 'must not hold "|"'); }
    return encodeField('_IDENTYFIKACJA:', 'identification') + encodeField(text, 'identification') + '7C';
  }

  Qomet.order = function (rows, options) {
    return records(rows, '') + trailer(options);
  };

  Qomet.batch = function (orders, options) {
    if (!(orders instanceof Array) || orders.length === 0) {
      throw argumentError('orders', 'must be a non-empty array of orders (arrays of {name, value})');
    }
    var out = '';
    for (var i = 0; i < orders.length; i++) {
      out += Qomet.hex('_ZLECENIE_|') + records(orders[i], 'order ' + (i + 1) + ', ');
    }
    return out + trailer(options);
  };

  // The login record travels partly as hex (login, name) and partly as the
  // browser's UTF-8 (date, challenge); ASCII date and challenge keep both ways
  // the same bytes, and no field may hold the separator.
  function loginField(value, what, asciiOnly) {
    if (typeof value !== 'string') { throw argumentError(what, 'must be a string'); }
    if (value === '') { throw argumentError(what, 'must not be empty'); }
    if (value.indexOf('|') >= 0) { throw argumentError(what, 'must not hold "|" (it separates the login record)'); }
    if (asciiOnly && !/^[\x20-\x7E]*$/.test(value)) { throw argumentError(what, 'must be printable ASCII'); }
    return encodeField(value, what);
  }

  // The bytes Login signs, as the upper-case hex its answer's first field holds.
  Qomet.loginRecord = function (login, name, date, challenge) {
    return [loginField(login, 'login'), loginField(name, 'name'),
      loginField(date, 'date', true), loginField(challenge, 'challenge', true)].join('7C');
  };

  /* ---------- result codes ---------- */

  var MEANINGS = {
    '0': ['Operacja zako\u0144czona pomy\u015Blnie', 'Success', 'Vorgang erfolgreich'],
    '-1': ['Nie mo\u017Cna za\u0142adowa\u0107 modu\u0142u karty lub zast\u0119powany certyfikat nie wyst\u0105pi\u0142 dok\u0142adnie raz',
      'The card module could not be loaded, or the replaced certificate was not found exactly once',
      'Das Kartenmodul konnte nicht geladen werden, oder das ersetzte Zertifikat wurde nicht genau einmal gefunden'],
    '1': ['Brak wymaganego argumentu lub argument jest nieprawid\u0142owy',
      'A required argument is missing or malformed, or the operation could not be carried out',
      'Ein erforderliches Argument fehlt oder ist fehlerhaft'],
    '2': ['Brak pami\u0119ci lub nie mo\u017Cna odczyta\u0107 listy czytnik\u00F3w',
      'Out of memory, or the list of card readers could not be read',
      'Kein Speicher frei, oder die Liste der Kartenleser konnte nicht gelesen werden'],
    '5': ['Nie mo\u017Cna u\u017Cy\u0107 klucza lub nie wybrano klucza', 'The key cannot be used, or no key is selected',
      'Der Schl\u00FCssel kann nicht verwendet werden, oder es ist kein Schl\u00FCssel gew\u00E4hlt'],
    '7': ['Mo\u017Cna zarejestrowa\u0107 tylko klucz na karcie (rodzaj 10)', 'Only card keys (kind 10) can be registered',
      'Nur Kartenschl\u00FCssel (Art 10) k\u00F6nnen registriert werden'],
    '8': ['Anulowano przez u\u017Cytkownika', 'Cancelled by the user', 'Vom Benutzer abgebrochen'],
    '33': ['Na karcie jest kilka par kluczy o tej etykiecie', 'More than one key pair on the card carries the key\'s label',
      'Mehrere Schl\u00FCsselpaare auf der Karte tragen die Bezeichnung des Schl\u00FCssels'],
    '34': ['Nie zarejestrowano klucza o tej nazwie', 'No key of that name is registered',
      'Kein Schl\u00FCssel dieses Namens ist registriert'],
    '35': ['Lista dopuszczalnych kluczy jest pusta', 'The list of acceptable keys is empty',
      'Die Liste der zul\u00E4ssigen Schl\u00FCssel ist leer'],
    '38': ['Klucz na karcie nie zgadza si\u0119 z zarejestrowanym odciskiem', 'The key on the card does not match the registered fingerprint',
      'Der Schl\u00FCssel auf der Karte passt nicht zum registrierten Fingerabdruck'],
    '41': ['Nie mo\u017Cna odczyta\u0107 certyfikatu', 'The certificate could not be decoded',
      'Das Zertifikat konnte nicht dekodiert werden'],
    '48': ['Nie znaleziono karty z kluczem; w\u0142\u00F3\u017C kart\u0119 do czytnika', 'No card holding the key was found; insert the card into the reader',
      'Keine Karte mit dem Schl\u00FCssel gefunden; Karte in Leser legen'],
    '51': ['Nie mo\u017Cna zainicjowa\u0107 modu\u0142u karty', 'The card module could not be initialised',
      'Das Kartenmodul konnte nicht initialisiert werden'],
    '52': ['Nieprawid\u0142owe gniazdo czytnika', 'Invalid reader slot', 'Ung\u00FCltiger Lesersteckplatz'],
    '53': ['Na karcie nie ma tego klucza', 'The key is not on the card', 'Der Schl\u00FCssel ist nicht auf der Karte'],
    '54': ['PIN jest za kr\u00F3tki lub nieprawid\u0142owy (nowy PIN: od 4 do 16 znak\u00F3w)',
      'The PIN is too short or malformed (a new PIN: 4 to 16 characters)',
      'Die PIN ist zu kurz oder ung\u00FCltig (neue PIN: 4 bis 16 Zeichen)'],
    '55': ['Brak otwartej sesji z kart\u0105', 'No open session with the card', 'Keine offene Sitzung mit der Karte'],
    '56': ['Nieprawid\u0142owy PIN', 'Wrong PIN', 'Falsche PIN'],
    '57': ['Karta zosta\u0142a wyj\u0119ta lub nie zosta\u0142a rozpoznana', 'The card was removed or is not recognised',
      'Die Karte wurde entfernt oder nicht erkannt'],
    '64': ['PIN jest zablokowany', 'The PIN is locked', 'Die PIN ist gesperrt'],
    '65': ['Operacja wymaga zalogowanej lub zapisywalnej sesji z kart\u0105', 'The operation needs a logged-in or writable card session',
      'Der Vorgang erfordert eine angemeldete oder beschreibbare Kartensitzung'],
    '67': ['Przeszukiwanie karty nie powiod\u0142o si\u0119', 'Searching the card failed', 'Die Suche auf der Karte ist fehlgeschlagen'],
    '91': ['PIN i PUK s\u0105 zablokowane', 'The PIN and the PUK are both locked', 'PIN und PUK sind beide gesperrt'],
    '132': ['Karta odm\u00F3wi\u0142a inicjalizacji z nowym PIN-em', 'The card refused to be initialised with the new PIN',
      'Die Karte lehnte die Initialisierung mit der neuen PIN ab'],
    '200': ['Logowanie jest jeszcze w toku', 'A login is still in progress', 'Eine Anmeldung l\u00E4uft noch'],
    '201': ['Karta nie zawiera dok\u0142adnie jednego certyfikatu', 'The card does not hold exactly one certificate',
      'Die Karte enth\u00E4lt nicht genau ein Zertifikat'],
    '521': ['\u017B\u0105danie certyfikatu utworzone na karcie nie przesz\u0142o kontroli podpisu',
      'The certificate request made on the card failed its signature check',
      'Die auf der Karte erstellte Zertifikatsanforderung hat die Signaturpr\u00FCfung nicht bestanden'],
    '601': ['Karta nie mog\u0142a po\u015Bwiadczy\u0107 nowego klucza', 'The card could not attest the new key',
      'Die Karte konnte den neuen Schl\u00FCssel nicht best\u00E4tigen']
  };
  var PKCS11_BASE = 32768;

  function languageIndex(language) {
    if (typeof language === 'number') { return language; }
    var i = LANGUAGES.indexOf(String(language).toLowerCase().substr(0, 2));
    return i < 0 ? 0 : i;
  }

  /* ---------- what went wrong, and what to do: in the page's language ---------- */

  // Each text in Polish, English and German; {name} takes the value of that
  // parameter. The code beside it never changes with the language.
  var FAILURES = {
    'origin-not-allowed': [
      'Strona {origin} nie ma dost\u0119pu do komponentu karty Qomet. Dodaj {origin} do allowed_origins w <prefix>/etc/qomet/qomet.conf (albo do zmiennej QOMET_ALLOWED_ORIGINS) na tym komputerze; strona w ramce potrzebuje te\u017C dost\u0119pu dla ka\u017Cdej ramki nad ni\u0105.',
      'The page\'s origin {origin} may not use the Qomet card component. Add {origin} to allowed_origins in <prefix>/etc/qomet/qomet.conf (or to the variable QOMET_ALLOWED_ORIGINS) on this computer; a page in a frame needs the origin of every frame above it allowed too.',
      'Der Ursprung {origin} dieser Seite darf die Qomet-Kartenkomponente nicht verwenden. Tragen Sie {origin} in allowed_origins in <prefix>/etc/qomet/qomet.conf (oder in die Variable QOMET_ALLOWED_ORIGINS) auf diesem Computer ein; eine Seite in einem Frame braucht auch den Ursprung jedes Frames dar\u00FCber.'],
    'host-unavailable': [
      'Rozszerzenie Qomet nie mo\u017Ce po\u0142\u0105czy\u0107 si\u0119 z komponentem karty qomet-native ({detail}). Zarejestruj go poleceniem qomet-native install --browser chromium|chrome|firefox, a przyczyn\u0119 poka\u017Ce qomet-native doctor.',
      'The Qomet extension cannot reach the card component qomet-native ({detail}). Register it with qomet-native install --browser chromium|chrome|firefox, and see what is wrong with qomet-native doctor.',
      'Die Qomet-Erweiterung erreicht die Kartenkomponente qomet-native nicht ({detail}). Registrieren Sie sie mit qomet-native install --browser chromium|chrome|firefox; qomet-native doctor zeigt, was fehlt.'],
    'extension-missing': [
      'Rozszerzenie Qomet nie odpowiedzia\u0142o w ci\u0105gu {ms} ms: zainstaluj rozszerzenie Qomet w tej przegl\u0105darce (a Qomet na tym komputerze) albo je w\u0142\u0105cz.',
      'The Qomet extension did not answer within {ms} ms: install the Qomet extension in this browser (and Qomet on this computer), or enable it.',
      'Die Qomet-Erweiterung hat nicht innerhalb von {ms} ms geantwortet: Installieren Sie die Qomet-Erweiterung in diesem Browser (und Qomet auf diesem Computer) oder aktivieren Sie sie.'],
    'no-window': [
      'Komponent karty Qomet jest tu niedost\u0119pny: brak okna, przez kt\u00F3re mo\u017Cna dotrze\u0107 do rozszerzenia Qomet.',
      'The Qomet card component is not available here: there is no window to reach the Qomet extension from.',
      'Die Qomet-Kartenkomponente ist hier nicht verf\u00FCgbar: Es gibt kein Fenster, \u00FCber das die Qomet-Erweiterung erreichbar ist.'],
    'plugin-not-installed': [
      'Komponent karty Qomet jest niedost\u0119pny w tej przegl\u0105darce: nie zainstalowano wtyczki application/x-qomet-plugin. Zainstaluj Qomet na tym komputerze, a w Chromium lub Firefoksie tak\u017Ce jego rozszerzenie.',
      'The Qomet card component is not available in this browser: no plug-in for application/x-qomet-plugin is installed. Install Qomet on this computer; in Chromium or Firefox also its extension.',
      'Die Qomet-Kartenkomponente ist in diesem Browser nicht verf\u00FCgbar: Es ist kein Plug-in f\u00FCr application/x-qomet-plugin installiert. Installieren Sie Qomet auf diesem Computer, in Chromium oder Firefox auch seine Erweiterung.'],
    'plugin-not-started': [
      'Komponent karty Qomet jest niedost\u0119pny w tej przegl\u0105darce: wtyczka nie uruchomi\u0142a si\u0119 w ci\u0105gu {ms} ms (jej element nie jest widoczny na stronie).',
      'The Qomet card component is not available in this browser: the plug-in did not start within {ms} ms (its element is not shown on the page).',
      'Die Qomet-Kartenkomponente ist in diesem Browser nicht verf\u00FCgbar: Das Plug-in ist nicht innerhalb von {ms} ms gestartet (sein Element wird auf der Seite nicht angezeigt).'],
    'plugin-missing': [
      'Komponent karty qomet-native nie mo\u017Ce za\u0142adowa\u0107 wtyczki Qomet: zainstaluj Qomet ponownie; qomet-native doctor poka\u017Ce, czego brakuje.',
      'The card component qomet-native cannot load the Qomet plug-in: install Qomet again; qomet-native doctor shows what is missing.',
      'Die Kartenkomponente qomet-native kann das Qomet-Plug-in nicht laden: Installieren Sie Qomet neu; qomet-native doctor zeigt, was fehlt.'],
    'too-many-pages': [
      'Komponent karty obs\u0142uguje zbyt wiele stron naraz: zamknij cz\u0119\u015B\u0107 stron lub ramek banku w tej przegl\u0105darce.',
      'The card component serves too many pages at once: close some bank pages or frames in this browser.',
      'Die Kartenkomponente bedient zu viele Seiten gleichzeitig: Schlie\u00DFen Sie einige Bankseiten oder Frames in diesem Browser.'],
    'backend-missing': [
      'Brak sposobu po\u0142\u0105czenia o nazwie "{name}"; znane: {names}.',
      'No backend called "{name}"; known: {names}.',
      'Kein Backend namens "{name}"; bekannt: {names}.'],
    'call-failed': [
      'Komponent karty odrzuci\u0142 wywo\u0142anie {call}{detail}',
      'The card component refused the call {call}{detail}',
      'Die Kartenkomponente hat den Aufruf {call} abgelehnt{detail}'],
    'no-page': [
      'Komponent karty utraci\u0142 t\u0119 stron\u0119 podczas {call}: od\u015Bwie\u017C stron\u0119.',
      'The card component lost this page during {call}: reload the page.',
      'Die Kartenkomponente hat diese Seite w\u00E4hrend {call} verloren: Laden Sie die Seite neu.'],
    'bad-request': [
      'Komponent karty nie m\u00F3g\u0142 przyj\u0105\u0107 wywo\u0142ania {call}: {detail}',
      'The card component could not take the call {call}: {detail}',
      'Die Kartenkomponente konnte den Aufruf {call} nicht annehmen: {detail}']
  };
  // The reasons that share a code.
  var FAILURE_CODES = { 'no-window': 'extension-missing', 'plugin-not-installed': 'plugin-missing',
    'plugin-not-started': 'plugin-missing' };

  function failureText(reason, lang, params) {
    var texts = FAILURES[reason];
    return texts[languageIndex(lang)].replace(/\{([a-z]+)\}/g, function (all, name) {
      return params[name] === undefined ? '' : String(params[name]);
    });
  }

  // An Error with a stable `code`, a `message` in the page's language, and
  // the parameters it names (`origin`, `detail`, ...) as its own fields.
  function failure(reason, lang, params) {
    params = params || {};
    var error = makeError(FAILURE_CODES[reason] || reason, failureText(reason, lang, params));
    error.reason = reason;
    error.params = params;
    Object.keys(params).forEach(function (name) { error[name] = params[name]; });
    if (error.code === 'origin-not-allowed') {
      error.setting = 'allowed_origins';
      error.file = '<prefix>/etc/qomet/qomet.conf';
      error.variable = 'QOMET_ALLOWED_ORIGINS';
    }
    return error;
  }

  // The same failure told in another language (a call after setLanguage).
  function retold(error, lang) {
    if (error && error.reason && FAILURES[error.reason]) { error.message = failureText(error.reason, lang, error.params); }
    return error;
  }

  function callName(method, count) {
    return method + '(' + count + ' argument' + (count === 1 ? '' : 's') + ')';
  }

  Qomet.meaning = function (code, language) {
    var i = languageIndex(language === undefined ? 'pl' : language);
    var known = MEANINGS[String(code)];
    if (known) { return known[i]; }
    if (code > PKCS11_BASE) {
      var rv = '0x' + (code - PKCS11_BASE).toString(16).toUpperCase();
      return ['B\u0142\u0105d karty (PKCS#11 ' + rv + ')', 'Card error (PKCS#11 ' + rv + ')', 'Kartenfehler (PKCS#11 ' + rv + ')'][i];
    }
    return ['Nieznany kod wyniku ', 'Unknown result code ', 'Unbekannter Ergebniscode '][i] + code;
  };

  // An answer text: a decimal code, then fields, all joined by "|".
  // TestComponent's "OK" counts as 0; no text at all (SetLanguage, RegisterCert)
  // is a success without fields.
  Qomet.answer = function (raw, language) {
    var text = raw === null || raw === undefined ? '' : String(raw);
    var parts = text === '' ? ['0'] : text.split('|');
    var head = parts[0] === 'OK' ? '0' : parts[0];
    if (!/^-?[0-9]+$/.test(head)) { throw makeError('bad-answer', 'The card signer gave an answer without a result code: "' + text + '"'); }
    var code = parseInt(head, 10);
    return { code: code, fields: parts.slice(1), message: Qomet.meaning(code, language), raw: text };
  };

  /* ---------- argument kinds of the client methods ---------- */

  function plainText(what) {
    return function (value) {
      if (typeof value !== 'string') { throw argumentError(what, 'must be a string'); }
      if (value.indexOf('\u0000') >= 0) { throw argumentError(what, 'must not hold a zero character (it would end the text early)'); }
      return value;
    };
  }

  function nonEmptyText(what) {
    var check = plainText(what);
    return function (value) {
      if (check(value) === '') { throw argumentError(what, 'must not be empty'); }
      return value;
    };
  }

  // Texts the plug-in takes as ISO-8859-2 hex.
  function encodedText(what) {
    var check = nonEmptyText(what);
    return function (value) { return encodeField(check(value), what); };
  }

  function keyName(what) {
    var check = nonEmptyText(what);
    return function (value) {
      if (check(value).indexOf('|') >= 0) { throw argumentError(what, 'must not hold "|"'); }
      return value;
    };
  }

  // An array of key names, or the plug-in's own "|k1|k2|" text.
  function keyList(what) {
    var name = keyName(what + ' entry');
    return function (value) {
      if (value instanceof Array) {
        if (value.length === 0) { throw argumentError(what, 'must name at least one key'); }
        return '|' + value.map(function (k) { return name(k); }).join('|') + '|';
      }
      if (typeof value !== 'string') { throw argumentError(what, 'must be an array of key names or a "|k1|k2|" text'); }
      if (value === '' || value === '|') { throw argumentError(what, 'must name at least one key'); }
      return plainText(what)(value);
    };
  }

  function fingerprint(what) {
    return function (value) {
      if (typeof value !== 'string' || !/^[0-9A-F]{40}$/.test(value)) {
        throw argumentError(what, 'must be 40 upper-case hex digits');
      }
      return value;
    };
  }

  // An order: hex from Qomet.order / Qomet.batch, or rows to encode here.
  function orderArgument(what) {
    return function (value) {
      if (value instanceof Array) { return Qomet.order(value); }
      if (!isHex(value)) { throw argumentError(what, 'must be the hex of Qomet.order() or Qomet.batch(), or an array of {name, value}'); }
      return value.toUpperCase();
    };
  }

  function integer(what) {
    return function (value) {
      if (typeof value !== 'number' || !isFinite(value) || Math.floor(value) !== value ||
          value < -2147483648 || value > 2147483647) {
        throw argumentError(what, 'must be a whole number');
      }
      return value;
    };
  }

  function integerAsText(what) {
    var check = integer(what);
    return function (value) { return String(check(value)); };
  }

  function language(what) {
    return function (value) {
      var i = typeof value === 'number' ? value : LANGUAGES.indexOf(value);
      if ([0, 1, 2].indexOf(i) < 0) { throw argumentError(what, "must be 'pl', 'en', 'de', 0, 1 or 2"); }
      return i;
    };
  }

  // method name -> [raw name, [argument name, kind]..., number of trailing optional arguments]
  var METHODS = {
    testComponent: ['TestComponent', []],
    showKeyboard: ['ShowKeyboard', []],
    setLanguage: ['SetLanguage', [['language', language]]],
    setKey: ['SetKey', [['keyName', keyName], ['label', encodedText], ['fingerprint', fingerprint], ['kind', integer]]],
    sign: ['Sign', [['acceptableKeys', keyList], ['keyName', keyName], ['order', orderArgument]]],
    removeKey: ['RemoveKey', [['keyName', plainText]]],
    registerCert: ['RegisterCert', []],
    sign2: ['Sign2', [['order', orderArgument], ['keyName', keyName]]],
    addCardModel: ['AddCardModel', [['model', plainText]]],
    changePIN: ['ChangePIN', []],
    login: ['Login', [['acceptableKeys', keyList], ['keyName', keyName], ['login', encodedText],
      ['name', encodedText], ['date', plainText], ['challenge', nonEmptyText]]],
    reLogin: ['ReLogin', [['acceptableKeys', keyList], ['keyName', keyName]]],
    checkCardStatus: ['CheckCardStatus', []],
    generateNewRequest: ['GenerateNewRequest', [['firstName', encodedText], ['lastName', encodedText]]],
    insertNewCertificate: ['InsertNewCertificate', [['certificate', nonEmptyText], ['keyId', nonEmptyText],
      ['unused', plainText]], 1],
    generateRequest: ['GenerateRequest', []],
    insertCertificate: ['InsertCertificate', [['certificate', nonEmptyText], ['oldLabel', nonEmptyText],
      ['oldFingerprint', nonEmptyText], ['unused4', plainText], ['newKeyId', nonEmptyText], ['unused6', plainText]]],
    setSignDialogType: ['SetSignDialogType', [['type', integerAsText]]]
  };

  function rawArguments(jsName, given) {
    var method = METHODS[jsName];
    var params = method[1];
    var optional = method[2] || 0;
    if (given.length < params.length - optional || given.length > params.length) {
      var names = params.map(function (p) { return p[0]; }).join(', ');
      throw countError('takes ' + (optional ? (params.length - optional) + ' to ' : '') +
        params.length + ' argument' + (params.length === 1 ? '' : 's') + (names ? ' (' + names + ')' : '') +
        ', not ' + given.length);
    }
    var raw = [];
    for (var i = 0; i < params.length; i++) {
      var value = i < given.length ? given[i] : '';
      raw.push(params[i][1](params[i][0])(value));
    }
    return raw;
  }

  // Login's date and challenge travel as the browser's UTF-8, the login and
  // the name as ISO-8859-2: the record is only what the bank expects when the
  // two agree, and no field may hold the separator.
  function checkLoginRecord(given) {
    Qomet.loginRecord(given[2], given[3], given[4], given[5]);
  }

  /* ---------- backends ---------- */

  var factories = {};
  var backendOrder = [];

  Qomet.registerBackend = function (name, factory) {
    if (typeof name !== 'string' || name === '' || name === 'auto') { throw argumentError('name', 'must be a backend name'); }
    if (typeof factory !== 'function') { throw argumentError('factory', 'must be a function'); }
    if (!factories[name]) { backendOrder.push(name); }
    factories[name] = factory;
  };

  // The page's QOMET_callback_native2js, shared by every listener; a function
  // the page defined before keeps being called.
  var eventListeners = [];
  var eventHookInstalled = false;
  function installEventHook() {
    if (eventHookInstalled) { return; }
    eventHookInstalled = true;
    var previous = global.QOMET_callback_native2js;
    global.QOMET_callback_native2js = function (text) {
      if (typeof previous === 'function') { previous(text); }
      eventListeners.slice().forEach(function (fn) {
        try { fn(String(text)); } catch (e) { setTimeout(function () { throw e; }, 0); }
      });
    };
  }

  function whenBodyExists(doc) {
    return new Promise(function (resolve) {
      if (doc.body) { resolve(doc.body); return; }
      doc.addEventListener('DOMContentLoaded', function () { resolve(doc.body); });
    });
  }

  function mimeKnown() {
    var types = global.navigator && global.navigator.mimeTypes;
    return !!(types && types[MIME]);
  }

  // The page's own origin, as the card component checks it.
  function originOf(win) {
    var origin = win && win.location && win.location.origin;
    return origin && origin !== 'null' ? origin : String(win && win.location && win.location.protocol || '') + '//';
  }

  function shown(element) {
    return !!(element.getClientRects && element.getClientRects().length);
  }

  function scriptable(element) {
    try { return typeof element.TestComponent === 'function' || typeof element.TestComponent === 'object'; }
    catch (e) { return false; }
  }

  // The browser makes the scriptable object once it has loaded the plug-in
  // for the element: wait for it, up to the timeout. An installed plug-in
  // whose element is shown and still has no object refused the page: its
  // origin (or that of a frame above it) is not allowed.
  function waitForPlugin(element, timeout, budget, lang) {
    return new Promise(function (resolve, reject) {
      var started = Date.now();
      (function poll() {
        if (scriptable(element)) { resolve(element); return; }
        if (Date.now() - started >= timeout) {
          var win = element.ownerDocument && element.ownerDocument.defaultView;
          reject(shown(element) ? failure('origin-not-allowed', lang, { origin: originOf(win) })
            : failure('plugin-not-started', lang, { ms: budget }));
          return;
        }
        setTimeout(poll, 25);
      })();
    });
  }

  function invoke(element, method, args) {
    switch (args.length) {
      // Scriptable plug-in objects are not real functions: no apply().
      case 0: return element[method]();
      case 1: return element[method](args[0]);
      case 2: return element[method](args[0], args[1]);
      case 3: return element[method](args[0], args[1], args[2]);
      case 4: return element[method](args[0], args[1], args[2], args[3]);
      case 5: return element[method](args[0], args[1], args[2], args[3], args[4]);
      case 6: return element[method](args[0], args[1], args[2], args[3], args[4], args[5]);
      default: return element[method].apply(element, args);
    }
  }

  // A window of the plug-in runs a nested event loop inside the call. The
  // engine runs promise callbacks only after the callback that is running,
  // so a call made from the page's promise chain (the usual way) would hold
  // back every promise callback until its window closed: the page could not
  // call in from within it, as ReLogin during a Login window does. Each call
  // therefore starts from a task of its own, a message on a channel, in the
  // order the page made them.
  var callQueue = null;
  function runSoon(f) {
    if (typeof MessageChannel !== 'function') { f(); return; }
    if (!callQueue) {
      callQueue = { channel: new MessageChannel(), waiting: [] };
      callQueue.channel.port1.onmessage = function () { callQueue.waiting.shift()(); };
    }
    callQueue.waiting.push(f);
    callQueue.channel.port2.postMessage(0);
  }

  // The plug-in's answer text (null for none); a refused call throws 'call-failed'.
  function callPlugin(element, method, args) {
    var answer;
    try {
      answer = invoke(element, method, args);
    } catch (e) {
      var error = failure('call-failed', 'en', { call: callName(method, args.length),
        detail: ': ' + (e && e.message ? e.message : e) });
      error.cause = e;
      throw error;
    }
    return answer === undefined || answer === null ? null : String(answer);
  }

  function pluginBackend(element) {
    return {
      call: function (method, args) {
        return new Promise(function (resolve, reject) {
          runSoon(function () {
            try { resolve(callPlugin(element, method, args)); } catch (e) { reject(e); }
          });
        });
      },
      onEvent: function (fn) {
        installEventHook();
        eventListeners.push(fn);
        return function () {
          var i = eventListeners.indexOf(fn);
          if (i >= 0) { eventListeners.splice(i, 1); }
        };
      }
    };
  }

  Qomet.registerBackend('plugin', function (options) {
    var doc = options.document || global.document;
    var selector = 'embed[type="' + MIME + '"], object[type="' + MIME + '"]';
    return whenBodyExists(doc).then(function (body) {
      var element = doc.querySelector(selector);
      if (!element) {
        if (!mimeKnown()) { throw failure('plugin-not-installed', options.lang); }
        element = doc.createElement('embed');
        element.setAttribute('type', MIME);
        element.setAttribute('width', '1');
        element.setAttribute('height', '1');
        element.setAttribute('style', 'position:absolute;left:0;top:0;');
        body.appendChild(element);
      }
      return waitForPlugin(element, options.timeout, options.budget, options.lang);
    }).then(pluginBackend);
  });

  /* ---------- the browser extension (current browsers) ---------- */

  // Browsers without plug-ins reach the card through the Qomet extension:
  // its content script answers window.postMessage on the page's own window
  // and carries the raw calls to the card component. The extension is there
  // when it answers a hello within the timeout.
  var EXTENSION_PAGE = 'qomet-page';
  var EXTENSION_SIDE = 'qomet-extension';
  // An error the extension or the card component answered ("code" or
  // "code: detail"), told for the call it answered.
  function extensionError(error, method, count, win, lang) {
    var text = String(error || 'host-unavailable');
    var cut = text.indexOf(':');
    var code = cut < 0 ? text : text.substr(0, cut);
    var detail = cut < 0 ? '' : text.substr(cut + 1).replace(/^ /, '');
    var params = { call: callName(method, count), detail: detail, origin: originOf(win) };
    if (code === 'call-failed') { params.detail = ''; }
    if (!FAILURES[code] || FAILURE_CODES[code]) { return failure('bad-request', lang, { call: params.call, detail: text }); }
    var told = failure(code, lang, params);
    if (code !== 'call-failed' && code !== 'no-page' && code !== 'bad-request') {
      told.message = params.call + ': ' + told.message;
    }
    return told;
  }

  function extensionBackend(win, timeout, budget, lang) {
    var target = win.location.origin && win.location.origin !== 'null' ? win.location.origin : '*';
    var waiting = {};
    var listeners = [];
    var next = 1;
    var hello = 'hello-' + Date.now() + '-' + Math.random();
    function post(message) {
      message.channel = EXTENSION_PAGE;
      win.postMessage(message, target);
    }
    return new Promise(function (resolve, reject) {
      var backend = {
        call: function (method, args) {
          return new Promise(function (done, fail) {
            var id = 'c' + next++;
            waiting[id] = { done: done, fail: fail, method: method, count: args.length };
            post({ type: 'call', id: id, method: method, args: args });
          });
        },
        onEvent: function (fn) {
          listeners.push(fn);
          return function () {
            var i = listeners.indexOf(fn);
            if (i >= 0) { listeners.splice(i, 1); }
          };
        }
      };
      var timer = setTimeout(function () {
        win.removeEventListener('message', receive);
        reject(failure('extension-missing', lang, { ms: budget }));
      }, Math.max(0, timeout));
      function receive(event) {
        var data = event.data;
        if (event.source !== win || !data || data.channel !== EXTENSION_SIDE) { return; }
        if (data.type === 'hello' && data.id === hello) {
          clearTimeout(timer);
          // Answered once the card component accepted or refused the page.
          if (data.ok === false) {
            win.removeEventListener('message', receive);
            var refused = String(data.error || 'host-unavailable');
            var cut = refused.indexOf(':');
            var code = cut < 0 ? refused : refused.substr(0, cut);
            var detail = cut < 0 ? '' : refused.substr(cut + 1).replace(/^ /, '');
            reject(FAILURES[code] && !FAILURE_CODES[code] && code !== 'call-failed' && code !== 'no-page' ?
              failure(code, lang, { origin: data.origin || originOf(win), detail: detail }) :
              failure('host-unavailable', lang, { detail: refused }));
          } else {
            resolve(backend);
          }
        } else if (data.type === 'reply' && waiting[data.id]) {
          var call = waiting[data.id];
          delete waiting[data.id];
          if (data.ok) {
            call.done(data.value === undefined || data.value === null ? null : String(data.value));
          } else {
            call.fail(extensionError(data.error, call.method, call.count, win, lang));
          }
        } else if (data.type === 'event') {
          listeners.slice().forEach(function (fn) {
            try { fn(String(data.text)); } catch (e) { setTimeout(function () { throw e; }, 0); }
          });
        } else if (data.type === 'gone') {
          Object.keys(waiting).forEach(function (id) {
            var call = waiting[id];
            delete waiting[id];
            call.fail(extensionError('host-unavailable: the extension went away', call.method, call.count, win, lang));
          });
        }
      }
      win.addEventListener('message', receive);
      post({ type: 'hello', id: hello });
    });
  }

  Qomet.registerBackend('extension', function (options) {
    var win = (options.document && options.document.defaultView) || global;
    if (!win || typeof win.postMessage !== 'function') { throw failure('no-window', options.lang); }
    return extensionBackend(win, options.timeout, options.budget, options.lang);
  });

  /* ---------- client ---------- */

  function Client(name, backend, lang) {
    this.backend = name;
    this.language = lang;
    this._backend = backend;
  }

  // The raw call without any checks, for diagnostics: resolves to the plug-in's text.
  Client.prototype.callRaw = function (method, args) {
    var self = this;
    return this._backend.call(method, args || []).then(null, function (e) { throw retold(e, self.language); });
  };

  Client.prototype.onEvent = function (fn) {
    if (typeof fn !== 'function') { throw argumentError('listener', 'must be a function'); }
    return this._backend.onEvent(fn);
  };

  Object.keys(METHODS).forEach(function (jsName) {
    var rawName = METHODS[jsName][0];
    Client.prototype[jsName] = function () {
      var self = this;
      var given = Array.prototype.slice.call(arguments);
      var raw;
      try {
        raw = rawArguments(jsName, given);
        if (jsName === 'login') { checkLoginRecord(given); }
      } catch (e) {
        e.message = jsName + ': ' + e.message;
        return Promise.reject(e);
      }
      return this._backend.call(rawName, raw).then(function (text) {
        if (jsName === 'setLanguage') { self.language = LANGUAGES[raw[0]]; }
        return Qomet.answer(text, self.language);
      }, function (e) { throw retold(e, self.language); });
    };
  });

  function pageLanguage(doc) {
    var lang = doc && doc.documentElement && doc.documentElement.lang;
    var i = lang ? LANGUAGES.indexOf(lang.toLowerCase().substr(0, 2)) : -1;
    return i < 0 ? 'pl' : LANGUAGES[i];
  }

  // Of the backends' failures, the one that tells the page most: a refusal
  // or a broken install before a backend that is not there at all.
  function mostTelling(failures, lang) {
    var order = function (error) {
      var reason = error && (error.reason || error.code);
      return reason === 'plugin-not-installed' ? 3 : reason === 'extension-missing' || reason === 'no-window' ? 2 :
        reason === 'plugin-not-started' ? 1 : error && error.code ? 0 : 4;
    };
    var best = null;
    failures.forEach(function (error) { if (!best || order(error) < order(best)) { best = error; } });
    return best || failure('plugin-not-installed', lang);
  }

  // Each backend in turn, each given what is left of the one time budget.
  function tryBackends(names, opts, deadline, failures) {
    if (names.length === 0) { return Promise.reject(mostTelling(failures, opts.lang)); }
    var name = names[0];
    var options = {};
    Object.keys(opts).forEach(function (k) { options[k] = opts[k]; });
    options.timeout = Math.max(0, deadline - Date.now());
    return Promise.resolve().then(function () { return factories[name](options); }).then(
      function (backend) { return { name: name, backend: backend }; },
      function (error) { return tryBackends(names.slice(1), opts, deadline, failures.concat([error])); });
  }

  // options: {backend: 'auto'|'plugin'|'extension'|..., timeout: ms, language: 'pl'|'en'|'de'}.
  // With a language the card signer's windows are switched to it as well.
  // Resolves once a backend will serve this page, within the one timeout.
  Qomet.connect = function (options) {
    var opts = {};
    var given = options || {};
    Object.keys(given).forEach(function (k) { opts[k] = given[k]; });
    opts.backend = opts.backend || 'auto';
    opts.timeout = typeof opts.timeout === 'number' ? opts.timeout : 5000;
    opts.document = opts.document || global.document;
    // A factory gets what is left of the budget as `timeout`, and its whole as `budget`.
    opts.budget = opts.timeout;
    opts.lang = opts.language ? LANGUAGES[languageIndex(opts.language)] : pageLanguage(opts.document);
    if (opts.backend !== 'auto' && !factories[opts.backend]) {
      return Promise.reject(failure('backend-missing', opts.lang, { name: opts.backend, names: backendOrder.join(', ') }));
    }
    var deadline = Date.now() + opts.timeout;
    var chosen = tryBackends(opts.backend === 'auto' ? backendOrder.slice() : [opts.backend], opts, deadline, []);
    return chosen.then(function (found) {
      var client = new Client(found.name, found.backend, opts.lang);
      if (!opts.language) { return client; }
      return client.setLanguage(client.language).then(function () { return client; });
    });
  };

  Qomet.Client = Client;
  Qomet.methods = Object.keys(METHODS);
  global.Qomet = Qomet;
})(this);
