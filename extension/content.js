/*
 * Qomet content script: the page's messenger. It carries the calls a bank
 * page posts with window.postMessage (through qomet.js) to the extension's
 * background over one port per frame, and posts the answers and the card
 * component's events back to the page. Only messages from the page's own
 * window are taken; answers go to the page's own origin only. A call too
 * large for the card component is answered here and never leaves the page's
 * process.
 */
(function () {
  'use strict';
  var api = typeof browser !== 'undefined' ? browser : chrome;
  var PAGE = 'qomet-page';
  var EXTENSION = 'qomet-extension';
  var port = null;
  // The host takes messages of up to 64 MiB of UTF-8; the page's name and
  // the message's own fields are well within the margin.
  var MAX_CALL = 64 * 1024 * 1024 - 4096;

  function toPage(message) {
    message.channel = EXTENSION;
    window.postMessage(message, window.location.origin === 'null' ? '*' : window.location.origin);
  }

  // The port opens with the first message of the page, so that pages that
  // never ask start nothing. Its end (the background or the host gone)
  // fails the calls still waiting; the next call opens a new one.
  function connect() {
    if (port) { return port; }
    port = api.runtime.connect({ name: 'qomet-page' });
    port.onMessage.addListener(function (message) {
      if (message && (message.type === 'reply' || message.type === 'event' || message.type === 'hello')) {
        toPage(message);
      }
    });
    port.onDisconnect.addListener(function () {
      port = null;
      toPage({ type: 'gone' });
    });
    return port;
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || data.channel !== PAGE) { return; }
    if (data.type === 'hello') {
      // Answered once the card component has accepted or refused the page.
      connect().postMessage({ type: 'hello', id: data.id });
    } else if (data.type === 'call') {
      var call = { type: 'call', id: data.id, method: data.method, args: data.args };
      if (new TextEncoder().encode(JSON.stringify(call)).length > MAX_CALL) {
        toPage({ type: 'reply', id: data.id, ok: false, error: 'bad-request: message over 64 MiB' });
        return;
      }
      connect().postMessage(call);
    }
  });
}());
