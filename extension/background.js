/*
 * Qomet background: one port to the native host (qomet-native) for the
 * whole browser, one page there for each tab and frame whose content script
 * connects. The page's URL is the one the browser reports for the sender,
 * never one a page could write into a message. A frame that navigates or
 * closes ends its port, and its page is closed at the host.
 */
'use strict';
var api = typeof browser !== 'undefined' ? browser : chrome;
var HOST = 'org.qomet.native';

var nativePort = null;
var nextId = 1;
var waiting = {};   // host message id -> {key, pageId}
var pages = {};     // "tab:frame" -> {port, url, opened}

function pageKey(sender) {
  return (sender.tab ? sender.tab.id : 'none') + ':' + (sender.frameId || 0);
}

function senderUrl(sender) {
  return sender.url || (sender.tab && sender.frameId === 0 ? sender.tab.url : '') || '';
}

function replyToPage(key, pageId, reply) {
  var page = pages[key];
  if (!page) { return; }
  reply.type = 'reply';
  reply.id = pageId;
  try { page.port.postMessage(reply); } catch (e) { /* the frame went meanwhile */ }
}

function fromHost(message) {
  if (message && message.type === 'event') {
    var page = pages[message.page];
    if (page) {
      try { page.port.postMessage({ type: 'event', text: message.text }); } catch (e) { /* gone */ }
    }
    return;
  }
  var call = message && waiting[message.id];
  if (!call) { return; }
  delete waiting[message.id];
  var page = pages[call.key];
  if (call.opens && page) {
    page.refused = message.ok ? null : message.error;
  }
  if (call.pageId === null) { return; }
  var error = message.error;
  if (error === 'no-page' && page && page.refused) { error = page.refused; }
  replyToPage(call.key, call.pageId, { ok: message.ok, value: message.value, error: error });
}

// The host ended (or never started): every waiting call fails, every page
// must be opened again on the next call.
function hostGone() {
  var error = (api.runtime.lastError && api.runtime.lastError.message) || 'the card component ended';
  nativePort = null;
  var ids = Object.keys(waiting);
  for (var i = 0; i < ids.length; i++) {
    var call = waiting[ids[i]];
    if (call.pageId !== null) { replyToPage(call.key, call.pageId, { ok: false, error: 'host-unavailable: ' + error }); }
  }
  waiting = {};
  Object.keys(pages).forEach(function (key) { pages[key].opened = false; });
}

function host() {
  if (!nativePort) {
    nativePort = api.runtime.connectNative(HOST);
    nativePort.onMessage.addListener(fromHost);
    nativePort.onDisconnect.addListener(hostGone);
  }
  return nativePort;
}

function toHost(message, key, pageId) {
  message.id = nextId++;
  waiting[message.id] = { key: key, pageId: pageId, opens: message.type === 'open' };
  try {
    host().postMessage(message);
  } catch (e) {
    hostGone();
  }
}

function ensureOpened(key) {
  var page = pages[key];
  if (!page.opened) {
    page.opened = true;
    toHost({ type: 'open', page: key, url: page.url }, key, null);
  }
}

function fromPage(key, message) {
  if (!message || message.type !== 'call' || typeof message.method !== 'string' || !Array.isArray(message.args)) {
    return;
  }
  ensureOpened(key);
  toHost({ type: 'call', page: key, method: message.method, args: message.args }, key, message.id);
}

// Calls are not held back until the page is open: the host takes messages
// in order, so they come after the open, and when it refused the page (its
// origin is not allowed) they answer "no-page", which the page hears as the
// refusal itself.
api.runtime.onConnect.addListener(function (port) {
  if (port.name !== 'qomet-page' || !port.sender) { return; }
  var key = pageKey(port.sender);
  if (pages[key]) { closePage(key); }
  pages[key] = { port: port, url: senderUrl(port.sender), opened: false };
  ensureOpened(key);
  port.onMessage.addListener(function (message) { fromPage(key, message); });
  port.onDisconnect.addListener(function () {
    if (pages[key] && pages[key].port === port) { closePage(key); }
  });
});

function closePage(key) {
  var page = pages[key];
  delete pages[key];
  if (page && page.opened && nativePort) {
    toHost({ type: 'close', page: key }, key, null);
  }
}
