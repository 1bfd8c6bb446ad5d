// A window's Underway state: the last card, followed through the core's event
// and replaced by every operation's answer, whichever comes last.
import { createContext, useContext } from "react";
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";
import type { UnderwayStatus } from "./model";

export interface UnderwayStore {
  state: Store<UnderwayStatus | null>;
  start(): () => void;
  set(patch: Record<string, unknown>): Promise<UnderwayStatus>;
  helper(action: "install" | "settings" | "uninstall"): Promise<UnderwayStatus>;
  backup(ssid: string, password: string): Promise<UnderwayStatus>;
  join(): Promise<UnderwayStatus>;
}

const isCard = (v: unknown): v is UnderwayStatus => !!v && typeof v === "object" && "settings" in v;

export function createUnderwayStore(): UnderwayStore {
  const store = createStore<UnderwayStatus | null>(null);
  let heard = 0;
  const take = async (p: Promise<unknown>) => {
    const v = await p;
    if (isCard(v)) store.set(v);
    return v as UnderwayStatus;
  };
  return {
    state: store,
    start() {
      const stop = listen("korvane://underway", (v) => {
        heard++;
        if (isCard(v)) store.set(v);
      });
      const before = heard;
      invoke("underway_state").then(
        (v) => {
          if (heard === before && isCard(v)) store.set(v);
        },
        () => {},
      );
      return stop;
    },
    set: (patch) => take(invoke("underway_settings", { patch })),
    helper: (action) => take(invoke("underway_helper", { action })),
    backup: (ssid, password) => take(invoke("underway_backup", { ssid, password: password === "" ? null : password })),
    join: () => take(invoke("underway_join")),
  };
}

export const UnderwayContext = createContext<UnderwayStore | null>(null);
export const useUnderway = () => useContext(UnderwayContext);
