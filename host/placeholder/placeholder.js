// Shows that the page reached the runtime core and the native bridge, so a build without the UI
// still proves the path from the window to the core.
const show = (id, text) => {
  document.getElementById(id).textContent = text;
};

const connect = () => {
  const socket = new WebSocket(`ws://${location.host}/control`);
  socket.addEventListener("open", () => {
    if (typeof window.kavroSession === "string") {
      socket.send(JSON.stringify({ type: "auth", secret: window.kavroSession }));
    }
  });
  socket.addEventListener("message", (event) => {
    const message = JSON.parse(event.data);
    if (message.type === "hello") {
      show("core", `connected: version ${message.version}, locale ${message.locale}`);
    }
  });
  socket.addEventListener("close", () => show("core", "not connected"));
};

connect();

if (window.kavroNative && typeof window.kavroNative.invoke === "function") {
  window.kavroNative
    .invoke("runtime_info", {})
    .then((info) => show("bridge", JSON.stringify(info)))
    .catch((reason) => show("bridge", `refused: ${reason}`));
}
