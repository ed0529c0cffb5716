// The page side of the bridge, injected at document start into the top frame of our own pages.
// The shell writes this view's key into `secret` before injecting the script; every call
// carries that key, so a frame below the top one, which never runs this script, is not answered.
(() => {
  'use strict';
  const secret = '__NORVALA_SECRET__';
  // "http://127.0.0.1:<port>/<token>" of the shell's loopback file server; empty without one.
  const mediaServer = '__NORVALA_MEDIA_SERVER__';
  const handler = window.webkit.messageHandlers.norvala;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const externalSchemes = ['http:', 'https:', 'mailto:', 'tel:'];

  const listeners = new Map();

  // The shell answers each call through the message's own reply: the reply's JSON text, or an
  // error whose message is the text the caller gets.
  const replyValue = (text) => parse(text);
  const replyError = (error) => {
    throw error instanceof Error ? error.message : String(error);
  };
  function send(kind, name, args) {
    let reply;
    try {
      reply = post(stringify({ secret, kind, name, args: args === undefined ? {} : args }));
    } catch (error) {
      // Arguments JSON cannot hold: the caller's promise fails, the call does not throw.
      return Promise.reject(error);
    }
    return reply.then(replyValue, replyError);
  }
  const operation = (name, args) => send('op', name, args);

  // Events come from the shell on their own.
  function receive(text) {
    const message = parse(text);
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const listener of [...handlers]) {
      try {
        listener(message.payload);
      } catch (error) {
        console.error(error);
      }
    }
  }
  Object.defineProperty(window, '__norvalaReceive', { value: receive });

  function listen(event, listener) {
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    const entry = (e) => listener(e);
    handlers.add(entry);
    return Promise.resolve(() => {
      handlers.delete(entry);
    });
  }

  // Audio and video come from the loopback server, since WebKit's media player (GStreamer) reads
  // no custom scheme; every other file keeps the local-file scheme.
  function fileUrl(path) {
    const encoded = String(path).split('/').map(encodeURIComponent).join('/');
    const streamed = /\.(mp3|wav|ogg|oga|flac|m4a|mp4|m4v|webm|ogv|mov|mkv)$/i.test(String(path));
    return (streamed && mediaServer !== '' ? mediaServer : 'norvala-file://localhost') + encoded;
  }

  const norvala = Object.freeze({
    invoke: (cmd, args) => send('invoke', cmd, args),
    listen,
    emit: (event, payload) => operation('event.emit', { event, payload: payload === undefined ? null : payload }),
    window: Object.freeze({
      minimize: () => operation('window.minimize'),
      toggleMaximize: () => operation('window.toggleMaximize'),
      isMaximized: () => operation('window.isMaximized'),
      unmaximize: () => operation('window.unmaximize'),
      close: () => operation('window.close'),
      hide: () => operation('window.hide'),
      setAlwaysOnTop: (onTop) => operation('window.setAlwaysOnTop', { onTop }),
      setSize: (width, height) => operation('window.setSize', { width, height }),
      innerSize: () => operation('window.innerSize'),
      scaleFactor: () => operation('window.scaleFactor'),
      startDragging: () => operation('window.startDragging'),
      startResizeDragging: (edge) => operation('window.startResizeDragging', { edge }),
    }),
    windows: Object.freeze({
      show: (label) => operation('windows.show', { label }),
      hide: (label) => operation('windows.hide', { label }),
      unminimize: (label) => operation('windows.unminimize', { label }),
      setFocus: (label) => operation('windows.setFocus', { label }),
    }),
    dialog: Object.freeze({
      open: (options) => operation('dialog.open', options || {}),
      save: (options) => operation('dialog.save', options || {}),
    }),
    opener: Object.freeze({
      openUrl: (url) => operation('opener.openUrl', { url }),
      reveal: (paths) => operation('opener.reveal', { paths: Array.isArray(paths) ? paths : [paths] }),
    }),
    fileUrl,
  });
  Object.defineProperty(window, 'norvala', { value: norvala, enumerable: true });

  // A left click on a link meant for a new window (its own or the document's base target _blank,
  // or Ctrl or Shift held) goes to the system's handler; with Alt or Super held, or when the page
  // has handled the click, it is the page's.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    if (!(event.target instanceof Element)) return;
    const link = event.target.closest('a[href]');
    if (!link) return;
    const base = document.querySelector('base[target]');
    const target = link.getAttribute('target') || (base ? base.getAttribute('target') : '');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.getAttribute('href'), document.baseURI);
    } catch {
      return;
    }
    if (!externalSchemes.includes(url.protocol)) return;
    event.preventDefault();
    send('link', 'open', { url: url.href }).catch(() => {});
  });
})();
