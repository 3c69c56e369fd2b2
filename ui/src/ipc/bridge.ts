// The bridge injected by the desktop program into every page at document
// start, before any script of the page runs. It is built on its own into one
// plain script and stored inside the program; pages reach it through
// window.__ORVANE_BRIDGE__, which ipc.ts wraps.

import { BridgeClient, type FromProgram } from './protocol';

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

const handler = window.webkit?.messageHandlers?.orvane;
if (handler && !('__ORVANE_BRIDGE__' in window)) {
  const client = new BridgeClient({ send: (message) => handler.postMessage(JSON.stringify(message)) });
  const bridge = Object.freeze({
    invoke: client.invoke.bind(client),
    listen: client.listen.bind(client),
    emit: client.emit.bind(client),
    channel: client.channel.bind(client),
    receive: (message: FromProgram) => client.receive(message),
  });
  Object.defineProperty(window, '__ORVANE_BRIDGE__', { value: bridge, writable: false, configurable: false });
}
