import { useEffect } from "react";

/**
 * Runs `onEscape` when Escape is pressed, caught before anything else of the
 * window sees the key (so it closes only the topmost thing). Off while
 * `enabled` is false: the key then goes on to whatever listens beneath.
 */
export function useEscape(onEscape: () => void, enabled = true): void {
  useEffect(() => {
    if (!enabled) return;
    const esc = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onEscape();
    };
    window.addEventListener("keydown", esc, true);
    return () => window.removeEventListener("keydown", esc, true);
  }, [enabled, onEscape]);
}
