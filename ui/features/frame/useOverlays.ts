// The dialogs over the main window (palette, shortcuts, welcome tour, confirm,
// new agent) and the events that open them.
import { useCallback, useState } from "react";
import { useEvent } from "../../shell/useEvent";
import type { ConfirmRequest } from "../parts";

export function useOverlays() {
  const [palette, setPalette] = useState<string | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [tour, setTour] = useState<number | null>(null);
  const [confirmReq, setConfirmReq] = useState<ConfirmRequest | null>(null);
  const [newAgent, setNewAgent] = useState<{ open: boolean; cwd?: string }>({ open: false });
  const openNewAgent = useCallback((cwd?: string) => setNewAgent({ open: true, cwd }), []);
  const closeNewAgent = () => setNewAgent((n) => ({ ...n, open: false }));

  useEvent("korvane://shortcuts", () => setShortcutsOpen(true));
  useEvent("korvane://new-agent", () => openNewAgent());
  useEvent("korvane://welcome", () => setTour(0));

  return {
    palette,
    setPalette,
    shortcutsOpen,
    setShortcutsOpen,
    tour,
    setTour,
    confirmReq,
    setConfirmReq,
    newAgent,
    openNewAgent,
    closeNewAgent,
  };
}

export type Overlays = ReturnType<typeof useOverlays>;
