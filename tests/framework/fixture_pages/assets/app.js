// The fixture page's bridge: the web-view transport of the bridge protocol in a few lines.
// On load it listens to "fixture-ping", invokes one shell command and reports what it saw by
// emitting "fixture-report" (the tests listen to it in the core).
import { answer } from "./lib.mjs";

const pending = new Map();
let nextId = 1;
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velkin;
function post(message) { handler.postMessage(JSON.stringify(message)); }

window.__VELKIN_BRIDGE__ = {
  receive(message) {
    if (message.kind === "reply") {
      const done = pending.get(message.id);
      pending.delete(message.id);
      if (done) done(message);
    } else if (message.kind === "event" && message.event === "fixture-ping") {
      post({ kind: "emit", event: "fixture-report", payload: { step: "event", payload: message.payload }, target: null });
    }
  },
};

function invoke(cmd, args) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    post({ kind: "invoke", id, cmd, args });
  });
}

function storageWorks() {
  try {
    window.localStorage.setItem("velkin-fixture", "1");
    return window.localStorage.getItem("velkin-fixture") === "1";
  } catch (e) {
    return String(e);
  }
}

async function start() {
  document.getElementById("status").textContent = "module " + answer;
  if (!handler) return;
  post({ kind: "listen", event: "fixture-ping" });
  const reply = await invoke("get_automation_denied_browsers", {});
  const unknown = await invoke("no_such_command", {});
  post({
    kind: "emit",
    event: "fixture-report",
    payload: { step: "invoke", reply, unknown, origin: window.location.origin, answer, secure: window.isSecureContext, storage: storageWorks() },
    target: null,
  });
}
start();
