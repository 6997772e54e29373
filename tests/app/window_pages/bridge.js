// The web-view transport of the bridge protocol in a few lines, for the window test pages:
// invoke a command, listen to an event, and report to the test by emitting "fixture-report".
const pending = new Map();
const listeners = new Map();
let nextId = 1;
const handler = window.webkit.messageHandlers.velkin;
function post(message) { handler.postMessage(JSON.stringify(message)); }

window.__VELKIN_BRIDGE__ = {
  receive(message) {
    if (message.kind === "reply") {
      const done = pending.get(message.id);
      pending.delete(message.id);
      if (done) done(message);
    } else if (message.kind === "event") {
      const listener = listeners.get(message.event);
      if (listener) listener(message.payload);
    }
  },
};

// The whole reply: {kind, id, ok, value} or {kind, id, ok: false, error}.
export function invoke(cmd, args = {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    post({ kind: "invoke", id, cmd, args });
  });
}

export function listen(event, listener) {
  listeners.set(event, listener);
  post({ kind: "listen", event });
}

export function report(payload) {
  post({ kind: "emit", event: "fixture-report", payload, target: null });
}
