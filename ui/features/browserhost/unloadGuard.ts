// Asks before a browser tab closes or reloads while something would be lost: a
// terminal is attached (its program's screen and a half-typed line), or a dialog
// holds typed text. The browser draws the question; the page only says it has one.

/** Whether leaving the page now would lose something. */
export function workAtStake(doc: Document = document): boolean {
  if (doc.querySelector(".xterm")) return true;
  for (const field of doc.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>(
    "[role=dialog] input, [role=dialog] textarea",
  )) {
    if (field.type !== "checkbox" && field.type !== "radio" && field.value.trim()) return true;
  }
  return false;
}

/** Installs the guard; returns the function that removes it. */
export function installUnloadGuard(win: Window = window): () => void {
  const onBeforeUnload = (e: BeforeUnloadEvent) => {
    if (!workAtStake(win.document)) return;
    e.preventDefault();
    e.returnValue = "";
  };
  win.addEventListener("beforeunload", onBeforeUnload);
  return () => win.removeEventListener("beforeunload", onBeforeUnload);
}
