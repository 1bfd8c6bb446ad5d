import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { networkChips, type UnderwayStatus } from "./model";

interface Props {
  state: UnderwayStatus;
  run: (op: () => Promise<unknown>) => void;
  onSave: (ssid: string, password: string) => Promise<unknown>;
  onClose: () => void;
}

export function BackupForm({ state, run, onSave, onClose }: Props) {
  const saved = state.settings.backupSsid ?? "";
  const [name, setName] = useState(saved);
  const [password, setPassword] = useState("");
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    invoke("underway_networks").then(
      (list) => setNames(Array.isArray(list) ? list : []),
      () => {},
    );
  }, []);
  const required = !state.backupPassword || name.trim() !== saved;
  const canSave = name.trim() !== "" && !(required && password === "");
  const small = "rounded-md px-2 py-0.5 text-[12px]";
  return (
    <form
      className="mt-2 grid gap-2 rounded-lg border border-line p-3"
      onSubmit={(e) => {
        e.preventDefault();
        if (!canSave) return;
        run(() => onSave(name, password));
        onClose();
      }}
    >
      <h3 className="text-[13px] font-semibold">Backup network</h3>
      <p className="text-[12px] text-ink-3">
        Joined when the connection is gone for 20 seconds. Use your iPhone&apos;s hotspot with Personal Hotspot → Allow
        Others to Join on; its password is on that same screen. Plugging the iPhone in with a cable needs no setup at
        all.
      </p>
      <input
        autoFocus
        aria-label="Network name"
        placeholder="Network name, e.g. Ada’s iPhone"
        value={name}
        onChange={(e) => setName(e.target.value)}
        className="rounded-md border border-line-strong bg-canvas px-2 py-1 text-[13px]"
      />
      {names.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {networkChips(names).map((n) => (
            <button
              key={n}
              type="button"
              onClick={() => setName(n)}
              className={classNames(
                "rounded-full border px-2 py-0.5 text-[11px]",
                n === name ? "border-brand-500 text-brand-600" : "border-line-strong text-ink-2",
              )}
            >
              {n}
            </button>
          ))}
        </div>
      )}
      <input
        type="password"
        aria-label="Password"
        required={required}
        placeholder={required ? "Password" : "Password (leave empty to keep the saved one)"}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        className="rounded-md border border-line-strong bg-canvas px-2 py-1 text-[13px]"
      />
      <p className="text-[11px] text-ink-3">The password is kept in your Keychain.</p>
      <div className="flex justify-end gap-2">
        {saved && (
          <button
            type="button"
            className={`${small} text-red-600`}
            onClick={() => {
              run(() => onSave("", ""));
              onClose();
            }}
          >
            Remove
          </button>
        )}
        <button type="button" className={`${small} text-ink-2`} onClick={onClose}>
          Cancel
        </button>
        <button
          type="submit"
          disabled={!canSave}
          className={`${small} bg-brand-500 font-semibold text-white disabled:opacity-40`}
        >
          Save
        </button>
      </div>
    </form>
  );
}
