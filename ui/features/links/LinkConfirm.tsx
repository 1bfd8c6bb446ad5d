import { useEffect, useRef, useState } from "react";
import { Modal } from "../parts";
import { hostOf, OPEN_LINK_EVENT, openTrustedLink, trustHost } from "./policy";

/** Asks before a link to an untrusted host opens; one per window root. */
export function LinkConfirm() {
  const [url, setUrl] = useState<string | null>(null);
  const openButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const on = (e: Event) => setUrl(String((e as CustomEvent).detail));
    window.addEventListener(OPEN_LINK_EVENT, on);
    return () => window.removeEventListener(OPEN_LINK_EVENT, on);
  }, []);
  useEffect(() => {
    if (url) openButton.current?.focus();
  }, [url]);
  if (!url) return null;
  const host = hostOf(url);
  const close = () => setUrl(null);
  return (
    <Modal label="Open this link?" top="14vh" className="w-[460px] max-w-[92vw] p-5" onClose={close}>
      <h2 className="text-[15px] font-semibold">Open a link to {host}?</h2>
      <p title={url} className="mt-2 line-clamp-3 break-all font-mono text-xs text-ink-2">
        {url}
      </p>
      <div className="mt-4 flex flex-wrap justify-end gap-2 text-sm">
        <button
          type="button"
          className="rounded-md px-3 py-1.5 hover:bg-black/5 dark:hover:bg-white/10"
          onClick={close}
        >
          Don't Open
        </button>
        <button
          type="button"
          title={`Links to ${host} and its subdomains open without asking from now on`}
          className="rounded-md border border-line-strong px-3 py-1.5 hover:bg-black/5 dark:hover:bg-white/10"
          onClick={() => {
            trustHost(host);
            void openTrustedLink(url);
            close();
          }}
        >
          Open and Trust {host}
        </button>
        <button
          ref={openButton}
          type="button"
          className="rounded-md bg-brand-500 px-3 py-1.5 font-semibold text-white hover:bg-brand-600"
          onClick={() => {
            void openTrustedLink(url);
            close();
          }}
        >
          Open
        </button>
      </div>
    </Modal>
  );
}
