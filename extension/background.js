/*
 * Qomet background: one port to the native host (qomet-native) for the
 * whole browser, one page there for each port a content script opens (one
 * document of one frame). The page's URL and the origins of the frames above
 * it are what the browser reports for the sender, never what a page could
 * write into a message. An answer or event goes only to the port of the
 * page it belongs to; when that port goes (the frame navigated, the tab
 * closed), its waiting calls are dropped and its page is closed at the host.
 * A page the host refused costs the host nothing more: its calls are
 * answered here (and calls too large for the host in the content script).
 */
'use strict';
var api = typeof browser !== 'undefined' ? browser : chrome;
var HOST = 'org.qomet.native';

var nativePort = null;
var nextId = 1;
var nextPage = 1;
var waiting = {};   // host message id -> {page, callId (the page's id; null for the extension's own)}
var pages = {};     // host page name -> page (below)

/*
 * A page: {name, port, url, ancestors (a Promise of them), state, held, error}.
 * state: 'closed' (not open at the host), 'opening', 'open', 'refused'.
 * held: the calls and hellos that came while it was opening.
 */

function senderUrl(sender) {
  return sender.url || (sender.tab && sender.frameId === 0 ? sender.tab.url : '') || '';
}

function originOf(url) {
  try { return new URL(url).origin; } catch (e) { return 'null'; }
}

// The origins of the frames above the sender's, outermost first. A frame
// the browser cannot place (gone, or now holding another document) gives
// 'null', which the host refuses.
function ancestorsOf(sender) {
  if (!sender.tab || !sender.frameId) { return Promise.resolve([]); }
  return Promise.resolve(api.webNavigation.getAllFrames({ tabId: sender.tab.id })).then(function (frames) {
    var byId = {};
    (frames || []).forEach(function (frame) { byId[frame.frameId] = frame; });
    var frame = byId[sender.frameId];
    if (!frame || (sender.documentId && frame.documentId && frame.documentId !== sender.documentId)) { return ['null']; }
    var origins = [];
    while (frame.parentFrameId >= 0) {
      frame = byId[frame.parentFrameId];
      if (!frame || origins.length >= 64) { return ['null']; }
      origins.unshift(originOf(frame.url));
    }
    return origins;
  }, function () { return ['null']; });
}

function toPort(page, message) {
  try { page.port.postMessage(message); } catch (e) { /* the frame went meanwhile */ }
}

function reply(page, callId, ok, value, error) {
  if (pages[page.name] !== page) { return; }
  toPort(page, { type: 'reply', id: callId, ok: ok, value: value, error: error });
}

function answerHello(page, helloId) {
  toPort(page, { type: 'hello', id: helloId, ok: page.state === 'open', error: page.error || undefined,
                 origin: originOf(page.url) });
}

function fromHost(message) {
  if (message && message.type === 'event') {
    var target = pages[message.page];
    if (target && target.state === 'open') { toPort(target, { type: 'event', text: message.text }); }
    return;
  }
  var call = message && waiting[message.id];
  if (!call) { return; }
  delete waiting[message.id];
  var page = pages[call.page];
  if (!page) { return; }
  if (call.opens) {
    opened(page, message.ok ? null : message.error);
  } else if (call.callId !== null) {
    reply(page, call.callId, message.ok, message.value, message.error);
  }
}

// The host's answer to a page's open: what waited for it goes on, or is
// answered with the refusal here.
function opened(page, error) {
  page.state = error ? (error === 'origin-not-allowed' ? 'refused' : 'closed') : 'open';
  page.error = error;
  var held = page.held;
  page.held = [];
  held.forEach(function (item) {
    if (item.hello !== undefined) {
      answerHello(page, item.hello);
    } else if (error) {
      reply(page, item.id, false, undefined, error);
    } else {
      forwardCall(page, item);
    }
  });
}

// The host ended (or never started): every waiting call fails, every open
// page must be opened again on its next call.
function hostGone(port) {
  var reason = (port && port.error && port.error.message) ||
    (api.runtime.lastError && api.runtime.lastError.message) || 'the card component ended';
  var error = 'host-unavailable: ' + reason;
  nativePort = null;
  var calls = waiting;
  waiting = {};
  Object.keys(calls).forEach(function (id) {
    var page = pages[calls[id].page];
    if (!page) { return; }
    if (calls[id].opens) {
      opened(page, error);
    } else if (calls[id].callId !== null) {
      reply(page, calls[id].callId, false, undefined, error);
    }
  });
  Object.keys(pages).forEach(function (name) {
    if (pages[name].state === 'open') { pages[name].state = 'closed'; }
  });
}

function host() {
  if (!nativePort) {
    nativePort = api.runtime.connectNative(HOST);
    nativePort.onMessage.addListener(fromHost);
    nativePort.onDisconnect.addListener(hostGone);
  }
  return nativePort;
}

function toHost(message, page, callId) {
  message.id = nextId++;
  waiting[message.id] = { page: page.name, callId: callId, opens: message.type === 'open' };
  try {
    host().postMessage(message);
  } catch (e) {
    hostGone();
  }
}

function ensureOpened(page) {
  if (page.state !== 'closed') { return; }
  page.state = 'opening';
  page.ancestors.then(function (ancestors) {
    if (pages[page.name] !== page) { return; }
    toHost({ type: 'open', page: page.name, url: page.url, ancestors: ancestors }, page, null);
  });
}

function forwardCall(page, call) {
  toHost({ type: 'call', page: page.name, method: call.method, args: call.args }, page, call.id);
}

function fromPage(page, message) {
  if (!message) { return; }
  if (message.type === 'hello') {
    if (page.state === 'open' || page.state === 'refused') {
      answerHello(page, message.id);
    } else {
      page.held.push({ hello: message.id });
      ensureOpened(page);
    }
    return;
  }
  if (message.type !== 'call' || typeof message.method !== 'string' || !Array.isArray(message.args)) { return; }
  if (page.state === 'refused') {
    reply(page, message.id, false, undefined, page.error);
  } else if (page.state === 'open') {
    forwardCall(page, message);
  } else {
    page.held.push(message);
    ensureOpened(page);
  }
}

api.runtime.onConnect.addListener(function (port) {
  if (port.name !== 'qomet-page' || !port.sender) { return; }
  var sender = port.sender;
  var page = {
    name: (sender.tab ? sender.tab.id : 'none') + ':' + (sender.frameId || 0) + ':' + nextPage++,
    port: port, url: senderUrl(sender), ancestors: ancestorsOf(sender), state: 'closed', held: [], error: null
  };
  pages[page.name] = page;
  port.onMessage.addListener(function (message) { fromPage(page, message); });
  port.onDisconnect.addListener(function () { closePage(page); });
});

// The page's port went: nothing waiting for it is answered any more, and
// the host closes its page (ending a window it has open).
function closePage(page) {
  if (pages[page.name] !== page) { return; }
  delete pages[page.name];
  Object.keys(waiting).forEach(function (id) {
    if (waiting[id].page === page.name && !waiting[id].opens) { delete waiting[id]; }
  });
  if ((page.state === 'open' || page.state === 'opening') && nativePort) {
    toHost({ type: 'close', page: page.name }, page, null);
  }
}
