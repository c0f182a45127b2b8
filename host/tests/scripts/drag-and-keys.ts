// Host test script for the main window: a drag region with a button inside
// and a text field, for pointer and keyboard input sent through X.
(() => {
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const ipc = window.__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;

  window.addEventListener("load", () => {
    const region = document.createElement("div");
    region.setAttribute("data-drag-region", "");
    region.style.cssText = "position:fixed;left:300px;top:300px;width:300px;height:100px;z-index:99999;background:#c33";
    const button = document.createElement("button");
    button.textContent = "按钮";
    button.style.cssText = "position:absolute;left:0;top:0;width:50px;height:50px";
    button.addEventListener("mousedown", () => report("button-pressed", true));
    region.appendChild(button);
    document.body.appendChild(region);

    const field = document.createElement("input");
    field.style.cssText = "position:fixed;left:300px;top:500px;width:300px;height:30px;z-index:99999";
    field.addEventListener("input", () => {
      if (field.value === "hellohello") report("field", field.value);
    });
    document.body.appendChild(field);
    requestAnimationFrame(() => requestAnimationFrame(() => report("ready", true)));
  });
})();
